// The built-in virtual printer: the job's printer stream rendered to a PDF
// file, which the job replaces. The printer keeps permanent soft fonts from
// one job to the next, as a real printer does until it is switched off.
#include "port/destination.h"
#include "vprinter/vprinter.h"

namespace kopran::port {

namespace {

class PdfDestination : public Destination {
 public:
  bool Write(const unsigned char* p, std::size_t n, std::string&) override {
    VPrinterJobBytes(p, n);
    return true;
  }

  bool Finish(bool, std::string& why) override {
    if (VPrinterJobEnd(why)) return true;
    if (why.empty()) why = "cannot write the PDF";
    return false;
  }

  bool KeepsFonts() const override { return true; }
};

}  // namespace

std::unique_ptr<Destination> OpenPdfDestination(const std::string& path, std::string& why) {
  if (!VPrinterJobBegin(path.c_str(), why)) {
    if (why.empty()) why = "cannot start the virtual printer";
    return nullptr;
  }
  return std::make_unique<PdfDestination>();
}

}  // namespace kopran::port
