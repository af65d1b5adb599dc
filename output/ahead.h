// Reading ahead of a job: the rest of a long text is read in parts on a
// thread of its own, and each part is made ready (decoded, translated) by one
// of a few worker threads, while the job takes the parts in the text's order
// and sends them. The job alone writes and reports; the threads only read
// the text and fill the parts.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "text/reader.h"

namespace kopran {

// Starts a thread that runs body, as std::thread does, and like it throws
// std::system_error when the system has no thread to give (a user at the
// limit of their processes, or of their address space). A test hands one
// that fails when it is told to.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// A part and what its job makes of it (a job derives its own). Its UTF-8
// is decoded into text before the job's prepare sees it, with the reader's
// coverage (TextReader::coverage).
struct AheadPart {
  virtual ~AheadPart() = default;
  TextPart text;
  TextCounts counts;  // what decoding its UTF-8 came to
};

class Ahead {
 public:
  // Starts reading reader's parts of about part_size bytes (after its
  // BeginParts) into parts made by make, and preparing each on one of
  // workers threads (at least one): its UTF-8 decoded, then prepare. prepare
  // may be called on several parts at once, each on its own thread; at most
  // workers + 2 parts are held at a time, and their memory is used again.
  // The threads come from start (std::thread's own when empty). Where not
  // all of them can be started, the job goes on with the workers it got;
  // with none, or no reader, it reads and prepares each part itself in
  // Next. Either way no part is read before the threads are settled, so
  // none is lost.
  Ahead(TextReader& reader, std::size_t part_size, int workers,
        std::function<std::unique_ptr<AheadPart>()> make,
        std::function<void(AheadPart&)> prepare, ThreadStarter start = {});
  ~Ahead();  // Stop()
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // The next part in the text's order, prepared; nullptr at the end of the
  // text, or when memory ran out reading or preparing a part (OutOfMemory).
  // The part is the job's until the next call of Next or Stop.
  AheadPart* Next();

  // True when memory ran out (std::bad_alloc) reading or preparing a part,
  // on a thread of its own or in Next: the text was not read to its end,
  // and the parts after the last one Next returned are dropped. The job
  // ends as at a read error.
  bool OutOfMemory();

  // The threads started for reading ahead: the reader and the workers (0
  // when the job reads and prepares each part itself).
  int Threads() const { return static_cast<int>(threads_.size()); }

  // True when a part follows the one Next returned last (waits for it to
  // be read, not for it to be prepared).
  bool More();

  // Stops the threads and waits for them; the text is read no further.
  // Parts not taken are dropped; what decoding the parts taken came to is
  // added to the reader's counts. Safe to call twice.
  void Stop();

  // The threads a job reads ahead with on this machine: one per processor
  // beyond two, at most four; 0 (no reading ahead) with fewer than three
  // processors. A job is handed its number (a front end or a test may
  // choose another).
  static int Workers();

 private:
  enum class State { kFree, kRead, kPreparing, kReady };
  struct Slot {
    std::unique_ptr<AheadPart> part;
    State state = State::kFree;
  };
  void Start(int workers, const ThreadStarter& start);
  void StopThreads();
  void ReadParts();
  void Prepare();
  void RanOutOfMemory();
  void PrepareOne(AheadPart& part);
  AheadPart* NextHere();
  bool ReadHere(AheadPart& part);

  TextReader& reader_;
  const std::size_t part_size_;
  const std::function<void(AheadPart&)> prepare_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable room_;   // a slot is free, for the reader
  std::condition_variable read_cv_;   // a part is read, for the workers
  std::condition_variable ready_;  // a part is ready, for the job
  std::size_t read_ = 0;      // parts read (slot read_ % size is the next to read into)
  std::size_t prepared_ = 0;  // parts handed to a worker
  std::size_t taken_ = 0;     // parts the job has taken
  bool holding_ = false;      // the job holds part taken_ - 1
  bool ended_ = false;        // the reader has read the whole text
  bool stop_ = false;
  bool out_of_memory_ = false;  // a part could not be read or prepared (OutOfMemory)
  bool here_ = false;         // no threads to be had: each part is read and prepared in Next
  bool peeked_ = false;       // ... and More has read the next one into slot 1
  TextCounts counts_;         // of the parts taken, for the reader at Stop
  std::vector<std::thread> threads_;
};

// Room for k more bytes after the first `used` of a part's output, which
// grows (at least doubling) when it has less; where they go. The memory
// stays for the parts read into it later.
inline unsigned char* RoomIn(std::vector<unsigned char>& out, std::size_t used, std::size_t k) {
  if (out.size() - used < k) out.resize(std::max(2 * out.size(), used + k));
  return out.data() + used;
}

}  // namespace kopran
