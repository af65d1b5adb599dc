/*
 * Wraps write and poll in loops that take up again after an interruption but look at the
 * termination flag before they do. Failures come back as short lower-case phrases, from a table or
 * else from strerror. PollUntil measures its deadline on the clock of NowMs, so callers must build
 * deadlines from that one.
 */
#include "sys/io.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "sys/signals.h"

namespace kopran::sys {

std::string LowerFirst(const char* text) {
  std::string s = text ? text : "";
  // The cast keeps a byte above 127 from reaching tolower as a negative value, which is undefined.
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

bool WriteAll(int fd, const unsigned char* p, std::size_t n, std::string& why, std::size_t* sent) {
  if (sent) *sent = 0;
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      // With a termination pending, EINTR falls through and becomes the reason for the failure.
      if (errno == EINTR && !TerminatePending()) continue;
      why = errno == EPIPE ? std::string("reader closed") : ErrnoReason(errno);
      return false;
    }
    // A write that takes nothing would otherwise repeat forever.
    if (w == 0) {
      why = "device not ready";
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    if (sent) *sent += static_cast<std::size_t>(w);
  }
  return true;
}

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 3 s and 250000000 ns give 3250.
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

int PollUntil(int sock, short events, long long deadline) {
  for (;;) {
    long long left = deadline - NowMs();
    if (left <= 0 || TerminatePending()) return 0;
    pollfd p{sock, events, 0};
    // poll takes an int, so a long wait goes in slices of at most 1000000 ms; a slice that runs
    // out returns 0 and the loop works out what is left.
    int r = poll(&p, 1, static_cast<int>(left > 1000000 ? 1000000 : left));
    if (r > 0) return p.revents;
    if (r < 0 && errno != EINTR) return POLLERR;
  }
}

}  // namespace kopran::sys
