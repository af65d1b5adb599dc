// The virtual printer as a loadable module. The printer port opens it on the
// first job to the virtual printer, so that a run that prints elsewhere (a
// capture file, a device, a network printer, CUPS) never loads the
// renderer's libraries. The module exports one C function, kVPrinterEntry,
// which returns the table below; a table of another version is not used.
// A job's document information travels as one struct (document_info.h),
// whose own size tells the fields it has, so that a field added to it needs
// no new version.
//
// The module has no termination flag of its own: the program hands it its
// reading of the program's flag (sys/signals.h) once it is loaded, before
// the first job, so that the module's waits (a FIFO's reader, a write
// interrupted) give up when the program is told to end.
#pragma once
#include <cstddef>
#include <string>

#include "vprinter/document_info.h"

namespace kopran {

constexpr int kVPrinterModuleVersion = 5;
constexpr const char* kVPrinterModuleFile = "kopran2-vprinter.so";
constexpr const char* kVPrinterEntry = "kopran2_vprinter_module";

struct VPrinterModule {
  int version;
  // The program's sys::PendingTerminateSignal, for the module's waits.
  void (*FollowTerminateFlag)(int (*pending_signal)());
  bool (*JobBegin)(const char* pdf_path, std::string& reason, const DocumentInfo* info);
  void (*JobBytes)(const void* data, std::size_t n);
  // False (with reason) when the PDF could not be written, or was written
  // cut short by the printer's work allowance.
  bool (*JobEnd)(std::string& reason);
  // Removes the unfinished PDF of a job that is still being written.
  // Async-signal-safe: for a handler that ends the process at once.
  void (*JobDrop)();
};

}  // namespace kopran
