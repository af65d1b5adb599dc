// A file or device path: a character device (a real printer) or a capture
// file. Regular files are appended to and created (mode 0666 less the
// umask), and held with an exclusive lock (flock) for the whole job; devices
// are opened for writing only. A FIFO is opened without
// waiting: with no reader the job is refused ("no reader"), with one it is
// written like a capture file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "port/destination.h"
#include "sys/signals.h"
#include "sys/writer.h"

namespace kopran::port {

namespace {

// A capture file is written on a thread of its own (sys::BackgroundWriter),
// in writes of this size, while the job makes the next pages: nobody waits
// on it for a page. A device is written at once, at the printer's pace.
constexpr std::size_t kCaptureWrite = 128 * 1024;

class PathDestination : public Destination {
 public:
  PathDestination(int fd, bool device, bool regular_file)
      : fd_(fd), device_(device), regular_file_(regular_file), serial_(device && isatty(fd)) {
    if (regular_file_) writer_ = std::make_unique<sys::BackgroundWriter>(fd_, kCaptureWrite);
  }
  ~PathDestination() override {
    writer_.reset();  // every write handed on is made first
    if (fd_ >= 0) close(fd_);
  }

  // Counting what went through before a failure (a full disk takes part
  // of a write). A capture file's writes that fail on the writer's thread
  // fail the next Write, or Finish.
  Status Write(const unsigned char* p, std::size_t n) override {
    std::string why;
    // A failure seen by the writer comes back after part of these bytes
    // may have been handed on: those count as sent so far.
    const bool written = writer_ ? writer_->Write(p, n, why, &part_sent_) : WriteAll(fd_, p, n, why, &part_sent_);
    return Status::From(written, why);
  }
  std::size_t PartSent() const override { return part_sent_; }
  long long Reached(long long handed) const override {
    return writer_ ? std::min(handed, writer_->Written()) : handed;
  }

  Status Finish(bool) override {
    std::string why;
    const bool written = !writer_ || writer_->Stop(why);
    const int f = fd_;
    fd_ = -1;
    if (!written) {
      close(f);
      return Status::Failure(why);
    }
    if (close(f) < 0 && errno != EINTR) return Status::Failure(ErrnoReason(errno));
    return {};
  }

  // A printer on a serial or USB-serial line is a terminal device: its
  // output queue is drained before the page counts as sent. (A parallel or
  // USB printer device takes each write only as fast as the printer reads.)
  Status WaitSent() override {
    if (!serial_) return {};
    while (tcdrain(fd_) < 0) {
      if (errno == EINTR && !sys::TerminatePending()) continue;
      if (errno == EINTR) return {};
      return Status::Failure(ErrnoReason(errno));
    }
    return {};
  }

  bool KeepsFonts() const override { return !device_; }
  bool GathersPages() const override { return regular_file_; }

 private:
  int fd_;
  bool device_;
  bool regular_file_;
  bool serial_;  // a terminal device: a serial line
  std::size_t part_sent_ = 0;  // of the last write
  std::unique_ptr<sys::BackgroundWriter> writer_;  // a capture file's
};


bool IsCharDevice(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::unique_ptr<Destination> OpenPath(const OpenRequest& request, std::string& why) {
  const std::string& path = request.target;
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    why = "is a folder";
    return nullptr;
  }
  bool device = exists && S_ISCHR(st.st_mode);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a reader; it is
  // cleared again before the first write.
  int flags = device ? O_WRONLY | O_CLOEXEC
                     : O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  int f;
  do f = open(path.c_str(), flags, 0666);
  while (f < 0 && errno == EINTR && !sys::TerminatePending());
  if (f < 0) {
    if (errno == ENXIO && !device) why = "no reader";
    else why = ErrnoReason(errno);
    return nullptr;
  }
  if (!device) {
    int fl = fcntl(f, F_GETFL);
    if (fl >= 0) fcntl(f, F_SETFL, fl & ~O_NONBLOCK);
  }
  bool regular_file = false;
  if (fstat(f, &st) == 0) {
    device = S_ISCHR(st.st_mode);
    regular_file = S_ISREG(st.st_mode);
  }
  // A capture file is one job's at a time: other runs printing to it wait
  // until this job has ended, so that no job's pages come between another's
  // reset and downloads and its pages.
  if (regular_file) {
    int r;
    do r = flock(f, LOCK_EX);
    while (r < 0 && errno == EINTR && !sys::TerminatePending());
    if (r < 0) {
      why = errno == EINTR ? std::string("interrupted") : ErrnoReason(errno);
      close(f);
      return nullptr;
    }
  }
  return std::make_unique<PathDestination>(f, device, regular_file);
}

std::string NoCheck(const std::string&) { return {}; }

std::string NamedFile(const std::string& path) { return path.empty() ? "no file name" : ""; }

bool KeepsFontsUnlessDevice(const std::string& path) { return !IsCharDevice(path); }

}  // namespace

// file:PATH, and a name with no scheme.
extern const DestinationKind kFileKind = {"file:", "PATH or file:PATH (a capture file or a printer device)",
                                          NamedFile, FullPath, KeepsFontsUnlessDevice, OpenPath};
extern const DestinationKind kPathKind = {"", nullptr, NoCheck, FullPath, KeepsFontsUnlessDevice, OpenPath};

}  // namespace kopran::port
