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
//   unset or empty        pdf:kopran2.pdf in the current folder.
// Another "name://..." is refused as an unknown kind of printer.
//
// Time-outs: a network printer or print server must accept the connection
// within 10 s and must not stall a write, nor the closing handshake, for
// more than 30 s. KOPRAN2_PRINTER_TIMEOUT (seconds, fractions allowed)
// replaces all of them.
//
// Bytes are collected in a 64 KiB buffer that is handed on when full, at
// each PortFlush and at PortClose. A failed write ends sending: the rest of
// the job is dropped and PortClose reports the failure. SIGPIPE is ignored
// from the first job on, so that a printer that goes away cannot end the
// program.
#include "port/printer_port.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <type_traits>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/terminal.h"
#include "vprinter/vprinter.h"

namespace kopran {

namespace {

// libcups is opened on the first CUPS job rather than linked: its libraries
// would cost every start of the program, batch runs included, several
// milliseconds.
struct CupsLibrary {
  bool tried = false;
  void* handle = nullptr;
  decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsLastError) cupsLastError = nullptr;
  decltype(&::cupsGetOption) cupsGetOption = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsCreateJob) cupsCreateJob = nullptr;
  decltype(&::cupsStartDocument) cupsStartDocument = nullptr;
  decltype(&::cupsCancelJob2) cupsCancelJob2 = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
  decltype(&::httpError) httpError = nullptr;
  decltype(&::cupsFinishDocument) cupsFinishDocument = nullptr;
};
CupsLibrary cups;

bool LoadCups() {
  if (cups.tried) return cups.handle != nullptr;
  cups.tried = true;
  void* h = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!h) return false;
  bool complete = true;
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
    complete = complete && fn != nullptr;
  };
  bind(cups.cupsLastErrorString, "cupsLastErrorString");
  bind(cups.httpClose, "httpClose");
  bind(cups.httpConnect2, "httpConnect2");
  bind(cups.cupsServer, "cupsServer");
  bind(cups.ippPort, "ippPort");
  bind(cups.cupsEncryption, "cupsEncryption");
  bind(cups.httpSetTimeout, "httpSetTimeout");
  bind(cups.cupsGetNamedDest, "cupsGetNamedDest");
  bind(cups.cupsLastError, "cupsLastError");
  bind(cups.cupsGetOption, "cupsGetOption");
  bind(cups.cupsFreeDests, "cupsFreeDests");
  bind(cups.cupsCreateJob, "cupsCreateJob");
  bind(cups.cupsStartDocument, "cupsStartDocument");
  bind(cups.cupsCancelJob2, "cupsCancelJob2");
  bind(cups.cupsWriteRequestData, "cupsWriteRequestData");
  bind(cups.httpError, "httpError");
  bind(cups.cupsFinishDocument, "cupsFinishDocument");
  if (!complete) {
    dlclose(h);
    return false;
  }
  cups.handle = h;
  return true;
}


enum class Kind { Path, Socket, Cups, Pdf, Unknown };

struct Destination {
  Kind kind = Kind::Unknown;
  std::string target;  // path, queue name (empty: default), or PDF path
  std::string host;    // socket
  std::string port;    // socket
  std::string error;   // when the text itself is unusable
};

enum class Sink { None, Capture, Fd, Socket, Cups, Pdf };

constexpr std::size_t kBufferSize = 64 * 1024;
unsigned char buffer[kBufferSize];
std::size_t buffered = 0;

std::string* capture = nullptr;
Sink sink = Sink::None;
bool keeps_fonts = true;
bool failed = false;
std::string reason;

int fd = -1;
bool regular_file = false;     // a capture file on disk
long long last_drain_ns = 0;   // when a page end last handed bytes on
http_t* cups_http = nullptr;
int cups_job = 0;
std::string cups_queue;

// ---------------------------------------------------------------------------
// Reasons

