/*
 * Runs two kinds of helper thread for a file being written: one only asks the kernel to start
 * writeback, the other makes the writes. For the second, the job copies bytes into a ring of
 * buffers and raises filled_, and the thread writes them in turn and raises written_; each side
 * waits on the other's counter through Await and is roused by Wake. A failure comes back through
 * why_ and failed_, at a later Write or at Settle or Stop. Only one thread may hand bytes on, as
 * filled_ is loaded and stored in separate steps.
 */
#include "sys/writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <new>
#include <system_error>

#include "sys/io.h"
#include "sys/signals.h"

namespace kopran::sys {

Writeback::Writeback(int fd, long long base, long long step) : fd_(fd), base_(base), step_(step) {
  SignalsStayHere signals;
  try {
    thread_ = std::thread(&Writeback::Loop, this);
  } catch (const std::system_error&) {
    // No thread to be had: the rename starts it all.
  }
}

Writeback::~Writeback() {
  {
    // Set under the mutex, so that the thread cannot miss it between its test and its sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Writeback::Written(long long total) {
  {
    std::lock_guard lock(mutex_);
    written_ = total;
  }
  changed_.notify_one();
}

void Writeback::Loop() {
  long long started = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // With a step of 100 and 250 bytes written, the range 0 to 250 is started, and the next one
    // waits for a total of 350.
    changed_.wait(lock, [&] { return stop_ || written_ - started >= step_; });
    if (stop_) return;
    const long long upto = written_;
    // Released so that Written need not wait for the system call; a total that arrives meanwhile
    // is seen by the next test.
    lock.unlock();
    sync_file_range(fd_, base_ + started, upto - started, SYNC_FILE_RANGE_WRITE);
    started = upto;
    lock.lock();
  }
}

bool BackgroundWriter::StartThread() {
  SignalsStayHere signals;
  bool started = true;
  try {
    buffers_.reset(new unsigned char[kBuffers * buffer_size_]);
    thread_ = std::thread(&BackgroundWriter::Loop, this);
  } catch (const std::system_error&) {
    started = false;
  } catch (const std::bad_alloc&) {
    started = false;  // no room for the buffers: written at once
  }
  return started;
}

namespace {
// A moment's rest for the processor in a spin.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}
}  // namespace

template <class Ready>
void BackgroundWriter::Await(Ready ready, std::atomic<bool>& sleeping, std::condition_variable& cv) {
  for (int spin = 0; spin < 4096; ++spin) {
    if (ready()) return;
    Pause();
  }
  std::unique_lock lock(mutex_);
  // The flag is set before the last look, and the other side looks at the
  // flag after its change: one of the two sees the other.
  sleeping.store(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  while (!ready()) cv.wait(lock);
  sleeping.store(false);
}

// Taking and releasing the mutex waits until a sleeper that has set its flag is really in cv.wait;
// a notification sent between its last look and its sleep would be lost.
void BackgroundWriter::Wake(std::atomic<bool>& sleeping, std::mutex& mutex,
                            std::condition_variable& cv) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!sleeping.load()) return;
  { std::lock_guard lock(mutex); }
  cv.notify_one();
}

bool BackgroundWriter::WriteCounted(const unsigned char* p, std::size_t n) {
  std::string why;
  std::size_t sent = 0;
  const bool written = WriteAll(fd_, p, n, why, &sent);
  // Counted before failed_ is set, so whoever sees the failure also sees the part that went
  // through.
  bytes_written_.fetch_add(static_cast<long long>(sent), std::memory_order_release);
  if (written) return true;
  why_ = why;
  failed_.store(true, std::memory_order_release);
  return false;
}

bool BackgroundWriter::Write(const unsigned char* p, std::size_t n, std::string& why, std::size_t* handed) {
  if (handed) *handed = 0;
  if (failed_.load(std::memory_order_acquire)) {
    why = why_;
    return false;
  }
  // Three writes of 300000 bytes: the first two are made here, and the third finds 600000 gone,
  // past the 524288 of kThreadAfter, and starts the thread.
  if (!thread_.joinable() && (before_thread_ < kThreadAfter || !StartThread())) {
    // The start of the output, or no thread to be had: written at once.
    before_thread_ += n;
    const long long before = bytes_written_.load(std::memory_order_relaxed);
    if (WriteCounted(p, n)) return true;
    if (handed) *handed = static_cast<std::size_t>(bytes_written_.load(std::memory_order_relaxed) - before);
    why = why_;
    return false;
  }
  while (n > 0) {
    const unsigned f = filled_.load(std::memory_order_relaxed);
    // With f at 6 and written_ at 2, all four buffers are in use; once written_ is 3, buffer 6 % 4
    // = 2 is free. The unsigned difference stays right when the counters wrap.
    Await([&] { return f - written_.load(std::memory_order_acquire) < kBuffers; }, job_sleeps_, done_);
    if (failed_.load(std::memory_order_acquire)) {
      why = why_;
      return false;
    }
    const unsigned b = f % kBuffers;
    const std::size_t take = n < buffer_size_ ? n : buffer_size_;
    std::memcpy(Buffer(b), p, take);
    length_[b] = take;
    // Stored last: it passes the buffer to the thread, which must find bytes and length in place.
    filled_.store(f + 1);
    Wake(thread_sleeps_, mutex_, work_);
    p += take;
    n -= take;
    if (handed) *handed += take;
  }
  return true;
}

void BackgroundWriter::Loop() {
  for (unsigned w = 0;; ++w) {
    Await([&] { return filled_.load(std::memory_order_acquire) != w || stop_.load(); },
          thread_sleeps_, work_);
    // A stop ends the loop only when no buffer is outstanding.
    if (filled_.load(std::memory_order_acquire) == w) return;  // stopped, all written
    if (!failed_.load(std::memory_order_relaxed)) WriteCounted(Buffer(w), length_[w % kBuffers]);
    // Written, or dropped after a failure.
    written_.store(w + 1);
    Wake(job_sleeps_, mutex_, done_);
  }
}

bool BackgroundWriter::Settle(std::string& why) {
  if (thread_.joinable()) {
    const unsigned f = filled_.load(std::memory_order_relaxed);
    // Ends after a failure too, since the thread goes on counting the buffers it drops.
    Await([&] { return written_.load(std::memory_order_acquire) == f; }, job_sleeps_, done_);
  }
  if (!failed_.load(std::memory_order_acquire)) return true;
  why = why_;
  return false;
}

bool BackgroundWriter::Stop(std::string& why) {
  const bool ok = Settle(why);
  if (thread_.joinable()) {
    stop_.store(true);
    Wake(thread_sleeps_, mutex_, work_);
    // The thread is no longer joinable after this, so a second Stop, such as the destructor's,
    // skips the block.
    thread_.join();
  }
  return ok;
}

}  // namespace kopran::sys
