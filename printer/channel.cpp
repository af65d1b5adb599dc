#include "printer/channel.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "port/printer_port.h"

namespace kopran {

namespace channel_detail {
unsigned char stage[kStageSize];
std::size_t staged = 0;

void Drain() {
  if (staged) PortPut(stage, staged);
  staged = 0;
}
}  // namespace channel_detail

void FastPrint(const void* DataBlock, int NumBytes) {
  if (NumBytes > 0) PutPrinterBytes(DataBlock, static_cast<std::size_t>(NumBytes));
}

void SendByte(char Data) {
  PutPrinterByte(static_cast<unsigned char>(Data));
  if (Data == 0x0C) {
    PrinterPageEnd();
    PortSheetDone();
  }
}

void PrinterPageEnd() {
  channel_detail::Drain();
  PortPageEnd();
}

void PutPrinterBlock(const void* data, std::size_t n) {
  if (n < channel_detail::kStageSize / 2) {
    PutPrinterBytes(data, n);
    return;
  }
  channel_detail::Drain();
  PortPut(data, n);
}

void PrnWrite(const char* text) { PutPrinterBytes(text, std::strlen(text)); }

void PrnPrintf(const char* format, ...) {
  char buf[64];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  PrnWrite(buf);
}

void PrinterBegin() { channel_detail::staged = 0; }

void PrinterFlush() {
  channel_detail::Drain();
  PortFlush();
}

}  // namespace kopran
