// The built-in virtual printer: the job's printer stream rendered to a PDF
// file, which the job replaces. The printer keeps permanent soft fonts from
// one job to the next, as a real printer does until it is switched off.
// The job's title (the text file's name) becomes the PDF's title.
//
// The renderer is a module (vprinter/module.h) loaded on the first job to
// it: beside the program in the build folder, or in the installed module
// folder, found from the program's own location so that a moved
// installation still finds its own.
#include <dlfcn.h>

#include <atomic>
#include <new>

#include "port/destination.h"
#include "sys/installed.h"
#include "sys/signals.h"
#include "vprinter/module.h"

namespace kopran::port {

namespace {

// The module once loaded, for a signal handler.
std::atomic<const VPrinterModule*> loaded{nullptr};

class PdfDestination : public Destination {
 public:
  explicit PdfDestination(const VPrinterModule* module) : module_(module) {}

  Status Write(const unsigned char* p, std::size_t n) override {
    module_->JobBytes(p, n);
    return {};
  }

  // A job whose write failed (memory ran out rendering it, and the
  // printer's state is not to be trusted) leaves no PDF: what was rendered
  // is dropped, and the old file kept. So is one that runs out of memory
  // completing the PDF.
  Status Finish(bool failed) override {
    if (failed) module_->JobDrop();
    std::string why;
    try {
      if (module_->JobEnd(why) && !failed) return {};
    } catch (const std::bad_alloc&) {
      module_->JobDrop();
      return Status::Failure("out of memory");
    }
    return Status::Failure(why.empty() ? "cannot write the PDF" : why);
  }

  bool KeepsFonts() const override { return true; }

 private:
  const VPrinterModule* module_;
};

std::unique_ptr<Destination> OpenPdf(const OpenRequest& request, std::string& why) {
  const std::string& path = request.target;
  const VPrinterModule* module = LoadVPrinter(request.libraries.vprinter, why);
  if (!module) return nullptr;
  const DocumentInfo info = request.job.Info();
  if (!module->JobBegin(path.c_str(), why, &info)) {
    if (why.empty()) why = "cannot start the virtual printer";
    return nullptr;
  }
  return std::make_unique<PdfDestination>(module);
}

std::string NamedPdf(const std::string& path) { return path.empty() ? "no file name" : ""; }

bool KeepsFonts(const std::string&) { return true; }

}  // namespace

// The module, looked for on the port's first job to the virtual printer.
const VPrinterModule* LoadVPrinter(VPrinterLoad& load, std::string& why) {
  const VPrinterModule*& module = load.module;
  std::string& failure = load.failure;
  if (!load.tried) {
    load.tried = true;
    const std::string program = ProgramFolder();
    const std::string installed = InstalledModuleFolder();
    const std::string places[2] = {program.empty() ? "" : program + "/" + kVPrinterModuleFile,
                                   installed.empty() ? "" : installed + "/" + kVPrinterModuleFile};
    failure = "virtual printer not installed";
    for (const std::string& path : places) {
      if (path.empty()) continue;
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) continue;
      using Entry = const VPrinterModule* (*)();
      auto entry = reinterpret_cast<Entry>(dlsym(handle, kVPrinterEntry));
      const VPrinterModule* table = entry ? entry() : nullptr;
      if (table && table->version == kVPrinterModuleVersion) {
        table->FollowTerminateFlag(&sys::PendingTerminateSignal);
        module = table;
        loaded = table;
        break;
      }
      dlclose(handle);
      failure = "virtual printer of another version";
    }
  }
  if (!module) why = failure;
  return module;
}

extern const DestinationKind kPdfKind = {"pdf:", "pdf:PATH (the built-in virtual printer)", NamedPdf, FullPath,
                                         KeepsFonts, OpenPdf};

void DropUnfinishedPdf() {
  if (const VPrinterModule* module = loaded.load()) module->JobDrop();
}

}  // namespace kopran::port
