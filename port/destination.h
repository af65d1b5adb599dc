// Inside the printer port: what its destinations share. Each kind of
// destination (a file or device, a network printer, a CUPS queue, the
// virtual printer, standard output) lives in a file of its own, includes
// this header and nothing of another destination, never calls back into the
// port's core, and is one row of the table of kinds (kinds.cpp). The core
// (printer_port.cpp) buffers the job's bytes and hands them to the open
// destination in order.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "port/printer_port.h"
#include "sys/io.h"
#include "sys/status.h"

namespace kopran {
struct VPrinterModule;
}

namespace kopran::port {

using sys::ErrnoReason;
using sys::Status;
using sys::LowerFirst;
using sys::NowMs;
using sys::PollUntil;
using sys::WriteAll;

// The size of the port's buffer: the core hands bytes on when it is full,
// at each flush and at the end of the job; a page end may wait for more in
// a destination that gathers pages.
constexpr std::size_t kBufferSize = 256 * 1024;

// One open job at one destination.
class Destination {
 public:
  virtual ~Destination() = default;
  // Hands n bytes on, in order. A failure when they could not be
  // delivered, with its reason; nothing more is handed on in this job.
  virtual Status Write(const unsigned char* p, std::size_t n) = 0;
  // After a Write that failed: how many of its first bytes were handed on
  // all the same (0 when the destination cannot tell), so that the port
  // knows the last sheet that went out whole.
  virtual std::size_t PartSent() const { return 0; }
  // Of the first `handed` bytes of the job, handed on by Writes that did
  // not fail, how many are known to have reached the destination: all of
  // them, unless it writes on a thread of its own, where a write fails
  // after the Write that handed it on has returned.
  virtual long long Reached(long long handed) const { return handed; }
  // Ends the job. failed tells whether a write of the job has failed
  // already. A failure when ending it failed, or the job as a whole could
  // not be delivered.
  virtual Status Finish(bool failed) = 0;
  // A page has ended: waits until what was handed on has left for the
  // printer, so that the job advances with the printer and a key at the
  // page end acts on the page being printed. A failure when the printer
  // stalls past the time-out.
  virtual Status WaitSent() { return {}; }
  // The job's user stopped it (PrinterPort::CancelAtPrinter): the Finish
  // that follows cancels it at the printer where the destination can.
  virtual void CancelAtPrinter() {}
  // True when the destination keeps soft fonts from one job to the next.
  virtual bool KeepsFonts() const = 0;
  // True when nobody waits on the destination for its pages (a capture file
  // on disk), so that a page end may gather several pages into one write.
  virtual bool GathersPages() const { return false; }
  // Where the job goes when the destination knows better than its name
  // (the queue that the default CUPS destination stands for); "" otherwise.
  virtual std::string Where() const { return {}; }
};

struct CupsLibrary;  // cups_library.h

// The virtual printer's module, once looked for.
struct VPrinterLoad {
  bool tried = false;
  const VPrinterModule* module = nullptr;
  std::string failure;  // why there is none
};

// The libraries that destinations load on their first job, kept by the
// port for the jobs after.
struct Libraries {
  std::shared_ptr<CupsLibrary> cups;  // empty until the first CUPS job
  VPrinterLoad vprinter;
};

// What opening a job at a destination is given.
struct OpenRequest {
  const std::string& target;  // the destination's name after its scheme
  const JobMetadata& job;
  int connect_ms;  // for a connection to be accepted
  int stall_ms;    // for a write or the closing handshake that does not advance
  Libraries& libraries;
  // What the destination tells of the printer and asks while the job is
  // under way (PrinterPort::Watch), for as long as the job is open.
  PrinterWatch calls;
};

// A kind of destination: a row of the table of kinds.
struct DestinationKind {
  // What a destination's name begins with ("socket://"); "" for a plain
  // path, nullptr for standard output, which a front end chooses and no
  // name does.
  const char* scheme;
  // The kind as DestinationKinds() tells it; nullptr when another row
  // tells it.
  const char* told;
  // Why target is no destination of the kind; "" when it is one.
  std::string (*check)(const std::string& target);
  // Where the job goes, in plain words, before it is opened.
  std::string (*where)(const std::string& target);
  // Whether it keeps soft fonts from one job to the next, before it is
  // opened.
  bool (*keeps_fonts)(const std::string& target);
  // Opens the job, or returns nullptr with why set.
  std::unique_ptr<Destination> (*open)(const OpenRequest& request, std::string& why);
};

// The table (kinds.cpp): every kind, in the order DestinationKinds() tells
// them; a name that begins with no scheme of theirs and looks like
// "name://" is an unknown kind of printer, any other a plain path.
extern const DestinationKind* const kKinds[];
extern const std::size_t kKindCount;

// The full path of a file's name (for where).
std::string FullPath(const std::string& path);

// The virtual printer's module, looked for on the port's first job that
// renders (pdf.cpp); nullptr with why set when there is none.
const VPrinterModule* LoadVPrinter(VPrinterLoad& load, std::string& why);

// Removes the virtual printer's unfinished PDF. Async-signal-safe.
void DropUnfinishedPdf();

}  // namespace kopran::port
