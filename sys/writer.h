// Writes to a file on a thread of their own, so that a job goes on making
// the next bytes while the last ones are written. The bytes are copied
// into a few buffers and written in order; after a failed write nothing
// more is written and the rest is dropped, as the job would have done
// itself.
//
// Settle waits for every write handed on so far: a job that settles
// wherever it asked about its writes before knows of a failure no later
// than it did. A job that writes no more than once never starts the
// thread: its write is made at once.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sys/signals.h"

namespace kopran::sys {

// The size of each of the background writer's buffers.
constexpr std::size_t kWriterBufferSize = 64 * 1024;

// Starts the writeback of a file's pages on a thread of its own, each time
// another `step` bytes have been written, and never waits for the disk: a
// rename over an existing file starts the writeback of all that is still
// unwritten (ext4's auto_da_alloc) and waits for its blocks, and then
// finds little left, while the writes go on meanwhile.
class Writeback {
 public:
  // fd's bytes from `base` on are the ones written.
  Writeback(int fd, long long base, long long step);
  ~Writeback();  // ends the thread
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;

  // So many bytes from base are in the file now.
  void Written(long long total);

 private:
  void Loop();
  const int fd_;
  const long long base_, step_;
  long long written_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

class BackgroundWriter {
 public:
  // Writes of at most buffer_size bytes each; the buffers are taken when
  // the thread starts (a job that writes once needs none).
  explicit BackgroundWriter(int fd, std::size_t buffer_size = kWriterBufferSize)
      : fd_(fd), buffer_size_(buffer_size) {}
  ~BackgroundWriter() { Stop(); }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Hands n bytes on. False (with why) when a write handed on before has
  // failed; then nothing more is written. handed (when given) is set to the
  // bytes of these n that were handed on all the same, before the failure
  // was seen (they may have reached the file).
  bool Write(const unsigned char* p, std::size_t n, std::string& why, std::size_t* handed = nullptr);

  // Waits until everything handed on has been written, or a write has
  // failed. False (with why) on a failure.
  bool Settle(std::string& why);

  // The bytes that have reached the file so far: of the writes done, and
  // of a failed one the part that went through (a full disk takes part of
  // a write).
  long long Written() const { return bytes_written_.load(std::memory_order_acquire); }

  // Settles and ends the thread. The descriptor stays open.
  bool Stop(std::string& why);
  void Stop() {
    std::string why;
    Stop(why);
  }

 private:
  // Enough for a block of a conversion in flight and the next being handed on.
  static constexpr unsigned kBuffers = 4;
  void Loop();
  bool StartThread();
  // Waits until ready() holds: a short spin first, since the other side
  // usually needs only microseconds, then asleep on cv with sleeping set.
  template <class Ready>
  void Await(Ready ready, std::atomic<bool>& sleeping, std::condition_variable& cv);
  static void Wake(std::atomic<bool>& sleeping, std::mutex& mutex, std::condition_variable& cv);

  // Writes n bytes at p, counting what goes through; false (why_ set,
  // failed_ marked) when they could not all be written.
  bool WriteCounted(const unsigned char* p, std::size_t n);

  int fd_;
  const std::size_t buffer_size_;
  // The bytes written at once before the thread started: a short job
  // (a page or two, the font's download) is written as it comes, without
  // the cost of a thread; once kThreadAfter have gone, the thread takes
  // the writes.
  static constexpr std::size_t kThreadAfter = 512 * 1024;
  std::size_t before_thread_ = 0;
  std::thread thread_;
  std::unique_ptr<unsigned char[]> buffers_;  // kBuffers of buffer_size_ bytes
  unsigned char* Buffer(unsigned i) { return buffers_.get() + static_cast<std::size_t>(i % kBuffers) * buffer_size_; }
  std::size_t length_[kBuffers] = {};
  // Buffers handed on and buffers written (or dropped), since the start;
  // buffer i % kBuffers belongs to the job outside [written_, filled_).
  std::atomic<unsigned> filled_{0};
  std::atomic<unsigned> written_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<long long> bytes_written_{0};
  std::string why_;  // set before failed_
  std::mutex mutex_;
  std::condition_variable work_;  // to the thread: a buffer is full, or stop
  std::condition_variable done_;  // to the job: a buffer has been written
  std::atomic<bool> thread_sleeps_{false};
  std::atomic<bool> job_sleeps_{false};
};

}  // namespace kopran::sys
