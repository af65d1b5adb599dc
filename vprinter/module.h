// The virtual printer as a loadable module. The printer port opens it on the
// first job to the virtual printer, so that a run that prints elsewhere (a
// capture file, a device, a network printer, CUPS) never loads the
// renderer's libraries. The module exports one C function, kVPrinterEntry,
// which returns the table below; a table of another version is not used.
#pragma once
#include <cstddef>
#include <string>

namespace kopran {

constexpr int kVPrinterModuleVersion = 3;
constexpr const char* kVPrinterModuleFile = "kopran2-vprinter.so";
constexpr const char* kVPrinterEntry = "kopran2_vprinter_module";

struct VPrinterModule {
  int version;
  bool (*JobBegin)(const char* pdf_path, std::string& reason, const char* title);
  void (*JobBytes)(const void* data, std::size_t n);
  bool (*JobEnd)(std::string& reason);
  // Removes the unfinished PDF of a job that is still being written.
  // Async-signal-safe: for a handler that ends the process at once.
  void (*JobDrop)();
};

}  // namespace kopran
