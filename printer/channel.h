// printer/: the two printer channels and the soft font (loading the font
// file, downloading it). May include job/ and the wings (port/, text/);
// nothing of output/, shell/, console/, settings_ui/ or terminal/.
//
// The two printer channels: the byte channel (FastPrint, SendByte) for
// commands, glyphs, text and form feeds, and the printer stream (Write,
// Printf) for line ends, blanks, the numbers inside commands and page
// numbers. Both end in one staging buffer in front of the printer port, so
// the printer receives every byte in the order of the calls; a form feed
// and the end of a job hand the buffer to the port.
#pragma once
#include <cstddef>

#include "port/printer_port.h"

namespace kopran {

class PrinterChannel {
 public:
  static constexpr std::size_t kStageSize = 1 << 16;

  explicit PrinterChannel(PrinterPort& port) : port_(port) {}
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  PrinterPort& port() { return port_; }

  void FastPrint(const void* DataBlock, int NumBytes) {
    if (NumBytes > 0) PutBytes(DataBlock, static_cast<std::size_t>(NumBytes));
  }
  // A byte; a form feed ends the sheet (PageEnd, then the port's SheetDone).
  void SendByte(char Data);
  void Write(const char* text);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Hands the staged bytes to the printer port.
  void Flush();

  // Hands the staged bytes to the printer as at a page end and returns when
  // they have left for it (a capture file may gather them).
  void PageEnd();

  // Starts a job with nothing staged.
  void Begin() { staged_ = 0; }

  // Hands what is staged to the port.
  void Drain() {
    if (staged_) port_.Put(stage_, staged_);
    staged_ = 0;
  }

  // The byte channel's hot path, one byte.
  void PutByte(unsigned char b) {
    if (staged_ == kStageSize) Drain();
    stage_[staged_++] = b;
  }

  // Runs of bytes on the same path.
  void PutBytes(const void* data, std::size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned char* const stage = stage_;
    if (n >= 8 && n <= 32 && kStageSize - staged_ >= n) {
      // A short piece (a line end with the left offset's blanks): two or
      // four fixed moves that overlap, instead of a call.
      unsigned char* to = stage + staged_;
      if (n <= 16) {
        __builtin_memcpy(to, p, 8);
        __builtin_memcpy(to + n - 8, p + n - 8, 8);
      } else {
        __builtin_memcpy(to, p, 16);
        __builtin_memcpy(to + n - 16, p + n - 16, 16);
      }
      staged_ += n;
      return;
    }
    while (n > 0) {
      if (staged_ == kStageSize) Drain();
      std::size_t room = kStageSize - staged_;
      std::size_t take = n < room ? n : room;
      __builtin_memcpy(stage + staged_, p, take);
      staged_ += take;
      p += take;
      n -= take;
    }
  }

  // A block of bytes made elsewhere, on the same path: a large one goes to
  // the port as it is, after what is staged.
  void PutBlock(const void* data, std::size_t n);

  void PutRepeat(unsigned char b, std::size_t n) {
    while (n > 0) {
      if (staged_ == kStageSize) Drain();
      std::size_t room = kStageSize - staged_;
      std::size_t take = n < room ? n : room;
      __builtin_memset(stage_ + staged_, b, take);
      staged_ += take;
      n -= take;
    }
  }

  // For a loop that makes its bytes in place: room free in the stage, where
  // it begins, and the bytes made there (at most the room).
  std::size_t Room() const { return kStageSize - staged_; }
  unsigned char* Free() { return stage_ + staged_; }
  void Made(std::size_t n) { staged_ += n; }

 private:
  PrinterPort& port_;
  std::size_t staged_ = 0;
  // In the object itself, so that a byte stored in it is known to leave
  // staged_ as it was.
  unsigned char stage_[kStageSize];
};

}  // namespace kopran
