// The printer port: one buffered byte sink per print job, delivered to the
// destination that the front end named (PortOptions).
//
// Destinations, one row each in the table of kinds (kinds.cpp):
//   PATH, file:PATH       a character device (a real printer) or a capture
//                         file. Regular files are appended to and created
//                         (mode 0666 less the umask); devices are opened for
//                         writing only. A FIFO is opened without waiting: with
//                         no reader the job is refused ("no reader"), with one
//                         it is written like a capture file.
//   socket://HOST[:PORT]  raw TCP (port 9100), IPv4, IPv6 ("[::1]:9100") or
//                         a host name; the job half-closes the connection at
//                         its end and waits for the printer to close.
//   ipp://HOST[:PORT]/PATH, ipps://...
//                         an IPP printer: the job's PCL stream, or the
//                         virtual printer's PDF, as the printer takes.
//   cups:QUEUE, cups:     one raw job through CUPS (cups: is the default
//                         destination); the job's title is the text file.
//   pdf:PATH              the built-in virtual printer.
//   standard output       chosen by a front end only (standard_output),
//                         never by a name.
//   empty                 pdf:kopran2.pdf in the current folder.
// Another "name://..." is refused as an unknown kind of printer. Each kind
// lives in a file of its own (path.cpp, socket.cpp, ipp.cpp, cups.cpp,
// pdf.cpp, stdout.cpp) behind the interface of destination.h.
//
// Time-outs: a network printer or print server must accept the connection
// within 10 s and must not stall a write, nor the closing handshake, for
// more than 30 s. The options' time-out replaces all of them.
//
// Bytes are collected in a 256 KiB buffer that is handed on when full, at
// each Flush and at Close; a block of 128 KiB or more is handed on as it
// is, after the buffer (a capture file takes fewer, larger writes). At a page end the bytes are handed on and the job
// waits until they have left for the printer (a network printer has
// acknowledged them, a serial line has drained), so that the job advances
// with the printer: a network job keeps a small socket send buffer. A
// failed write ends sending: the rest of the job is dropped and Close
// reports the failure. SIGPIPE is ignored from the first job on, so that a
// printer that goes away cannot end the program.
#include "port/printer_port.h"

#include <signal.h>
#include <time.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "port/destination.h"
#include "sys/signals.h"

namespace kopran {

using port::kBufferSize;
using sys::Status;

namespace {

// The kind a destination's name is of, and the name after its scheme;
// nullptr for an unknown kind.
struct Named {
  const port::DestinationKind* kind = nullptr;
  std::string target;
};

// "name://" with a name of letters, digits, '+', '-', '.'.
bool LooksLikeUri(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                          s[i] == '-' || s[i] == '.'))
    ++i;
  return i > 0 && s.compare(i, 3, "://") == 0;
}

Named KindOf(const PortOptions& options) {
  Named named;
  const port::DestinationKind* plain = nullptr;
  for (std::size_t i = 0; i < port::kKindCount; ++i) {
    const port::DestinationKind* kind = port::kKinds[i];
    if (!kind->scheme) {
      if (options.standard_output) named.kind = kind;
      continue;
    }
    if (!*kind->scheme) plain = kind;
  }
  if (options.standard_output) return named;
  const std::string s = options.destination.empty() ? "pdf:kopran2.pdf" : options.destination;
  for (std::size_t i = 0; i < port::kKindCount; ++i) {
    const port::DestinationKind* kind = port::kKinds[i];
    if (kind->scheme && *kind->scheme && s.compare(0, std::strlen(kind->scheme), kind->scheme) == 0) {
      named.kind = kind;
      named.target = s.substr(std::strlen(kind->scheme));
      return named;
    }
  }
  if (LooksLikeUri(s)) return named;
  named.kind = plain;
  named.target = s;
  return named;
}

void IgnoreSigpipe() {
  struct sigaction old;
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
  }
}

}  // namespace

namespace port {

std::string FullPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return p.lexically_normal().string();
}

}  // namespace port

int PortTimeoutMs(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  if (end == text || *end || !(seconds > 0) || seconds > 86400) return 0;
  return static_cast<int>(seconds * 1000 + 0.5) > 0 ? static_cast<int>(seconds * 1000 + 0.5) : 1;
}

std::string DestinationKinds() {
  std::string told;
  std::size_t count = 0, last = 0;
  for (std::size_t i = 0; i < port::kKindCount; ++i)
    if (port::kKinds[i]->told) ++count;
  for (std::size_t i = 0; i < port::kKindCount; ++i) {
    const char* phrase = port::kKinds[i]->told;
    if (!phrase) continue;
    if (last > 0) told += ++last == count ? ", or " : ", ";
    else last = 1;
    told += phrase;
  }
  return told;
}

PrinterPort::PrinterPort(PortOptions options)
    : options_(std::move(options)),
      libraries_(std::make_unique<port::Libraries>()),
      buffer_(new unsigned char[kBufferSize]) {}

PrinterPort::~PrinterPort() {
  if (open_) Close();
}

void PrinterPort::Use(PortOptions options) {
  if (open_) Close();
  options_ = std::move(options);
}

void PrinterPort::Fail(std::string why) {
  if (!failed_) {
    reason_ = std::move(why);
    interrupted_ = sys::TerminatePending();
  }
  failed_ = true;
}

