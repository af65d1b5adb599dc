// Inside the printer port: what its destinations share. Each destination
// (a file or device, a network printer, a CUPS queue, the virtual printer)
// lives in a file of its own, includes this header and nothing of another
// destination, and never calls back into the port's core; the core
// (printer_port.cpp) buffers the job's bytes and hands them to the open
// destination in order.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "sys/io.h"

namespace kopran::port {

using sys::ErrnoReason;
using sys::LowerFirst;
using sys::NowMs;
using sys::PollUntil;
using sys::WriteAll;

// The size of the port's buffer: the core hands bytes on when it is full,
// at each flush and at the end of the job; a page end may wait for more in
// a destination that gathers pages.
constexpr std::size_t kBufferSize = 64 * 1024;

// One open job at one destination.
class Destination {
 public:
  virtual ~Destination() = default;
  // Hands n bytes on, in order. False when they could not be delivered;
  // why says the reason, and nothing more is handed on in this job.
  virtual bool Write(const unsigned char* p, std::size_t n, std::string& why) = 0;
  // Ends the job. failed tells whether a write of the job has failed
  // already. False (with why) when ending it failed, or the job as a whole
  // could not be delivered.
  virtual bool Finish(bool failed, std::string& why) = 0;
  // A page has ended: waits until what was handed on has left for the
  // printer, so that the job advances with the printer and a key at the
  // page end acts on the page being printed. False (with why) when the
  // printer stalls past the time-out.
  virtual bool WaitSent(std::string&) { return true; }
  // True when the destination keeps soft fonts from one job to the next.
  virtual bool KeepsFonts() const = 0;
  // True when nobody waits on the destination for its pages (a capture file
  // on disk), so that a page end may gather several pages into one write.
  virtual bool GathersPages() const { return false; }
  // Where the job goes when the destination knows better than its name
  // (the queue that the default CUPS destination stands for); "" otherwise.
  virtual std::string Where() const { return {}; }
};

// Each opens its job, or returns nullptr with why set.
std::unique_ptr<Destination> OpenPathDestination(const std::string& path, std::string& why);
std::unique_ptr<Destination> OpenSocketDestination(const std::string& host, const std::string& port,
                                                   std::string& why);
std::unique_ptr<Destination> OpenCupsDestination(const std::string& queue, const char* title,
                                                 std::string& why);
std::unique_ptr<Destination> OpenPdfDestination(const std::string& path, const char* title,
                                                std::string& why);
std::unique_ptr<Destination> OpenStdoutDestination(std::string& why);

// Removes the virtual printer's unfinished PDF. Async-signal-safe.
void DropUnfinishedPdf();

// Time-outs in milliseconds: KOPRAN2_PRINTER_TIMEOUT (seconds) when set and
// sensible, else fallback_ms.
int TimeoutMs(int fallback_ms);

}  // namespace kopran::port
