// port/: the printer port (this file) and its destinations, one file each
// behind the internal interface of destination.h. A wing: it includes sys/,
// text/ and vprinter/module.h, nothing of the program's subsystems nor of
// the terminal.
//
// The printer port: one ordered, buffered byte sink behind both printer
// channels. A print job opens it, every byte of the job goes through
// PortPut in call order, a form feed flushes it, and the job closes it.
//
// The destination is named by the environment variable KOPRAN2_PRINTER:
//   PATH or file:PATH    append to a capture file, or write to a device
//   socket://HOST[:PORT] raw TCP to a network printer (port 9100)
//   cups:QUEUE, cups:    one raw job through CUPS (default destination)
//   pdf:PATH             the built-in virtual printer, a PDF per job
//   unset                pdf:kopran2.pdf in the current folder
// KOPRAN2_PRINTER_TIMEOUT (seconds) replaces the network time-outs: 10 s to
// connect, 30 s for a stalled write or for the printer to close at the end.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace kopran {

// Opens the destination for one job; title names the job (the text file's
// name, UTF-8).
// On failure returns false, sends nothing, and PortReason() says why in a
// few plain words ("connection refused", "no such file").
bool PortOpen(const char* title);

// Appends bytes to the job. After a failed write nothing more is sent and
// PortFailed() is true.
void PortPut(const void* data, std::size_t n);

// Hands everything buffered to the destination.
void PortFlush();

// A page has ended (form feed), or the font download has reached a
// progress mark: the bytes go to the printer now, and the call returns when
// they have left for it; a capture file may gather a few pages into one
// write.
void PortPageEnd();

// Ends the job: flushes, closes, and for a network printer half-closes and
// waits briefly for the printer to close. Returns false when any write of
// the job failed or the job could not be delivered.
bool PortClose();

// Where the open job goes, or the last one went, in plain words: the full
// path of a file, device or PDF; "printer HOST:PORT" for a network printer;
// "CUPS queue NAME"; "the capture" in tests.
const char* PortWhere();

// True when a write of the open job has failed.
bool PortFailed();

// Why the last open or write failed.
const char* PortReason();

// True when the destination keeps soft fonts from one job to the next of a
// run (a capture file is one continuous stream; the virtual printer keeps
// permanent fonts); false for real printers, which may run other jobs in
// between and reset at job boundaries. Between jobs it answers for the
// destination that the next PortOpen would open.
bool PortKeepsFonts();

// Front ends that choose the destination themselves (the CUPS filter):
// later jobs go to the destination written as for KOPRAN2_PRINTER instead
// of the environment's (nullptr: back to the environment).
void PortUseDestination(const char* destination);

// ... or to standard output, a pipe or a file that the port writes to and
// never closes. Like a real printer it keeps no fonts between jobs.
void PortToStandardOutput();

// Removes what the open job would leave on disk if the process ended now:
// the virtual printer's unfinished PDF. Async-signal-safe: for a handler
// that ends the process at once (the CUPS filter's cancel).
void PortDropUnfinished();

// A sheet of the job is done: its form feed has gone through PortPageEnd.
// Runs the hook of PortOnSheet.
void PortSheetDone();

// What runs at every PortSheetDone (empty: nothing); the CUPS filter's
// page accounting.
void PortOnSheet(std::function<void()> hook);

// Tests: send every job to this string instead of KOPRAN2_PRINTER
// (nullptr: back to the environment). Jobs are appended.
void PortCaptureTo(std::string* sink);

}  // namespace kopran