void PrinterPort::Deliver(const unsigned char* p, std::size_t n) {
  if (failed_ || n == 0) return;
  std::string why;
  bool written = true;
  try {
    if (job_) {
      const Status status = job_->Write(p, n);
      written = status.ok();
      why = status.why();
    }
  } catch (const std::bad_alloc&) {
    // The destination ran out of memory taking them (the virtual printer
    // rendering a page): a failed write, which no byte follows, and one
    // that keeps no sheet of the job (the virtual printer drops its PDF).
    written = false;
    why = "out of memory";
    sheet_ends_.clear();
    whole_sheets_ = 0;
  }
  if (!written) {
    delivered_ += static_cast<long long>(job_->PartSent());
    Fail(why);
  } else {
    delivered_ += static_cast<long long>(n);
  }
  CountWholeSheets();
}

void PrinterPort::CountWholeSheets() {
  const long long reached = job_ ? job_->Reached(delivered_) : delivered_;
  while (!sheet_ends_.empty() && sheet_ends_.front() <= reached) {
    sheet_ends_.pop_front();
    ++whole_sheets_;
  }
}

void PrinterPort::SheetDone() {
  if (!open_) return;
  if (!failed_) {
    sheet_ends_.push_back(taken_);
    CountWholeSheets();
  }
  if (sheet_hook_) sheet_hook_();
}

void PrinterPort::DrainBuffer() {
  Deliver(buffer_.get(), buffered_);
  buffered_ = 0;
}

bool PrinterPort::Open(const JobMetadata& job) {
  if (open_) Close();
  failed_ = interrupted_ = cancel_ = false;
  reason_.clear();
  said_.clear();
  buffered_ = 0;
  taken_ = delivered_ = 0;
  sheet_ends_.clear();
  whole_sheets_ = 0;
  if (options_.open) {
    where_ = options_.where;
    job_ = options_.open(job, reason_);
    open_ = job_ != nullptr;
    return open_;
  }
  const Named named = KindOf(options_);
  if (!named.kind) {
    where_.clear();
    reason_ = "unknown kind of printer " + options_.destination + " (it takes " + DestinationKinds() + ")";
    return false;
  }
  where_ = named.kind->where(named.target);
  reason_ = named.kind->check(named.target);
  if (!reason_.empty()) return false;
  IgnoreSigpipe();
  const int timeout = options_.timeout_ms;
  // The destination's word on the printer is kept for PrinterSaid and
  // passed on to the job's watch.
  PrinterWatch calls{[this](const std::string& words) {
                       said_ = words;
                       if (watch_.said) watch_.said(words);
                     },
                     [this] { return watch_.stop_wanted && watch_.stop_wanted(); }};
  const port::OpenRequest request{named.target, job, timeout > 0 ? timeout : 10000,
                                  timeout > 0 ? timeout : 30000, *libraries_, std::move(calls)};
  job_ = named.kind->open(request, reason_);
  open_ = job_ != nullptr;
  if (job_ && !job_->Where().empty()) where_ = job_->Where();
  return open_;
}

void PrinterPort::Put(const void* data, std::size_t n) {
  if (!open_ || failed_) return;
  taken_ += static_cast<long long>(n);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  unsigned char* const buffer = buffer_.get();
  while (n > 0 && !failed_) {
    if (n >= kBufferSize / 2) {
      // A block of half the buffer or more (the printer channel's stage,
      // full) goes straight through after what is buffered, uncopied.
      DrainBuffer();
      Deliver(p, n);
      return;
    }
    std::size_t room = kBufferSize - buffered_;
    std::size_t take = n < room ? n : room;
    std::memcpy(buffer + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ == kBufferSize) DrainBuffer();
  }
}

void PrinterPort::Flush() {
  if (!open_) return;
  DrainBuffer();
}

void PrinterPort::PageEnd() {
  if (!open_) return;
  // Nobody waits on a capture file for its pages: there a page end hands
  // the bytes on only when a good part of the buffer is full or a while has
  // passed, which spares a write per page. Everything reaches the file in
  // order by the end of the job.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
  if (job_ && job_->GathersPages() && buffered_ < kBufferSize / 2 &&
      ns - last_drain_ns_ < 100000000LL)
    return;
  last_drain_ns_ = ns;
  DrainBuffer();
  // The job goes on when the page has left for the printer.
  if (job_ && !failed_)
    if (const Status sent = job_->WaitSent(); !sent) Fail(sent.why());
}

bool PrinterPort::Close() {
  if (!open_) return !failed_;
  DrainBuffer();
  if (job_) {
    if (cancel_) job_->CancelAtPrinter();
    if (const Status finished = job_->Finish(failed_); !finished) Fail(finished.why());
    CountWholeSheets();  // a destination that writes on a thread of its own knows them now
    job_.reset();
  }
  open_ = false;
  buffered_ = 0;
  return !failed_;
}

bool PrinterPort::KeepsFonts() const {
  if (job_) return job_->KeepsFonts();
  if (options_.open) return options_.keeps_fonts;
  const Named named = KindOf(options_);
  return named.kind && named.kind->keeps_fonts(named.target);
}

void PortDropUnfinished() { port::DropUnfinishedPdf(); }

}  // namespace kopran
