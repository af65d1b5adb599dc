// printer/: the two printer channels and the soft font (loading the font
// file, downloading it). May include job/ and the wings (port/, text/);
// nothing of output/, shell/, console/, settings_ui/ or terminal/.
//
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

// Hands the staged bytes to the printer as at a page end and returns when
// they have left for it (a capture file may gather them).
void PrinterPageEnd();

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

// Runs of bytes on the same path.
inline void PutPrinterBytes(const void* data, std::size_t n) {
  using namespace channel_detail;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (n >= 8 && n <= 32 && kStageSize - staged >= n) {
    // A short piece (a line end with the left offset's blanks): two or four
    // fixed moves that overlap, instead of a call.
    unsigned char* to = stage + staged;
    if (n <= 16) {
      __builtin_memcpy(to, p, 8);
      __builtin_memcpy(to + n - 8, p + n - 8, 8);
    } else {
      __builtin_memcpy(to, p, 16);
      __builtin_memcpy(to + n - 16, p + n - 16, 16);
    }
    staged += n;
    return;
  }
  while (n > 0) {
    if (staged == kStageSize) Drain();
    std::size_t room = kStageSize - staged;
    std::size_t take = n < room ? n : room;
    __builtin_memcpy(stage + staged, p, take);
    staged += take;
    p += take;
    n -= take;
  }
}

// A block of bytes made elsewhere, on the same path: a large one goes to
// the port as it is, after what is staged.
void PutPrinterBlock(const void* data, std::size_t n);

inline void PutPrinterRepeat(unsigned char b, std::size_t n) {
  using namespace channel_detail;
  while (n > 0) {
    if (staged == kStageSize) Drain();
    std::size_t room = kStageSize - staged;
    std::size_t take = n < room ? n : room;
    __builtin_memset(stage + staged, b, take);
    staged += take;
    n -= take;
  }
}

}  // namespace kopran
