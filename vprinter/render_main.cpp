// kopran2-render: renders a captured printer stream to PDF, and optionally
// every page to a PNG image at 300 dpi.
//
//   kopran2-render [--png DIR] INPUT.pcl OUTPUT.pdf
//
// The capture is one printer stream, however many jobs it holds; pages come
// out in order. Soft-font codes are read as this program's fonts.
//
// The status is 1 when anything failed, and also when the printer's work
// allowance for a stream of the capture's size cut the render short (pages
// or copies not printed, characters left out): the files then hold what
// was rendered, and the message says how much.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "sys/io.h"
#include "vprinter/devices.h"
#include "vprinter/pcl.h"
#include "vprinter/vprinter.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kopran2-render [--png DIR] INPUT.pcl OUTPUT.pdf\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string png_dir;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--png") {
      if (++i >= argc) return Usage();
      png_dir = argv[i];
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return Usage();

  std::FILE* in = std::fopen(files[0].c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "kopran2-render: %s: %s\n", files[0].c_str(), kopran::sys::ErrnoReason(errno).c_str());
    return 1;
  }
  // Rendering over the capture itself (or a link to it) would destroy it.
  struct stat in_st, out_st;
  if (fstat(fileno(in), &in_st) == 0 && stat(files[1].c_str(), &out_st) == 0 &&
      in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
    std::fprintf(stderr, "kopran2-render: output file cannot be the input file %s\n", files[0].c_str());
    std::fclose(in);
    return 1;
  }
  if (!png_dir.empty() && mkdir(png_dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "kopran2-render: %s: %s\n", png_dir.c_str(), kopran::sys::ErrnoReason(errno).c_str());
    std::fclose(in);
    return 1;
  }

  std::string reason;
  kopran::pcl::PdfDevice pdf(files[1]);
  if (!pdf.Ok(&reason)) {
    std::fprintf(stderr, "kopran2-render: %s: %s\n", files[1].c_str(), reason.c_str());
    std::fclose(in);
    return 1;
  }
  kopran::pcl::PngDevice png(png_dir);
  std::vector<kopran::pcl::Device*> devices{&pdf};
  if (!png_dir.empty()) devices.push_back(&png);
  kopran::pcl::TeeDevice tee(devices);

  kopran::pcl::Interpreter printer(&kopran::VPrinterCharText);
  printer.SetDevice(&tee);
  std::vector<unsigned char> buf(1 << 16);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) printer.Feed(buf.data(), n);
  bool read_error = std::ferror(in) != 0;
  std::fclose(in);
  printer.EjectPartialPage();

  int rc = 0;
  // The pages are written as far as they were rendered, and the cut is told.
  const std::string cut = kopran::pcl::CutReport({}, printer.Counted());
  if (!cut.empty()) {
    std::fprintf(stderr, "kopran2-render: %s: %s\n", files[0].c_str(), cut.c_str());
    rc = 1;
  }
  if (read_error) {
    std::fprintf(stderr, "kopran2-render: %s: read error\n", files[0].c_str());
    rc = 1;
  }
  if (!pdf.Finish(&reason)) {
    std::fprintf(stderr, "kopran2-render: %s: printer not ready: %s\n", files[1].c_str(), reason.c_str());
    rc = 1;
  }
  if (!png_dir.empty() && !png.Ok()) {
    std::fprintf(stderr, "kopran2-render: %s: can't write the images\n", png_dir.c_str());
    rc = 1;
  }
  return rc;
}
