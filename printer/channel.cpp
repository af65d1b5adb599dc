#include "printer/channel.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kopran {

void PrinterChannel::SendByte(char Data) {
  PutByte(static_cast<unsigned char>(Data));
  if (Data == 0x0C) {
    PageEnd();
    port_.SheetDone();
  }
}

void PrinterChannel::PageEnd() {
  Drain();
  port_.PageEnd();
}

void PrinterChannel::PutBlock(const void* data, std::size_t n) {
  if (n < kStageSize / 2) {
    PutBytes(data, n);
    return;
  }
  Drain();
  port_.Put(data, n);
}

void PrinterChannel::Write(const char* text) { PutBytes(text, std::strlen(text)); }

void PrinterChannel::Printf(const char* format, ...) {
  char buf[64];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  Write(buf);
}

void PrinterChannel::Flush() {
  Drain();
  port_.Flush();
}

}  // namespace kopran
