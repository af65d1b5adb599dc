// The PCL interpreter over mutated printer streams. The stream is fed in
// chunks whose sizes come from the input itself, so that escape sequences
// and data blocks are split at every place. Checks: the pages the device
// sees are well formed (each begun page ended, in order), every glyph's
// raster holds exactly the bytes its size needs, the same stream fed whole
// prints the same pages with the same glyphs, every stream renders to a
// real PDF, and the work and memory of the printer stay within their
// budgets: raster work within the stream's allowance, the soft fonts' and
// the PDF file's glyphs' bytes within their limits, the process's resident
// memory within a fixed bound. Each input's PDF has its glyphs to itself, so
// a failure comes back from that input alone.
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vprinter/devices.h"
#include "vprinter/pcl.h"

using namespace kopran::pcl;

namespace {

class CheckingDevice : public Device {
 public:
  void BeginPage(const Paper& paper) override {
    FUZZ_CHECK(!open_);
    FUZZ_CHECK(paper.width > 0 && paper.height > 0);
    open_ = true;
  }
  void Glyph(const BitmapRef& g, int x, int y, char32_t, double advance) override {
    FUZZ_CHECK(open_);
    FUZZ_CHECK(g != nullptr);
    FUZZ_CHECK(g->width >= 0 && g->height >= 0 && g->stride == (g->width + 7) / 8);
    FUZZ_CHECK(g->rows.size() == static_cast<std::size_t>(g->stride) * g->height);
    FUZZ_CHECK(advance >= 0);
    trace_.push_back(static_cast<std::uint64_t>(x) * 1000003u + static_cast<std::uint64_t>(y) +
                     g->rows.size());
  }
  void EndPage() override {
    FUZZ_CHECK(open_);
    open_ = false;
    ++pages_;
  }
  bool open_ = false;
  int pages_ = 0;
  std::vector<std::uint64_t> trace_;
};

// The printer's own limits, and a bound on the whole process far below
// what an unbounded glyph store reached.
constexpr std::size_t kFontBudget = 64u << 20;
constexpr std::size_t kGlyphBudget = 32u << 20;
constexpr long kResidentMb = 1536;

long ResidentMb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kopran::fuzz::EnterWorkFolder();
  if (size == 0) return 0;
  // The input's length chooses the chunk sizes; all of it is the stream.
  const unsigned step = size % 13 + 1;
  const std::uint8_t* stream = data;
  const std::size_t n = size;

  CheckingDevice split;
  Interpreter a;
  a.SetDevice(&split);
  for (std::size_t i = 0, k = 0; i < n; ++k) {
    std::size_t len = std::min<std::size_t>(n - i, (k * step) % 17 + 1);
    a.Feed(stream + i, len);
    i += len;
  }
  a.EjectPartialPage();
  FUZZ_CHECK(!split.open_);
  FUZZ_CHECK(a.PagesPrinted() == split.pages_);

  CheckingDevice whole;
  Interpreter b;
  b.SetDevice(&whole);
  b.Feed(stream, n);
  b.EjectPartialPage();
  FUZZ_CHECK(whole.pages_ == split.pages_);
  FUZZ_CHECK(whole.trace_ == split.trace_);

  FUZZ_CHECK(a.WorkDone() <= a.WorkAllowed());
  FUZZ_CHECK(a.FontMemory() <= kFontBudget);

  {
    PdfDevice pdf("fuzz.pdf");
    FUZZ_CHECK(pdf.Ok());
    Interpreter c;
    c.SetDevice(&pdf);
    c.Feed(stream, n);
    c.EjectPartialPage();
    c.SetDevice(nullptr);
    FUZZ_CHECK(pdf.Finish());
    FUZZ_CHECK(c.WorkDone() <= c.WorkAllowed());
    FUZZ_CHECK(c.FontMemory() <= kFontBudget);
    FUZZ_CHECK(pdf.GlyphBytes() <= kGlyphBudget);
  }
  FUZZ_CHECK(ResidentMb() < kResidentMb);
  return 0;
}
