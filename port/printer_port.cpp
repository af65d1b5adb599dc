// The printer port: one buffered byte sink per print job, delivered to the
// destination that KOPRAN2_PRINTER names.
//
// Destinations:
//   PATH, file:PATH       a character device (a real printer) or a capture
//                         file. Regular files are appended to and created
//                         (mode 0666 less the umask); devices are opened for
//                         writing only. A FIFO is opened without waiting: with
//                         no reader the job is refused ("no reader"), with one
//                         it is written like a capture file.
//   socket://HOST[:PORT]  raw TCP (port 9100), IPv4, IPv6 ("[::1]:9100") or
//                         a host name; the job half-closes the connection at
//                         its end and waits for the printer to close.
//   cups:QUEUE, cups:     one raw job through CUPS (cups: is the default
//                         destination); the job's title is the text file.
//   pdf:PATH              the built-in virtual printer.
//   standard output       chosen by a front end only (PortToStandardOutput),
//                         never by KOPRAN2_PRINTER.
//   unset or empty        pdf:kopran2.pdf in the current folder.
// Another "name://..." is refused as an unknown kind of printer. Each kind
// lives in a file of its own (path.cpp, socket.cpp, cups.cpp, pdf.cpp,
// stdout.cpp) behind the interface of destination.h.
//
// Time-outs: a network printer or print server must accept the connection
// within 10 s and must not stall a write, nor the closing handshake, for
// more than 30 s. KOPRAN2_PRINTER_TIMEOUT (seconds, fractions allowed)
// replaces all of them.
//
// Bytes are collected in a 64 KiB buffer that is handed on when full, at
// each PortFlush and at PortClose; a block of 32 KiB or more is handed on
// as it is, after the buffer. At a page end the bytes are handed on and
// the job waits until they have left for the printer (a network printer has
// acknowledged them, a serial line has drained), so that the job advances
// with the printer: a network job keeps a small socket send buffer. A failed write ends sending: the rest of
// the job is dropped and PortClose reports the failure. SIGPIPE is ignored
// from the first job on, so that a printer that goes away cannot end the
// program.
#include "port/printer_port.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "port/destination.h"

namespace kopran {

using port::kBufferSize;

namespace {

enum class Kind { Path, Socket, Cups, Pdf, Stdout, Unknown };

struct Destination {
  Kind kind = Kind::Unknown;
  std::string target;  // path, queue name (empty: default), or PDF path
  std::string host;    // socket
  std::string port;    // socket
  std::string error;   // when the text itself is unusable
};

unsigned char buffer[kBufferSize];
std::size_t buffered = 0;

std::string* capture = nullptr;  // tests: jobs go to this string
bool chosen = false;             // a front end chose the destination:
std::string chosen_text;         //   written as for KOPRAN2_PRINTER,
bool chosen_stdout = false;      //   or standard output
std::function<void()> page_hook;
bool open_job = false;
std::unique_ptr<port::Destination> job;
bool failed = false;
std::string reason;
std::string where;
long long last_drain_ns = 0;  // when a page end last handed bytes on

void Fail(std::string why) {
  if (!failed) reason = std::move(why);
  failed = true;
}

// ---------------------------------------------------------------------------
// Parsing the destination

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "name://" with a name of letters, digits, '+', '-', '.'.
bool LooksLikeUri(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                          s[i] == '-' || s[i] == '.'))
    ++i;
  return i > 0 && s.compare(i, 3, "://") == 0;
}

void ParseSocket(const std::string& rest, Destination& d) {
  d.kind = Kind::Socket;
  std::string hostport = rest.substr(0, rest.find_first_of("/?"));
  d.port = "9100";
  if (!hostport.empty() && hostport[0] == '[') {
    std::size_t close = hostport.find(']');
    if (close == std::string::npos) {
      d.error = "bad address";
      return;
    }
    d.host = hostport.substr(1, close - 1);
    std::string after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        d.error = "bad address";
        return;
      }
      d.port = after.substr(1);
    }
  } else if (std::count(hostport.begin(), hostport.end(), ':') == 1) {
    std::size_t colon = hostport.find(':');
    d.host = hostport.substr(0, colon);
    d.port = hostport.substr(colon + 1);
  } else {
    d.host = hostport;  // a name, an IPv4 literal, or a bare IPv6 literal
  }
  if (d.host.empty()) {
    d.error = "no host";
    return;
  }
  bool digits = !d.port.empty() && d.port.size() <= 5 &&
                d.port.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::atoi(d.port.c_str()) < 1 || std::atoi(d.port.c_str()) > 65535)
    d.error = "bad port";
}

Destination ParseDestination() {
  Destination d;
  if (chosen && chosen_stdout) {
    d.kind = Kind::Stdout;
    return d;
  }
  const char* env = chosen ? chosen_text.c_str() : std::getenv("KOPRAN2_PRINTER");
  std::string s = (env && *env) ? env : "pdf:kopran2.pdf";
  if (StartsWith(s, "socket://")) {
    ParseSocket(s.substr(9), d);
  } else if (StartsWith(s, "cups:")) {
    d.kind = Kind::Cups;
    d.target = s.substr(5);
  } else if (StartsWith(s, "pdf:")) {
    d.kind = Kind::Pdf;
    d.target = s.substr(4);
    if (d.target.empty()) d.error = "no file name";
  } else if (StartsWith(s, "file:")) {
    d.kind = Kind::Path;
    d.target = s.substr(5);
    if (d.target.empty()) d.error = "no file name";
  } else if (LooksLikeUri(s)) {
    d.kind = Kind::Unknown;
    d.error = "unknown kind of printer";
  } else {
    d.kind = Kind::Path;
    d.target = s;
  }
  return d;
}

