// The built-in virtual printer: one PCL interpreter for the whole run, so
// that soft fonts downloaded by one job serve the next, and a PDF file per
// job.
#include "vprinter/vprinter.h"

#include <memory>

#include "text/translate.h"
#include "vprinter/devices.h"
#include "vprinter/pcl.h"
#include "text/viscii.h"

namespace kopran {

namespace {

struct TextTable {
  char32_t of_code[256] = {};
  TextTable() {
    // A font code that both a control byte and a letter translate to
    // stands for the letter.
    for (int b = 0; b < 256; ++b) {
      char32_t u = VisciiToUnicode[b];
      char32_t& slot = of_code[Translate[b]];
      if (u >= 0x20 && u != 0x7F && (slot == 0 || slot < 0x20)) slot = u;
    }
  }
};

const TextTable& Texts() {
  static const TextTable table;
  return table;
}

// The virtual printer of the run: its interpreter, whose soft fonts last
// from job to job, and the PDF of the job being printed, if any (the
// interpreter's device, so it goes last).
struct VirtualPrinter {
  std::unique_ptr<pcl::PdfDevice> job;
  pcl::Interpreter printer{&VPrinterCharText};
  pcl::Interpreter::Tally at_start;  // the printer's tally when the job began
};

VirtualPrinter& Run() {
  static VirtualPrinter run;
  return run;
}

}  // namespace

char32_t VPrinterCharText(int font_id, int code) {
  if (code < 0 || code > 255) return 0;
  if (font_id == 0) return Texts().of_code[code];
  if (font_id == 1) return Texts().of_code[code & ~0x20];
  // The fonts of the characters beyond VISCII: two for each block of 256
  // code points, narrow and wide.
  if (font_id >= kExtraFontFirst && font_id < kExtraFontEnd)
    return static_cast<char32_t>((font_id - kExtraFontFirst) >> 1) << 8 | static_cast<char32_t>(code);
  return 0;
}

bool VPrinterJobBegin(const char* pdf_path, std::string& reason, const DocumentInfo* given) {
  VirtualPrinter& run = Run();
  if (run.job) {
    std::string ignored;
    VPrinterJobEnd(ignored);
  }
  auto device = std::make_unique<pcl::PdfDevice>(pdf_path);
  if (!device->Ok(&reason)) return false;
  DocumentInfo info = KnownFields(given);
  if (!info.creator || !*info.creator) info.creator = "KOPRAN2";
  device->SetInfo(info);
  run.job = std::move(device);
  run.printer.SetDevice(run.job.get());
  run.at_start = run.printer.Counted();
  return true;
}

void VPrinterJobBytes(const void* data, std::size_t n) {
  VirtualPrinter& run = Run();
  if (run.job) run.printer.Feed(data, n);
}

bool VPrinterJobEnd(std::string& reason) {
  VirtualPrinter& run = Run();
  if (!run.job) {
    reason = "no job";
    return false;
  }
  run.printer.EjectPartialPage();
  run.printer.SetDevice(nullptr);
  bool ok = run.job->Finish(&reason);
  run.job.reset();
  // A PDF written whole but cut short by the work allowance is no success.
  if (ok) reason = pcl::CutReport(run.at_start, run.printer.Counted());
  return ok && reason.empty();
}

}  // namespace kopran
