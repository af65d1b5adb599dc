// sys/: the system helpers that every wing shares, below them all: writes
// through short writes and interruptions, the plain words for the system's
// reasons, a monotonic clock and waits, the background writer, safe
// replacement of a file, the termination flag and the installed paths. It
// includes nothing of the program but itself.
//
// This file: writes, reasons and waits.
#pragma once
#include <cstddef>
#include <string>

namespace kopran::sys {

// The system's reason for err in a few plain words, the program's one table
// of them: "no such file", "connection refused", "no space left".
std::string ErrnoReason(int err);

// text with its first letter in lower case ("" for nullptr).
std::string LowerFirst(const char* text);

// Writes n bytes to a file or device descriptor, through short writes and
// interruptions (unless the program has been told to end). False with why
// ("reader closed", "no space left", "device not ready") when they could not
// all be written; *sent (when given) then counts the bytes that were, as a
// full disk takes part of a write. The program's one loop of writes.
bool WriteAll(int fd, const unsigned char* p, std::size_t n, std::string& why, std::size_t* sent = nullptr);

// A monotonic clock in milliseconds.
long long NowMs();

// Waits for events on fd until deadline (NowMs); returns poll's revents, 0
// on time-out. The wait ends early, as a time-out, when the program has
// been told to end.
int PollUntil(int fd, short events, long long deadline);

}  // namespace kopran::sys