std::string FullPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return p.lexically_normal().string();
}

std::string Where(const Destination& d) {
  switch (d.kind) {
    case Kind::Path:
    case Kind::Pdf: return FullPath(d.target);
    case Kind::Socket:
      return "printer " + (d.host.find(':') != std::string::npos ? "[" + d.host + "]" : d.host) +
             ":" + d.port;
    case Kind::Cups: return "CUPS queue " + (d.target.empty() ? std::string("(default)") : d.target);
    case Kind::Stdout: return "standard output";
    case Kind::Unknown: break;
  }
  return {};
}

bool IsCharDevice(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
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

void Deliver(const unsigned char* p, std::size_t n) {
  if (failed || n == 0) return;
  if (capture && !job) {
    capture->append(reinterpret_cast<const char*>(p), n);
    return;
  }
  std::string why;
  if (job && !job->Write(p, n, why)) Fail(why);
}

void DrainBuffer() {
  Deliver(buffer, buffered);
  buffered = 0;
}

}  // namespace

bool PortOpen(const char* title) {
  if (open_job) PortClose();
  failed = false;
  reason.clear();
  buffered = 0;
  if (capture) {
    open_job = true;
    where = "the capture";
    return true;
  }
  Destination d = ParseDestination();
  where = Where(d);
  if (!d.error.empty()) {
    reason = d.error;
    return false;
  }
  IgnoreSigpipe();
  switch (d.kind) {
    case Kind::Path: job = port::OpenPathDestination(d.target, reason); break;
    case Kind::Socket: job = port::OpenSocketDestination(d.host, d.port, reason); break;
    case Kind::Cups: job = port::OpenCupsDestination(d.target, title, reason); break;
    case Kind::Pdf: job = port::OpenPdfDestination(d.target, title, reason); break;
    case Kind::Stdout: job = port::OpenStdoutDestination(reason); break;
    case Kind::Unknown: reason = "unknown kind of printer"; break;
  }
  open_job = job != nullptr;
  if (job && !job->Where().empty()) where = job->Where();
  return open_job;
}

void PortPut(const void* data, std::size_t n) {
  if (!open_job || failed) return;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (n > 0 && !failed) {
    if (n >= kBufferSize / 2) {
      // A block of half the buffer or more (the printer channel's stage,
      // full) goes straight through after what is buffered, uncopied.
      DrainBuffer();
      Deliver(p, n);
      return;
    }
    std::size_t room = kBufferSize - buffered;
    std::size_t take = n < room ? n : room;
    std::memcpy(buffer + buffered, p, take);
    buffered += take;
    p += take;
    n -= take;
    if (buffered == kBufferSize) DrainBuffer();
  }
}

void PortFlush() {
  if (!open_job) return;
  DrainBuffer();
}

void PortPageEnd() {
  if (!open_job) return;
  // Nobody waits on a capture file for its pages: there a page end hands
  // the bytes on only when a good part of the buffer is full or a while has
  // passed, which spares a write per page. Everything reaches the file in
  // order by the end of the job.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
  if (job && job->GathersPages() && buffered < kBufferSize / 2 &&
      ns - last_drain_ns < 100000000LL)
    return;
  last_drain_ns = ns;
  DrainBuffer();
  // The job goes on when the page has left for the printer.
  std::string why;
  if (job && !failed && !job->WaitSent(why)) Fail(why);
}

bool PortClose() {
  if (!open_job) return !failed;
  DrainBuffer();
  if (job) {
    std::string why;
    if (!job->Finish(failed, why)) Fail(why);
    job.reset();
  }
  open_job = false;
  buffered = 0;
  return !failed;
}

bool PortFailed() { return failed; }

const char* PortWhere() { return where.c_str(); }

const char* PortReason() { return reason.c_str(); }

bool PortKeepsFonts() {
  if (capture) return true;
  if (job) return job->KeepsFonts();
  Destination d = ParseDestination();
  switch (d.kind) {
    case Kind::Path: return !IsCharDevice(d.target);
    case Kind::Pdf: return true;
    default: return false;
  }
}

void PortCaptureTo(std::string* sink_string) { capture = sink_string; }

void PortUseDestination(const char* destination) {
  chosen = destination != nullptr;
  chosen_stdout = false;
  chosen_text = destination ? destination : "";
}

void PortToStandardOutput() {
  chosen = true;
  chosen_stdout = true;
  chosen_text.clear();
}

void PortDropUnfinished() { port::DropUnfinishedPdf(); }

void PortSheetDone() {
  if (open_job && page_hook) page_hook();
}

void PortOnSheet(std::function<void()> hook) { page_hook = std::move(hook); }

}  // namespace kopran
