#include "output/ahead.h"

#include <algorithm>
#include <system_error>

#include "sys/writer.h"

namespace kopran {

int Ahead::Workers() {
  const int cpus = static_cast<int>(std::thread::hardware_concurrency());
  return cpus < 3 ? 0 : std::min(cpus - 2, 4);
}

Ahead::Ahead(TextReader& reader, std::size_t part_size, int workers,
             std::function<std::unique_ptr<AheadPart>()> make,
             std::function<void(AheadPart&)> prepare)
    : reader_(reader), part_size_(part_size), prepare_(std::move(prepare)) {
  workers = std::max(workers, 1);
  slots_.resize(static_cast<std::size_t>(workers) + 2);
  for (Slot& slot : slots_) slot.part = make();
  sys::SignalsStayHere signals;
  try {
    threads_.emplace_back(&Ahead::ReadParts, this);
    for (int i = 0; i < workers; ++i) threads_.emplace_back(&Ahead::Prepare, this);
  } catch (const std::system_error&) {
    // Without threads of its own the job reads and prepares each part
    // itself when it comes to it.
    Stop();
    stop_ = false;
    here_ = true;
  }
}

bool Ahead::ReadHere(AheadPart& part) {
  if (ended_) return false;
  ended_ = !reader_.ReadPart(part.text, part_size_);
  return !ended_;
}

AheadPart* Ahead::NextHere() {
  if (stop_) return nullptr;
  if (peeked_) {
    std::swap(slots_[0].part, slots_[1].part);
    peeked_ = false;
  } else if (!ReadHere(*slots_[0].part)) {
    return nullptr;
  }
  PrepareOne(*slots_[0].part);
  AddCounts(counts_, slots_[0].part->counts);
  return slots_[0].part.get();
}

Ahead::~Ahead() { Stop(); }

void Ahead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  read_cv_.notify_all();
  ready_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  // The reading thread has stopped counting: the parts' counts go in now.
  reader_.AddCounts(counts_);
  counts_ = TextCounts();
}

void Ahead::PrepareOne(AheadPart& part) {
  part.counts = TextCounts();
  const std::string& utf8 = part.text.utf8;
  if (!utf8.empty()) {
    TextDecoder decoder("utf-8", TextDecoder::Begin::kPart);
    TextSink sink(part.text.text);
    decoder.Decode(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), sink);
    decoder.Finish(sink);
    part.counts = decoder.counts();
  }
  prepare_(part);
}

void Ahead::ReadParts() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Slot& slot = slots_[read_ % slots_.size()];
    room_.wait(lock, [&] { return stop_ || slot.state == State::kFree; });
    if (stop_) return;
    // The slot is free: nobody else touches it until it is marked read.
    lock.unlock();
    const bool got = reader_.ReadPart(slot.part->text, part_size_);
    lock.lock();
    if (!got) {
      ended_ = true;
      ready_.notify_all();
      return;
    }
    slot.state = State::kRead;
    ++read_;
    read_cv_.notify_one();
    ready_.notify_all();  // More() waits for a part to be read
  }
}

void Ahead::Prepare() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    read_cv_.wait(lock, [&] { return stop_ || prepared_ < read_; });
    if (stop_) return;
    Slot& slot = slots_[prepared_++ % slots_.size()];
    slot.state = State::kPreparing;
    lock.unlock();
    PrepareOne(*slot.part);
    lock.lock();
    slot.state = State::kReady;
    ready_.notify_all();
  }
}

AheadPart* Ahead::Next() {
  if (here_) return NextHere();
  std::unique_lock<std::mutex> lock(mutex_);
  if (holding_) {
    slots_[(taken_ - 1) % slots_.size()].state = State::kFree;
    holding_ = false;
    room_.notify_one();
  }
  Slot& slot = slots_[taken_ % slots_.size()];
  ready_.wait(lock, [&] {
    return stop_ || (taken_ < read_ && slot.state == State::kReady) || (ended_ && taken_ == read_);
  });
  if (stop_ || taken_ == read_) return nullptr;
  ++taken_;
  holding_ = true;
  AddCounts(counts_, slot.part->counts);
  return slot.part.get();
}

bool Ahead::More() {
  if (here_) {
    if (!peeked_ && !stop_) peeked_ = ReadHere(*slots_[1].part);
    return peeked_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return stop_ || taken_ < read_ || ended_; });
  return !stop_ && taken_ < read_;
}

}  // namespace kopran
