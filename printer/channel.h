// The two printer channels: the byte channel (FastPrint, SendByte) for
// commands, glyphs, text and form feeds, and the printer stream (PrnWrite,
// PrnPrintf) for line ends, blanks, the numbers inside commands and page
// numbers. Both end in one staging buffer in front of the printer port, so
// the printer receives every byte in the order of the calls; a form feed
// and the end of a job hand the buffer to the port.
#pragma once
#include <cstddef>

namespace kopran {

void FastPrint(const void* DataBlock, int NumBytes);
void SendByte(char Data);
void PrnWrite(const char* text);
void PrnPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands the staged bytes to the printer port.
void PrinterFlush();

// Starts a job with nothing staged.
void PrinterBegin();

namespace channel_detail {
constexpr std::size_t kStageSize = 1 << 16;
extern unsigned char stage[kStageSize];
extern std::size_t staged;
void Drain();
}  // namespace channel_detail

// The byte channel's hot path, one byte.
inline void PutPrinterByte(unsigned char b) {
  using namespace channel_detail;
  if (staged == kStageSize) Drain();
  stage[staged++] = b;
}

}  // namespace kopran