std::string LowerFirst(const char* text) {
  std::string s = text ? text : "";
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string ErrnoReason(int err) {
  switch (err) {
    case ENOENT: return "no such file";
    case ENOTDIR: return "no such folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a folder";
    case EROFS: return "read-only file system";
    case ENOSPC: return "no space left";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large";
    case EIO: return "input/output error";
    case ENXIO:
    case ENODEV: return "no such device";
    case EBUSY: return "device busy";
    case ECONNREFUSED: return "connection refused";
    case ECONNRESET: return "connection reset";
    case EPIPE: return "connection closed";
    case ETIMEDOUT: return "timed out";
    case EHOSTUNREACH:
    case EHOSTDOWN: return "host unreachable";
    case ENETUNREACH:
    case ENETDOWN: return "network unreachable";
    case EADDRNOTAVAIL: return "address not available";
    default: return LowerFirst(std::strerror(err));
  }
}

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
  const char* env = std::getenv("KOPRAN2_PRINTER");
  std::string s = (env && *env) ? env : "pdf:kopran2.pdf";
  Destination d;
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

bool IsCharDevice(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// ---------------------------------------------------------------------------
// Time

int TimeoutMs(int fallback_ms) {
  const char* env = std::getenv("KOPRAN2_PRINTER_TIMEOUT");
  if (!env || !*env) return fallback_ms;
  char* end = nullptr;
  double seconds = std::strtod(env, &end);
  if (end == env || *end || !(seconds > 0) || seconds > 86400) return fallback_ms;
  return static_cast<int>(seconds * 1000 + 0.5) > 0 ? static_cast<int>(seconds * 1000 + 0.5) : 1;
}

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Waits for events on fd until deadline; returns poll's revents, 0 on time-out.
// The wait ends early, as a time-out, when the program has been told to end.
int PollUntil(int sock, short events, long long deadline) {
  for (;;) {
    long long left = deadline - NowMs();
    if (left <= 0 || TerminatePending()) return 0;
    pollfd p{sock, events, 0};
    int r = poll(&p, 1, static_cast<int>(left > 1000000 ? 1000000 : left));
    if (r > 0) return p.revents;
    if (r < 0 && errno != EINTR) return POLLERR;
  }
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

// ---------------------------------------------------------------------------
// Files and devices

bool OpenPath(const std::string& path) {
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    reason = "is a folder";
    return false;
  }
  bool device = exists && S_ISCHR(st.st_mode);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a reader; it is
  // cleared again before the first write.
  int flags = device ? O_WRONLY | O_CLOEXEC
                     : O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  int f;
  do f = open(path.c_str(), flags, 0666);
  while (f < 0 && errno == EINTR);
  if (f < 0) {
    if (errno == ENXIO && !device) reason = "no reader";
    else reason = ErrnoReason(errno);
    return false;
  }
  if (!device) {
    int fl = fcntl(f, F_GETFL);
    if (fl >= 0) fcntl(f, F_SETFL, fl & ~O_NONBLOCK);
  }
  regular_file = false;
  if (fstat(f, &st) == 0) {
    device = S_ISCHR(st.st_mode);
    regular_file = S_ISREG(st.st_mode);
  }
  fd = f;
  keeps_fonts = !device;
  return true;
}

void WriteFd(const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR && !TerminatePending()) continue;
      Fail(errno == EPIPE ? std::string("reader closed") : ErrnoReason(errno));
      return;
    }
    if (w == 0) {
      Fail("device not ready");
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// ---------------------------------------------------------------------------
// Network printers

std::string GaiReason(int err) {
  switch (err) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_FAIL: return "no such host";
    case EAI_AGAIN: return "name lookup failed";
    case EAI_SERVICE: return "bad port";
    case EAI_SYSTEM: return ErrnoReason(errno);
    default: return LowerFirst(gai_strerror(err));
  }
}

bool OpenSocket(const Destination& d) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  int g = getaddrinfo(d.host.c_str(), d.port.c_str(), &hints, &list);
  if (g == EAI_NONAME || g == EAI_ADDRFAMILY) {
    // AI_ADDRCONFIG hides loopback-only families; ask again without it.
    hints.ai_flags = AI_NUMERICSERV;
    g = getaddrinfo(d.host.c_str(), d.port.c_str(), &hints, &list);
  }
  if (g != 0) {
    reason = GaiReason(g);
    return false;
  }
  const long long deadline = NowMs() + TimeoutMs(10000);
  std::string last = "connection refused";
  int s = -1;
  for (addrinfo* a = list; a && s < 0; a = a->ai_next) {
    int c = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (c < 0) {
      last = ErrnoReason(errno);
      continue;
    }
    int r = connect(c, a->ai_addr, a->ai_addrlen);
    if (r < 0 && (errno == EINPROGRESS || errno == EINTR)) {
      int ev = PollUntil(c, POLLOUT, deadline);
      if (ev == 0) {
        last = "timed out";
        close(c);
        break;  // the time for connecting is used up
      }
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(c, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
      r = err ? -1 : 0;
      errno = err;
    }
    if (r < 0) {
      last = ErrnoReason(errno);
      close(c);
      continue;
    }
    s = c;
  }
  freeaddrinfo(list);
  if (s < 0) {
    reason = last;
    return false;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd = s;
  keeps_fonts = false;
  return true;
}

void WriteSocket(const unsigned char* p, std::size_t n) {
  const int stall = TimeoutMs(30000);
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        int ev = PollUntil(fd, POLLOUT, NowMs() + stall);
        if (ev == 0) {
          Fail("timed out");
          return;
        }
        continue;  // an error shows itself on the next send
      }
      Fail(ErrnoReason(errno));
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Half-closes the connection and waits for the printer to close its side,
// reading and dropping what it says meanwhile. A printer that stays
// connected past the time-out has still taken the job if nothing is left
// unacknowledged.
void FinishSocket() {
  if (failed) return;
  if (shutdown(fd, SHUT_WR) < 0) {
    Fail(ErrnoReason(errno));
    return;
  }
  const long long deadline = NowMs() + TimeoutMs(30000);
  char scratch[4096];
  for (;;) {
    int ev = PollUntil(fd, POLLIN, deadline);
    if (ev == 0) {
      int unsent = 0;
      if (ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0) Fail("timed out");
      return;
    }
    ssize_t r = recv(fd, scratch, sizeof scratch, 0);
    if (r == 0) return;
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      Fail(ErrnoReason(errno));
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// CUPS

std::string IppReason(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND: return "queue not found";
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return "queue not accepting jobs";
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED: return "permission denied";
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return "print server unavailable";
    case IPP_STATUS_ERROR_TIMEOUT: return "timed out";
    default: {
      std::string s = LowerFirst(cups.cupsLastErrorString());
      return s.empty() ? "print server error" : s;
    }
  }
}

void CloseCups() {
  if (cups_http) cups.httpClose(cups_http);
  cups_http = nullptr;
  cups_job = 0;
  cups_queue.clear();
}

bool OpenCups(const Destination& d, const char* title) {
  if (!LoadCups()) {
    reason = "CUPS library not installed";
    return false;
  }
  cups_http = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC, cups.cupsEncryption(), 1,
                           TimeoutMs(10000), nullptr);
  if (!cups_http) {
    // libcups keeps no usable cause of a failed connection.
    reason = "print server not running";
    return false;
  }
  // A server that stops taking the job's bytes ends the job, as a stalled
  // network printer does.
  cups.httpSetTimeout(cups_http, TimeoutMs(30000) / 1000.0, nullptr, nullptr);
  cups_dest_t* dest =
      cups.cupsGetNamedDest(cups_http, d.target.empty() ? nullptr : d.target.c_str(), nullptr);
  if (!dest) {
    ipp_status_t st = cups.cupsLastError();
    if (d.target.empty() && (st == IPP_STATUS_OK || st == IPP_STATUS_ERROR_NOT_FOUND))
      reason = "no default queue";
    else
      reason = IppReason(st);
    CloseCups();
    return false;
  }
  cups_queue = dest->name;
  const char* state = cups.cupsGetOption("printer-state", dest->num_options, dest->options);
  const char* accepting =
      cups.cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  std::string refuse;
  if (accepting && std::strcmp(accepting, "false") == 0) refuse = "queue not accepting jobs";
  else if (state && std::atoi(state) == IPP_PSTATE_STOPPED) refuse = "queue stopped";
  cups.cupsFreeDests(1, dest);
  if (!refuse.empty()) {
    reason = refuse;
    CloseCups();
    return false;
  }
  const char* job_title = (title && *title) ? title : "kopran2";
  cups_job = cups.cupsCreateJob(cups_http, cups_queue.c_str(), job_title, 0, nullptr);
  if (cups_job <= 0) {
    reason = IppReason(cups.cupsLastError());
    CloseCups();
    return false;
  }
  if (cups.cupsStartDocument(cups_http, cups_queue.c_str(), cups_job, job_title, CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    reason = IppReason(cups.cupsLastError());
    cups.cupsCancelJob2(cups_http, cups_queue.c_str(), cups_job, 0);
    CloseCups();
    return false;
  }
  keeps_fonts = false;
  return true;
}

void WriteCups(const unsigned char* p, std::size_t n) {
  if (cups.cupsWriteRequestData(cups_http, reinterpret_cast<const char*>(p), n) !=
      HTTP_STATUS_CONTINUE) {
    int err = cups.httpError(cups_http);
    Fail(err ? ErrnoReason(err) : std::string("print server error"));
  }
}

bool FinishCups() {
  ipp_status_t st = cups.cupsFinishDocument(cups_http, cups_queue.c_str());
  if (!failed && st > IPP_STATUS_OK_EVENTS_COMPLETE) Fail(IppReason(st));
  if (failed && cups_job > 0) {
    // Whatever reached the server is not a whole job: take it back.
    http_t* h = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC, cups.cupsEncryption(), 1,
                             TimeoutMs(10000), nullptr);
    if (h) {
      cups.cupsCancelJob2(h, cups_queue.c_str(), cups_job, 0);
      cups.httpClose(h);
    }
  }
  CloseCups();
  return !failed;
}

// ---------------------------------------------------------------------------

void Deliver(const unsigned char* p, std::size_t n) {
  if (failed || n == 0) return;
  switch (sink) {
    case Sink::Capture: capture->append(reinterpret_cast<const char*>(p), n); break;
    case Sink::Fd: WriteFd(p, n); break;
    case Sink::Socket: WriteSocket(p, n); break;
    case Sink::Cups: WriteCups(p, n); break;
    case Sink::Pdf: VPrinterJobBytes(p, n); break;
    case Sink::None: break;
  }
}

void DrainBuffer() {
  Deliver(buffer, buffered);
  buffered = 0;
}

void CloseFd() {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

bool PortOpen(const char* title) {
  if (sink != Sink::None) PortClose();
  failed = false;
  reason.clear();
  buffered = 0;
  keeps_fonts = true;
  if (capture) {
    sink = Sink::Capture;
    return true;
  }
  Destination d = ParseDestination();
  if (!d.error.empty()) {
    reason = d.error;
    return false;
  }
  IgnoreSigpipe();
  switch (d.kind) {
    case Kind::Path:
      if (!OpenPath(d.target)) return false;
      sink = Sink::Fd;
      return true;
    case Kind::Socket:
      if (!OpenSocket(d)) return false;
      sink = Sink::Socket;
      return true;
    case Kind::Cups:
      if (!OpenCups(d, title)) return false;
      sink = Sink::Cups;
      return true;
    case Kind::Pdf:
      if (!VPrinterJobBegin(d.target.c_str(), reason)) {
        if (reason.empty()) reason = "cannot start the virtual printer";
        return false;
      }
      sink = Sink::Pdf;
      return true;
    case Kind::Unknown: break;
  }
  reason = "unknown kind of printer";
  return false;
}

void PortPut(const void* data, std::size_t n) {
  if (sink == Sink::None || failed) return;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (n > 0 && !failed) {
    if (buffered == 0 && n >= kBufferSize) {
      // A block as big as the buffer goes straight through.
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
  if (sink == Sink::None) return;
  DrainBuffer();
}

void PortPageEnd() {
  if (sink == Sink::None) return;
  // Nobody waits on a capture file for its pages: there a page end hands
  // the bytes on only when a good part of the buffer is full or a while has
  // passed, which spares a write per page. Everything reaches the file in
  // order by the end of the job.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
  if (sink == Sink::Fd && regular_file && buffered < kBufferSize / 2 &&
      ns - last_drain_ns < 100000000LL)
    return;
  last_drain_ns = ns;
  DrainBuffer();
}

bool PortClose() {
  if (sink == Sink::None) return !failed;
  DrainBuffer();
  bool ok = true;
  switch (sink) {
    case Sink::Fd:
      if (close(fd) < 0 && errno != EINTR) Fail(ErrnoReason(errno));
      fd = -1;
      break;
    case Sink::Socket:
      FinishSocket();
      CloseFd();
      break;
    case Sink::Cups: FinishCups(); break;
    case Sink::Pdf: {
      std::string why;
      if (!VPrinterJobEnd(why)) Fail(why.empty() ? std::string("cannot write the PDF") : why);
      break;
    }
    case Sink::Capture:
    case Sink::None: break;
  }
  sink = Sink::None;
  buffered = 0;
  ok = !failed;
  return ok;
}

bool PortFailed() { return failed; }

const char* PortReason() { return reason.c_str(); }

bool PortKeepsFonts() {
  if (capture) return true;
  if (sink != Sink::None) return keeps_fonts;
  Destination d = ParseDestination();
  switch (d.kind) {
    case Kind::Path: return !IsCharDevice(d.target);
    case Kind::Pdf: return true;
    default: return false;
  }
}

void PortCaptureTo(std::string* sink_string) { capture = sink_string; }

}  // namespace kopran
