// A network printer: raw TCP (port 9100) to an IPv4 or IPv6 address or a
// host name. The connection must be accepted within the connect time-out,
// and no write, nor the closing handshake, may stall longer than the stall
// time-out. The job half-closes the connection at its end and waits for the
// printer to close.
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "sys/signals.h"

#include "port/destination.h"

namespace kopran::port {

namespace {

// Bytes asked for the socket's send buffer (the kernel doubles it): about
// two pages of text.
constexpr int kSendBuffer = 4096;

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

class SocketDestination : public Destination {
 public:
  SocketDestination(int fd, int stall_ms) : fd_(fd), stall_(stall_ms) {}
  ~SocketDestination() override {
    if (fd_ >= 0) close(fd_);
  }

  Status Write(const unsigned char* p, std::size_t n) override {
    const int stall = stall_;
    part_sent_ = 0;
    while (n > 0) {
      ssize_t w = send(fd_, p, n, MSG_NOSIGNAL);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          int ev = PollUntil(fd_, POLLOUT, NowMs() + stall);
          if (ev == 0) return Status::Failure("timed out");
          continue;  // an error shows itself on the next send
        }
        return Status::Failure(ErrnoReason(errno));
      }
      p += w;
      n -= static_cast<std::size_t>(w);
      part_sent_ += static_cast<std::size_t>(w);
    }
    return {};
  }
  std::size_t PartSent() const override { return part_sent_; }

  // Half-closes the connection and waits for the printer to close its side,
  // reading and dropping what it says meanwhile. A printer that stays
  // connected past the time-out has still taken the job if nothing is left
  // unacknowledged.
  Status Finish(bool failed) override {
    std::string why;
    bool ok = failed || Handshake(why);
    close(fd_);
    fd_ = -1;
    return Status::From(ok, why);
  }

  // The bytes handed on have left when the printer has acknowledged them
  // all. There is no event for that: the queue is looked at in short,
  // growing pauses, which end early when the connection fails (a printer
  // that resets it). A queue that does not shrink for the stall time-out is
  // a stalled printer.
  Status WaitSent() override {
    const int stall = stall_;
    long long deadline = NowMs() + stall;
    int last = -1;
    int pause_us = 200;
    for (;;) {
      int unsent = 0;
      if (ioctl(fd_, SIOCOUTQ, &unsent) != 0 || unsent <= 0) return {};
      if (sys::TerminatePending()) return {};  // the program is ending; no wait
      if (unsent != last) {
        last = unsent;
        deadline = NowMs() + stall;
      } else if (NowMs() >= deadline) {
        return Status::Failure("timed out");
      }
      // A reset connection keeps its count of unacknowledged bytes: the
      // error is read, not waited out.
      pollfd p{fd_, 0, 0};
      const timespec pause{0, pause_us * 1000L};
      if (ppoll(&p, 1, &pause, nullptr) > 0 && (p.revents & (POLLERR | POLLHUP))) {
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
        return Status::Failure(err ? ErrnoReason(err) : std::string("connection closed"));
      }
      if (pause_us < 10000) pause_us *= 2;
    }
  }

  bool KeepsFonts() const override { return false; }

 private:
  bool Handshake(std::string& why) {
    if (shutdown(fd_, SHUT_WR) < 0) {
      why = ErrnoReason(errno);
      return false;
    }
    const long long deadline = NowMs() + stall_;
    char scratch[4096];
    for (;;) {
      int ev = PollUntil(fd_, POLLIN, deadline);
      if (ev == 0) {
        int unsent = 0;
        if (ioctl(fd_, SIOCOUTQ, &unsent) == 0 && unsent > 0) {
          why = "timed out";
          return false;
        }
        return true;
      }
      ssize_t r = recv(fd_, scratch, sizeof scratch, 0);
      if (r == 0) return true;
      if (r < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        why = ErrnoReason(errno);
        return false;
      }
    }
  }

  int fd_;
  int stall_;  // ms
  std::size_t part_sent_ = 0;  // of the last write
};

// socket://HOST[:PORT]: the host and the port (9100 unless given), or why
// the name is none.
struct HostPort {
  std::string host, port = "9100", error;
};

HostPort ParseHostPort(const std::string& rest) {
  HostPort d;
  std::string hostport = rest.substr(0, rest.find_first_of("/?"));
  if (!hostport.empty() && hostport[0] == '[') {
    std::size_t close = hostport.find(']');
    if (close == std::string::npos) {
      d.error = "bad address";
      return d;
    }
    d.host = hostport.substr(1, close - 1);
    std::string after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        d.error = "bad address";
        return d;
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
    return d;
  }
  bool digits = !d.port.empty() && d.port.size() <= 5 &&
                d.port.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::atoi(d.port.c_str()) < 1 || std::atoi(d.port.c_str()) > 65535)
    d.error = "bad port";
  return d;
}

std::unique_ptr<Destination> OpenSocket(const OpenRequest& request, std::string& why) {
  const HostPort named = ParseHostPort(request.target);
  const std::string& host = named.host;
  const std::string& port = named.port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  int g = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (g == EAI_NONAME || g == EAI_ADDRFAMILY) {
    // AI_ADDRCONFIG hides loopback-only families; ask again without it.
    hints.ai_flags = AI_NUMERICSERV;
    g = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  }
  if (g != 0) {
    why = GaiReason(g);
    return nullptr;
  }
  const long long deadline = NowMs() + request.connect_ms;
  std::string last = "connection refused";
  int s = -1;
  for (addrinfo* a = list; a && s < 0; a = a->ai_next) {
    int c = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (c < 0) {
      last = ErrnoReason(errno);
      continue;
    }
    // A small send buffer: the kernel would otherwise take in a whole job
    // at once, long before a slow printer has read its first page, and P
    // could no longer stop it.
    int sndbuf = kSendBuffer;
    setsockopt(c, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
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
    why = last;
    return nullptr;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::make_unique<SocketDestination>(s, request.stall_ms);
}

std::string CheckHostPort(const std::string& rest) { return ParseHostPort(rest).error; }

std::string PrinterAt(const std::string& rest) {
  const HostPort d = ParseHostPort(rest);
  return "printer " + (d.host.find(':') != std::string::npos ? "[" + d.host + "]" : d.host) + ":" + d.port;
}

bool KeepsNoFonts(const std::string&) { return false; }

}  // namespace

extern const DestinationKind kSocketKind = {"socket://", "socket://HOST[:PORT] (network printer, port 9100)",
                                            CheckHostPort, PrinterAt, KeepsNoFonts, OpenSocket};

}  // namespace kopran::port
