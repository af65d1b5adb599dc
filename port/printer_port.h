// port/: the printer port (this file) and its destinations, one file each
// behind the internal interface of destination.h. A wing: it includes sys/,
// text/ and vprinter/module.h, nothing of the program's subsystems nor of
// the terminal. This is its only public header.
//
// The printer port: one ordered, buffered byte sink behind both printer
// channels. A print job opens it, every byte of the job goes through Put
// in call order, a form feed flushes it, and the job closes it.
//
// The destination is named by a text that the front end hands down (the
// program reads it from KOPRAN2_PRINTER); the kinds it takes are those of
// DestinationKinds():
//   PATH or file:PATH    append to a capture file, or write to a device
//   socket://HOST[:PORT] raw TCP to a network printer (port 9100)
//   ipp://HOST[:PORT]/PATH, ipps://...  an IPP printer (PCL or PDF, as it takes)
//   cups:QUEUE, cups:    one raw job through CUPS (default destination)
//   pdf:PATH             the built-in virtual printer, a PDF per job
//   empty                pdf:kopran2.pdf in the current folder
// The time-out (the program reads it from KOPRAN2_PRINTER_TIMEOUT) replaces
// the network time-outs: 10 s to connect, 30 s for a stalled write or for
// the printer to close at the end.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "vprinter/document_info.h"

namespace kopran {

namespace port {
class Destination;
struct Libraries;
}  // namespace port

// Opens one job at a destination of the caller's own (an in-memory one in
// tests); nullptr with why set when it cannot.
using DestinationOpener =
    std::function<std::unique_ptr<port::Destination>(const JobMetadata& job, std::string& why)>;

// What a job hears of the printer while it is under way and asks of it,
// where the printer tells its state and can cancel a job (an IPP
// printer): said runs at each change of the printer's word on its state,
// in plain words ("out of paper"; "" when it has none again), while the
// job is sent, while it waits on the printer and at its end; stop_wanted
// is asked while the job waits on the printer, and true cancels the job
// there. Either may be empty.
struct PrinterWatch {
  std::function<void(const std::string&)> said;
  std::function<bool()> stop_wanted;
};

// Where the port's jobs go, as the front end chose.
struct PortOptions {
  PortOptions() = default;
  explicit PortOptions(std::string named) : destination(std::move(named)) {}

  std::string destination;        // written as for KOPRAN2_PRINTER; empty: pdf:kopran2.pdf
  bool standard_output = false;   // instead: standard output, a pipe or a file that the
                                  // port writes to and never closes (a front end's choice,
                                  // never a name's); like a real printer it keeps no fonts
  int timeout_ms = 0;             // replaces every network time-out; 0: their defaults
  // Instead of all these: jobs opened by open, to where (for the job's
  // end line), keeping fonts from one job to the next when keeps_fonts.
  DestinationOpener open;
  std::string where;
  bool keeps_fonts = true;
};

// The time-out written as for KOPRAN2_PRINTER_TIMEOUT (seconds, fractions
// allowed) in milliseconds; 0 when it is empty or not sensible.
int PortTimeoutMs(const char* seconds);

// The kinds of destination the port takes, as one phrase for messages and
// the usage: "PATH or file:PATH (a capture file or a printer device),
// socket://HOST[:PORT] (...), ..., or pdf:PATH (...)".
std::string DestinationKinds();

// Tests: every job appended to sink, as to a capture file that keeps the
// fonts ("the capture").
PortOptions MemoryDestination(std::string& sink);

class PrinterPort {
 public:
  explicit PrinterPort(PortOptions options = {});
  ~PrinterPort();
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;

  // Later jobs go where options say (an open job is closed first).
  void Use(PortOptions options);

  // Opens the destination for one job.
  // On failure returns false, sends nothing, and Reason() says why in a
  // few plain words ("connection refused", "no such file").
  bool Open(const JobMetadata& job);

  // Appends bytes to the job. After a failed write nothing more is sent and
  // Failed() is true.
  void Put(const void* data, std::size_t n);

  // Hands everything buffered to the destination.
  void Flush();

  // A page has ended (form feed), or the font download has reached a
  // progress mark: the bytes go to the printer now, and the call returns
  // when they have left for it; a capture file may gather a few pages into
  // one write.
  void PageEnd();

  // Ends the job: flushes, closes, and for a network printer half-closes
  // and waits briefly for the printer to close. Returns false when any
  // write of the job failed or the job could not be delivered.
  bool Close();

  // Where the open job goes, or the last one went, in plain words: the full
  // path of a file, device or PDF; "printer HOST:PORT" for a network
  // printer; "CUPS queue NAME"; "the capture" in tests.
  const char* Where() const { return where_.c_str(); }

  // True when a write of the open job has failed.
  bool Failed() const { return failed_; }

  // Why the last open or write failed.
  const char* Reason() const { return reason_.c_str(); }

  // True when the destination keeps soft fonts from one job to the next of
  // a run (a capture file is one continuous stream; the virtual printer
  // keeps permanent fonts); false for real printers, which may run other
  // jobs in between and reset at job boundaries. Between jobs it answers
  // for the destination that the next Open would open.
  bool KeepsFonts() const;

  // What the jobs opened after hear of the printer and ask of it (an empty
  // watch: nothing).
  void Watch(PrinterWatch watch) { watch_ = std::move(watch); }

  // The printer's last word on its state in the open job, or the last one
  // ("" when it said none, or none any more).
  const std::string& PrinterSaid() const { return said_; }

  // The job's user stopped it: at Close a destination that can cancels it
  // at the printer (an IPP printer's job, what it has not printed yet); the
  // others end it as any job, with what they received.
  void CancelAtPrinter() { cancel_ = true; }

  // A sheet of the job is done: its form feed has gone through PageEnd.
  // Runs the hook of OnSheet.
  void SheetDone();

  // The sheets of the open job, or of the last one, that reached the
  // destination whole: each byte up to its form feed was handed on. After a
  // failed write, those before the failure (a capture file on a full disk
  // holds them, and a cut one after them).
  int WholeSheets() const { return whole_sheets_; }

  // True when the job failed while the program was told to end (a signal
  // noted, sys::TerminatePending): a write or a wait was interrupted, and
  // the printer is not at fault.
  bool Interrupted() const { return interrupted_; }

  // What runs at every SheetDone (empty: nothing); the CUPS filter's page
  // accounting.
  void OnSheet(std::function<void()> hook) { sheet_hook_ = std::move(hook); }

 private:
  void Fail(std::string why);
  void Deliver(const unsigned char* p, std::size_t n);
  void CountWholeSheets();
  void DrainBuffer();

  PortOptions options_;
  std::unique_ptr<port::Libraries> libraries_;  // loaded on the first job that needs them
  std::unique_ptr<port::Destination> job_;
  bool open_ = false;
  bool failed_ = false;
  bool interrupted_ = false;
  std::string reason_;
  std::string where_;
  long long last_drain_ns_ = 0;  // when a page end last handed bytes on
  std::function<void()> sheet_hook_;
  PrinterWatch watch_;
  std::string said_;
  bool cancel_ = false;
  // The bytes of the open job taken by Put and, of them, those handed on;
  // where the sheets not yet counted whole end among them.
  long long taken_ = 0, delivered_ = 0;
  std::deque<long long> sheet_ends_;
  int whole_sheets_ = 0;
  std::size_t buffered_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
};

// Removes what an open job would leave on disk if the process ended now:
// the virtual printer's unfinished PDF. Async-signal-safe: for a handler
// that ends the process at once (the CUPS filter's cancel).
void PortDropUnfinished();

}  // namespace kopran
