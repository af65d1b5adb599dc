// The virtual printer: print jobs rendered to PDF and PNG, checked on the
// pages' dots, the PDF's text and the printer's font memory.
#include <cairo.h>
#include <zlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "paper/papers.h"
#include "text/translate.h"
#include "vprinter/devices.h"
#include "vprinter/pcl.h"
#include "text/viscii.h"
#include "vprinter/vprinter.h"
#include "shell_support.h"

namespace {

namespace fs = std::filesystem;
using kopran::test::Shell;
using kopran::pcl::Interpreter;
using kopran::pcl::PdfDevice;
using kopran::pcl::PngDevice;
using kopran::pcl::TeeDevice;

std::string TempDir() {
  char path[] = "/tmp/kopran2-render-XXXXXX";
  if (!mkdtemp(path)) return "/tmp";
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ------------------------------------------------------------------
// A synthetic font whose glyphs say which font code they are: row 41,
// the row just above the baseline, is a bar over the full 25 dots; rows
// 20 to 27 hold the code's 8 bits, bit i as dots 3i and 3i+1. Font code
// 32, the blank, is empty, as in every real font.
constexpr int kBarRow = 41;
constexpr int kBitsRow = 20;

std::string SyntheticFont() {
  std::string font(51200, '\0');
  for (int k = 0; k < 256; ++k) {
    if (k == 32) continue;
    auto set = [&](int row, int col) {
      font[200 * k + 4 * row + col / 8] |= static_cast<char>(0x80 >> (col % 8));
    };
    for (int c = 0; c < 25; ++c) set(kBarRow, c);
    for (int i = 0; i < 8; ++i)
      if (k & (1 << i))
        for (int r = kBitsRow; r < kBitsRow + 8; ++r) set(r, 3 * i), set(r, 3 * i + 1);
    // Bits beyond the 25-dot width, which the printer must not print.
    font[200 * k + 4 * 45 + 3] = 0x7F;
  }
  return font;
}

// The soft-font download, byte for byte as the program sends it.
std::string Download(const std::string& font, int pitch) {
  const unsigned char desc[26] = {0x00, 0x1A, 0, 1, 0, 0, 0, 42, 0, 25, 0, 50, 0, 0,
                                  0x01, 0x15, 0, static_cast<unsigned char>(pitch),
                                  0x00, 0xC8, 0, 0, 0, 0, 0, 3};
  const unsigned char chardesc[16] = {0x04, 0x00, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x2A, 0x00, 0x19, 0x00, 0x32, 0x00, 0x78};
  const std::string d(reinterpret_cast<const char*>(desc), 26);
  std::string s = "\033E\033*c0F";
  s += "\033*c0D\033)s26W" + d + "\033(0X\x0F\033*c5F";
  s += "\033*c1D\033)s26W" + d + "\033)1X\x0E\033*c5F";
  for (int code = 0; code < 256; ++code) {
    int in_font = code;
    if (code & 0x60) {
      s += "\033*c0D";
    } else {
      s += "\033*c1D";
      in_font = code | 0x20;
    }
    s += "\033*c" + std::to_string(in_font) + "E\033(s216W";
    s += std::string(reinterpret_cast<const char*>(chardesc), 16);
    s += font.substr(200 * code, 200);
  }
  s += '\x0F';
  return s;
}

// A print job in the program's page layout: line spacing and page length,
// the top margin's line ends, every line behind LeftOffset blanks, the font
// codes through the font split with SI and SO, the page number under the
// text, a form feed after each page.
struct Layout {
  std::string vmi = "8";
  int page_lines = 66;
  int top = 3, bottom = 57;
  int bot_margin = 3;  // lines from the bottom line to the page number
  int left = 10;
  int column = 39;
  bool paging = true;
};

class JobWriter {
 public:
  explicit JobWriter(const Layout& l) : l_(l) {}

  // The job for a text given as font codes; '\n' (10) ends a line.
  std::string Job(const std::vector<int>& codes) {
    out_ = "\033&l" + l_.vmi + "C\033&l" + std::to_string(l_.page_lines) + "P";
    int line = l_.top, page = 1;
    for (int i = 1; i < l_.top; ++i) out_ += "\r\n";
    Offset(l_.left);
    for (int c : codes) {
      if (c == 10) {
        out_ += "\r\n";
        if (++line > l_.bottom) {
          PageEnd(page++, line);
          for (int i = 1; i < l_.top; ++i) out_ += "\r\n";
          line = l_.top;
        }
        Offset(l_.left);
      } else {
        Char(c);
      }
    }
    PageEnd(page, line);
    return out_;
  }

  // The font codes of a VISCII text.
  static std::vector<int> Codes(const std::string& viscii) {
    std::vector<int> v;
    for (unsigned char b : viscii) v.push_back(kopran::Translate[b]);
    return v;
  }

 private:
  void Char(int c) {
    if (c & 0x60) {
      if (shifted_) out_ += '\x0F', shifted_ = false;
      out_ += static_cast<char>(c);
    } else {
      if (!shifted_) out_ += '\x0E', shifted_ = true;
      out_ += static_cast<char>(c | 0x20);
    }
  }
  void Offset(int n) {
    if (shifted_) out_ += '\x0F', shifted_ = false;
    out_ += std::string(std::max(0, n), ' ');
  }
  void PageEnd(int page, int line) {
    if (l_.paging) {
      for (int i = line; i < l_.bottom + l_.bot_margin; ++i) out_ += "\r\n";
      Offset(l_.left + l_.column);
      out_ += std::to_string(page);
    }
    out_ += '\x0C';
  }

  Layout l_;
  std::string out_;
  bool shifted_ = false;
};

// ------------------------------------------------------------------
// Pages as images.
struct Page {
  int width = 0, height = 0;
  std::vector<unsigned char> ink;  // 1 where a dot is printed
  bool Ink(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<std::size_t>(y) * width + x];
  }
  // Rows holding a glyph's baseline bar: a run of 25 inked dots whose row
  // below is clear there.
  std::vector<int> BarRows() const {
    std::vector<int> rows;
    for (int y = 0; y < height; ++y) {
      int run = 0;
      bool found = false;
      for (int x = 0; x < width && !found; ++x) {
        run = Ink(x, y) ? run + 1 : 0;
        if (run == 25 && !Ink(x - 12, y + 1)) found = true;
      }
      if (found) rows.push_back(y + 1);  // the baseline lies below the bar
    }
    return rows;
  }
  // Left edges of the glyph bars on the baseline.
  std::vector<int> GlyphsOn(int baseline) const {
    std::vector<int> xs;
    for (int x = 0; x + 25 <= width;) {
      bool bar = true;
      for (int k = 0; k < 25 && bar; ++k) bar = Ink(x + k, baseline - 1);
      if (bar && !Ink(x - 1, baseline - 1)) {
        xs.push_back(x);
        x += 25;
      } else {
        ++x;
      }
    }
    return xs;
  }
  // The font code a synthetic glyph at (x, baseline) says it is.
  int CodeAt(int x, int baseline) const {
    int code = 0;
    const int y = baseline - 42 + kBitsRow + 4;
    for (int i = 0; i < 8; ++i)
      if (Ink(x + 3 * i, y)) code |= 1 << i;
    return code;
  }
};

Page LoadPng(const std::string& path) {
  Page p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    p.ink.resize(static_cast<std::size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(d + static_cast<std::size_t>(y) * stride);
      for (int x = 0; x < p.width; ++x)
        p.ink[static_cast<std::size_t>(y) * p.width + x] = (row[x] & 0xFF) < 128;
    }
  }
  cairo_surface_destroy(s);
  return p;
}

// Renders a printer stream into dir/out.pdf and dir/page-NNN.png.
struct Rendered {
  int pages = 0;
  std::string pdf;
  std::vector<Page> images;
};

Rendered Render(const std::string& stream, const std::string& dir, Interpreter* printer = nullptr,
                std::size_t chunk = 0) {
  Rendered r;
  r.pdf = dir + "/out.pdf";
  Interpreter own(&kopran::VPrinterCharText);
  Interpreter& p = printer ? *printer : own;
  {
    PdfDevice pdf(r.pdf);
    PngDevice png(dir);
    TeeDevice tee({&pdf, &png});
    p.SetDevice(&tee);
    if (chunk == 0) {
      p.Feed(stream.data(), stream.size());
    } else {
      for (std::size_t i = 0; i < stream.size(); i += chunk)
        p.Feed(stream.data() + i, std::min(chunk, stream.size() - i));
    }
    p.EjectPartialPage();
    p.SetDevice(nullptr);
    EXPECT_TRUE(pdf.Finish());
    EXPECT_TRUE(png.Ok());
    r.pages = png.Pages();
  }
  for (int i = 1; i <= r.pages; ++i) r.images.push_back(LoadPng(PngDevice::PageFile(dir, i)));
  return r;
}

// Page 1 of a PDF rasterised by poppler at 300 dpi without smoothing.
Page PdfPage(const std::string& pdf, int dpi = 300) {
  Page p;
  std::string pbm = Shell("pdftoppm -r " + std::to_string(dpi) + " -mono -f 1 -l 1 '" + pdf + "'");
  std::istringstream in(pbm);
  std::string magic;
  in >> magic >> p.width >> p.height;
  in.get();
  if (magic != "P4") return Page{};
  const int rb = (p.width + 7) / 8;
  std::string data(static_cast<std::size_t>(rb) * p.height, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  p.ink.resize(static_cast<std::size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.ink[static_cast<std::size_t>(y) * p.width + x] =
          (static_cast<unsigned char>(data[static_cast<std::size_t>(y) * rb + x / 8]) >> (7 - x % 8)) & 1;
  return p;
}

int PdfPages(const std::string& pdf) {
  std::string info = Shell("pdfinfo '" + pdf + "' 2>&1");
  auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The baseline of printer line `line` (from 1): the first baseline three
// quarters of a line below the half-inch top margin, then one VMI per line,
// at the nearest dot (halves up).
int Baseline(double vmi48, int line) {
  const double vmi = vmi48 * 300 / 48;
  return static_cast<int>(std::floor(150 + 0.75 * vmi + (line - 1) * vmi + 0.5));
}

// Lines of text: `n` lines, each of the given font codes.
std::vector<int> Lines(int n, const std::vector<int>& line) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) {
    v.insert(v.end(), line.begin(), line.end());
    v.push_back(10);
  }
  return v;
}

// ------------------------------------------------------------------

struct SpacingCase {
  const char* vmi;
  int page_lines;
  int bottom, bot_margin;
  const char* paper;
  int width, height, offset;
};

class RenderSpacing : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(RenderSpacing, BaselinesFollowTheVmiFromTheTopMarginOnThePaperOfThePageLength) {
  const SpacingCase& c = GetParam();
  const std::string dir = TempDir();
  Layout l;
  l.vmi = c.vmi;
  l.page_lines = c.page_lines;
  l.bottom = c.bottom;
  l.bot_margin = c.bot_margin;
  const int lines = c.bottom - l.top + 1;
  std::string job = Download(SyntheticFont(), 120) +
                    JobWriter(l).Job(Lines(lines + 4, {65, 66}));  // a second page of 4 lines
  Rendered r = Render(job, dir);
  ASSERT_EQ(r.pages, 2);
  EXPECT_EQ(PdfPages(r.pdf), 2);
  const Page& p = r.images[0];
  EXPECT_EQ(p.width, c.width) << c.paper;
  EXPECT_EQ(p.height, c.height) << c.paper;

  const double vmi = std::atof(c.vmi);
  std::vector<int> want;
  for (int line = l.top; line <= c.bottom; ++line) want.push_back(Baseline(vmi, line));
  want.push_back(Baseline(vmi, c.bottom + c.bot_margin));  // the page number
  EXPECT_EQ(p.BarRows(), want);
  // Every line starts at the left offset of ten Pica columns.
  EXPECT_EQ(p.GlyphsOn(want[0]), (std::vector<int>{c.offset + 300, c.offset + 330}));

  std::vector<int> want2;
  for (int line = l.top; line < l.top + 4; ++line) want2.push_back(Baseline(vmi, line));
  want2.push_back(Baseline(vmi, c.bottom + c.bot_margin));
  EXPECT_EQ(r.images[1].BarRows(), want2);

  std::string info = Shell("pdfinfo '" + r.pdf + "'");
  char size[64];
  std::snprintf(size, sizeof size, "%g x %g pts", c.width * 0.24, c.height * 0.24);
  EXPECT_NE(info.find(size), std::string::npos) << info;
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Papers, RenderSpacing,
    ::testing::Values(SpacingCase{"8", 66, 57, 3, "Letter", 2550, 3300, 75},
                      SpacingCase{"9.4488", 59, 50, 2, "A4", 2480, 3507, 71},
                      SpacingCase{"11.3386", 59, 50, 2, "Legal", 2550, 4200, 75},
                      SpacingCase{"16", 31, 26, 1, "Executive", 2175, 3150, 75},
                      SpacingCase{"18.8976", 27, 20, 1, "Letter", 2550, 3300, 75},
                      SpacingCase{"18.8976", 26, 20, 1, "Executive", 2175, 3150, 75}),
    [](const ::testing::TestParamInfo<SpacingCase>& i) {
      std::string v = i.param.vmi;
      for (char& ch : v)
        if (ch == '.') ch = '_';
      return std::string(i.param.paper) + "_vmi" + v;
    });

struct PitchCase {
  int pitch;        // quarter-dots
  int column_dots;  // dots per column
  int page_lines;
  int offset;       // logical page offset of the paper
};

class RenderPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(RenderPitch, LeftOffsetAndPageNumberStandInTheirColumns) {
  const PitchCase& c = GetParam();
  const std::string dir = TempDir();
  Layout l;
  l.page_lines = c.page_lines;
  l.left = 7;
  l.column = 31;
  // A line of three letters with blanks between, as font codes.
  std::string job =
      Download(SyntheticFont(), c.pitch) + JobWriter(l).Job({65, 32, 66, 32, 32, 67, 10});
  Rendered r = Render(job, dir);
  ASSERT_EQ(r.pages, 1);
  const Page& p = r.images[0];
  const int first = Baseline(8, 3);
  const int o = c.offset, w = c.column_dots;
  EXPECT_EQ(p.GlyphsOn(first), (std::vector<int>{o + 7 * w, o + 9 * w, o + 12 * w}));
  EXPECT_EQ(p.CodeAt(o + 7 * w, first), 65);
  EXPECT_EQ(p.CodeAt(o + 12 * w, first), 67);
  // Page number 1 on line 60, behind 7 + 31 blanks.
  const int number = Baseline(8, 60);
  EXPECT_EQ(p.GlyphsOn(number), (std::vector<int>{o + 38 * w}));
  EXPECT_EQ(p.CodeAt(o + 38 * w, number), '1');
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Pitches, RenderPitch,
                         ::testing::Values(PitchCase{100, 25, 66, 75}, PitchCase{120, 30, 66, 75},
                                           PitchCase{100, 25, 70, 71}, PitchCase{120, 30, 70, 71}),
                         [](const ::testing::TestParamInfo<PitchCase>& i) {
                           return std::string(i.param.pitch == 100 ? "Elite" : "Pica") +
                                  (i.param.offset == 71 ? "_A4" : "_Letter");
                         });

// A line longer than the logical page is wide, as a LaserJet prints it:
// every character that starts inside the logical page prints whole, the
// last one too where it runs past the page's right edge, and the rest of
// the line does not print. The columns that print, measured on GhostPCL's
// 300 dpi pages for these very streams (lines of 84 to 96 columns behind 0
// and 10 blanks), with where the last character starts and the rightmost
// dot of ink on the sheet (the synthetic glyphs are 25 dots wide):
//
//   paper      logical page  pitch  columns  last starts at  rightmost ink
//   Letter     2400 dots     Pica   80       2370            2469
//                            Elite  96       2375            2474
//   A4         2338 dots     Pica   78       2310            2405
//                            Elite  94       2325            2420 (past 2409)
//   Legal      2400 dots     Pica   80       2370            2469
//                            Elite  96       2375            2474
//   Executive  2025 dots     Pica   68       2010            2109 (past 2100)
//                            Elite  81       2000            2099
//
// (dots from the logical page's left edge, and from the sheet's for the
// ink). A character a column further on starts at or beyond the edge and
// prints nothing.
struct ClipCase {
  const char* paper;
  int page_lines;  // at 6 lines per inch: what selects the paper
  int pitch;       // quarter-dots
  int columns;     // that print of a long line behind no blanks
  int last_ink;    // rightmost dot of ink on the sheet, for such a line
};

class RenderClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(RenderClip, CharactersThatStartBeyondTheLogicalPagePrintNothing) {
  const ClipCase& c = GetParam();
  const kopran::Paper* paper = nullptr;
  for (const kopran::Paper& p : kopran::kPapers)
    if (std::string(p.name) == c.paper) paper = &p;
  ASSERT_NE(paper, nullptr);
  const int column = c.pitch / 4;
  for (int blanks : {0, 10}) {
    SCOPED_TRACE(std::to_string(blanks) + " blanks");
    const std::string dir = TempDir();
    Layout l;
    l.page_lines = c.page_lines;
    l.left = blanks;
    l.paging = false;
    // Lines of 84 to 96 columns, each letter telling its column.
    std::vector<int> codes;
    for (int n = 84; n <= 96; ++n) {
      for (int i = 0; i < n; ++i) codes.push_back(0x80 + (blanks + i) % 128);
      codes.push_back(10);
    }
    Rendered r = Render(Download(SyntheticFont(), c.pitch) + JobWriter(l).Job(codes), dir);
    ASSERT_EQ(r.pages, 1);
    const Page& p = r.images[0];
    ASSERT_EQ(p.width, paper->width);
    for (int n = 84; n <= 96; ++n) {
      SCOPED_TRACE(std::to_string(n) + " columns");
      const int base = Baseline(8, l.top + n - 84);
      // At Elite the glyphs' bars touch: each glyph is found by its code.
      const int printed = std::min(n, c.columns - blanks);
      int wrong = 0;
      for (int i = 0; i < printed; ++i)
        wrong += p.CodeAt(paper->offset + (blanks + i) * column, base) != 0x80 + (blanks + i) % 128;
      EXPECT_EQ(wrong, 0);
      // Nothing of the characters left out, and all of the last one.
      int ink = -1;
      for (int x = 0; x < p.width; ++x)
        if (p.Ink(x, base - 1)) ink = x;
      const int last = paper->offset + (blanks + printed - 1) * column;
      EXPECT_EQ(ink, n >= c.columns - blanks ? c.last_ink : last + 24);
    }
    fs::remove_all(dir);
  }
}

INSTANTIATE_TEST_SUITE_P(Papers, RenderClip,
                         ::testing::Values(ClipCase{"Letter", 66, 120, 80, 2469},
                                           ClipCase{"Letter", 66, 100, 96, 2474},
                                           ClipCase{"A4", 70, 120, 78, 2405},
                                           ClipCase{"A4", 70, 100, 94, 2420},
                                           ClipCase{"Legal", 84, 120, 80, 2469},
                                           ClipCase{"Legal", 84, 100, 96, 2474},
                                           ClipCase{"Executive", 63, 120, 68, 2109},
                                           ClipCase{"Executive", 63, 100, 81, 2099}),
                         [](const ::testing::TestParamInfo<ClipCase>& i) {
                           return std::string(i.param.paper) + (i.param.pitch == 100 ? "_Elite" : "_Pica");
                         });

// The cursor stops at the logical page's right edge: a backspace after a
// character that ran to the edge or was left out there goes back one
// column from the edge. Where the characters land, on Letter at Elite, as
// GhostPCL prints them (dots from the sheet's left edge).
TEST(Render, TheCursorStopsAtTheRightEdgeOfTheLogicalPage) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> glyphs;
  };
  const Case cases[] = {
      {"the last column, then a backspace", "\033*p2399XA\bB", {2474, 2450}},
      {"at the edge, then a backspace", "\033*p2400XA\bB", {2450}},
      {"left out, then back 30 dots", "\033*p2399XABC\033*p-30XD", {2474, 2445}},
      {"left out, then back 50 dots", "\033*p2399XABCD\033*p-50XE", {2474, 2425}},
  };
  struct Places : kopran::pcl::Device {
    void BeginPage(const kopran::pcl::Paper&) override {}
    void Glyph(const kopran::pcl::BitmapRef&, int x, int, char32_t, double) override { xs.push_back(x); }
    void EndPage() override {}
    std::vector<int> xs;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Places places;
    Interpreter p;
    p.SetDevice(&places);
    const std::string job = Download(SyntheticFont(), 100) + "\033&l2A" + c.text + "\f";
    p.Feed(job.data(), job.size());
    EXPECT_EQ(places.xs, c.glyphs);
  }
}

// Duplex and copies: which sheet and side each page lands on, and how
// many times it prints. "P<n>" stands for a page's text, one glyph in
// column n, so that each page tells which it is. Each side printed is one
// page; a side left blank is none. In simplex each page prints as many
// times as the copy count in effect when it is ejected, the copies in a
// row; in duplex the sheet prints so many times, front and back.
TEST(Render, DuplexSidesAndCopiesAsTheLaserJetPrintsThem) {
  struct Case {
    const char* name;
    std::string job;
    // Per page: sheet, 'F' or 'B', duplex mode, copy, the page's column.
    // (A reset deselects the font: the job selects it again.)
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"simplex, one copy", "P1\fP2\f", {"1F0.1 1", "2F0.1 2"}},
      {"two copies of each page, in a row", "\033&l2XP1\fP2\f",
       {"1F0.1 1", "1F0.2 1", "2F0.1 2", "2F0.2 2"}},
      {"the count in effect at the eject", "\033&l2XP1\033&l3X\fP2\033&l1X\fP3\f",
       {"1F0.1 1", "1F0.2 1", "1F0.3 1", "2F0.1 2", "3F0.1 3"}},
      {"no copies is no count", "\033&l2X\033&l0X\033&l-3XP1\f", {"1F0.1 1", "1F0.2 1"}},
      {"a reset returns to one copy", "\033&l2XP1\f\033E\033(0XP2\f", {"1F0.1 1", "1F0.2 1", "2F0.1 2"}},
      {"duplex, long edge", "\033&l1SP1\fP2\fP3\f", {"1F1.1 1", "1B1.1 2", "2F1.1 3"}},
      {"duplex, short edge", "\033&l2SP1\fP2\f", {"1F2.1 1", "1B2.1 2"}},
      {"copies of duplex sheets", "\033&l1S\033&l2XP1\fP2\fP3\f",
       {"1F1.1 1", "1B1.1 2", "1F1.2 1", "1B1.2 2", "2F1.1 3", "2F1.2 3"}},
      {"the front side: the back is skipped", "\033&l1SP1\033&a1GP2\f", {"1F1.1 1", "2F1.1 2"}},
      {"copies of a sheet whose back was skipped", "\033&l1S\033&l2XP1\033&a1GP2\f",
       {"1F1.1 1", "1F1.2 1", "2F1.1 2", "2F1.2 2"}},
      {"the back side after a front: its back", "\033&l1SP1\033&a2GP2\f", {"1F1.1 1", "1B1.1 2"}},
      {"the back side after a back: a front is skipped", "\033&l1SP1\fP2\f\033&a2GP3\f",
       {"1F1.1 1", "1B1.1 2", "2B1.1 3"}},
      {"the next side", "\033&l1SP1\033&a0GP2\f", {"1F1.1 1", "1B1.1 2"}},
      {"a side selected before anything is printed", "\033&l1S\033&a1G\033&a1GP1\f", {"1F1.1 1"}},
      {"a duplex command ejects and starts a sheet", "\033&l1SP1\fP2\033&l2SP3\f",
       {"1F1.1 1", "1B1.1 2", "2F2.1 3"}},
      {"simplex again", "\033&l1SP1\f\033&l0SP2\fP3\f", {"1F1.1 1", "2F0.1 2", "3F0.1 3"}},
      {"in simplex a side only ejects", "P1\033&a2GP2\033&a1GP3\f", {"1F0.1 1", "2F0.1 2", "3F0.1 3"}},
      {"a reset ends the sheet and duplex", "\033&l1SP1\f\033E\033(0XP2\fP3\f", {"1F1.1 1", "2F0.1 2", "3F0.1 3"}},
      {"another paper starts a sheet", "\033&l1SP1\f\033&l3AP2\f", {"1F1.1 1", "2F1.1 2"}},
      {"the commands alone print nothing", "\033&l1S\033&l4X\033&a2G\033&a0G\033&l2S", {}},
      {"values out of range are ignored", "\033&l3S\033&a3GP1\fP2\f", {"1F0.1 1", "2F0.1 2"}},
  };
  struct Sides : kopran::pcl::Device {
    const Interpreter* printer = nullptr;
    void BeginPage(const kopran::pcl::Paper&) override {
      const Interpreter::Side& s = printer->PageSide();
      pages.push_back(std::to_string(s.sheet) + (s.back ? "B" : "F") + std::to_string(s.duplex) + "." +
                      std::to_string(s.copy) + " ");
      glyphs = 0;
    }
    void Glyph(const kopran::pcl::BitmapRef&, int x, int, char32_t, double) override {
      pages.back() += std::to_string((x - 75) / 30);
      ++glyphs;
      EXPECT_EQ(glyphs, 1);
    }
    void EndPage() override {}
    std::vector<std::string> pages;
    int glyphs = 0;
  };
  const std::string download = Download(SyntheticFont(), 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string job;
    for (std::size_t i = 0; i < c.job.size(); ++i) {
      if (c.job[i] == 'P') {
        job += "\033&a" + std::string(1, c.job[++i]) + "CA";
      } else {
        job += c.job[i];
      }
    }
    Interpreter p;
    Sides sides;
    sides.printer = &p;
    p.SetDevice(&sides);
    const std::string stream = download + job;
    p.Feed(stream.data(), stream.size());
    p.EjectPartialPage();
    EXPECT_EQ(sides.pages, c.pages);
    EXPECT_EQ(p.PagesPrinted(), static_cast<int>(c.pages.size()));
  }
}

// A job with copies renders each page so many times, dot for dot and with
// its text, into the PDF and the PNG pages.
TEST(Render, CopiesArePagesOfThePdf) {
  const std::string dir = TempDir();
  Layout l;
  std::string job = Download(SyntheticFont(), 120) + "\033&l3X" + JobWriter(l).Job(Lines(60, {65, 66, 67}));
  Rendered r = Render(job, dir);
  ASSERT_EQ(r.pages, 6);  // two pages, three copies each
  EXPECT_EQ(PdfPages(r.pdf), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(r.images[i].ink, r.images[i / 3 * 3].ink);
    EXPECT_FALSE(r.images[i].BarRows().empty());
  }
  EXPECT_NE(r.images[0].ink, r.images[3].ink);
  const std::string text = Shell("pdftotext -f 2 -l 2 '" + r.pdf + "' - | head -1");
  EXPECT_EQ(text, "ABC\n");
  fs::remove_all(dir);
}

TEST(Render, SecondaryFontAfterShiftOutAndPrimaryAfterShiftIn) {
  const std::string dir = TempDir();
  // Font codes from both fonts, with each switch between them.
  const std::vector<int> codes = {65, 5, 31, 66, 133, 159, 0, 37, 165, 12, 26, 255};
  std::string job = Download(SyntheticFont(), 120) + JobWriter(Layout{}).Job(codes);
  // The codes reach the printer as 37 and 165 from the primary font but as
  // 37 (for 5) and 165 (for 133) from the secondary one.
  ASSERT_NE(job.find("A\x0E%?\x0F" "B\x0E\xA5\xBF "), std::string::npos);
  Rendered r = Render(job, dir);
  ASSERT_EQ(r.pages, 1);
  const Page& p = r.images[0];
  const int base = Baseline(8, 3);
  std::vector<int> xs = p.GlyphsOn(base);
  ASSERT_EQ(xs.size(), codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(xs[i], 75 + 30 * (10 + static_cast<int>(i)));
    EXPECT_EQ(p.CodeAt(xs[i], base), codes[i]) << "glyph " << i;
  }
  fs::remove_all(dir);
}

TEST(Render, BitsBeyondTheCharacterWidthPrintNothing) {
  const std::string dir = TempDir();
  std::string job = Download(SyntheticFont(), 120) + JobWriter(Layout{}).Job({65});
  Rendered r = Render(job, dir);
  ASSERT_EQ(r.pages, 1);
  const Page& p = r.images[0];
  const int base = Baseline(8, 3), x = 75 + 300;
  for (int c = 25; c < 30; ++c) EXPECT_FALSE(p.Ink(x + c, base - 42 + 45)) << c;
  EXPECT_FALSE(p.Ink(x + 24, base - 42 + 45));
  fs::remove_all(dir);
}

TEST(Render, PerforationSkipEjectsAPageLongerThanTheTextLength) {
  const std::string dir = TempDir();
  // 66 lines at 6 lines per inch: 60 lines of text from the top margin.
  std::string lines;
  for (int i = 0; i < 70; ++i) lines += "AB\r\n";
  std::string head = Download(SyntheticFont(), 120) + "\033&l8C\033&l66P";
  Rendered r = Render(head + lines + "\x0C", dir);
  ASSERT_EQ(r.pages, 2);
  std::vector<int> want;
  for (int i = 1; i <= 60; ++i) want.push_back(Baseline(8, i));
  EXPECT_EQ(r.images[0].BarRows(), want);
  want.resize(10);
  EXPECT_EQ(r.images[1].BarRows(), want);

  // Switched off, the lines run on to the foot of the sheet.
  const std::string dir2 = TempDir();
  Rendered off = Render(head + "\033&l0L" + lines + "\x0C", dir2);
  ASSERT_EQ(off.pages, 2);
  EXPECT_EQ(off.images[0].BarRows().size(), 63u);  // baselines down to 3300 dots
  EXPECT_EQ(off.images[1].BarRows().size(), 7u);
  fs::remove_all(dir);
  fs::remove_all(dir2);
}

TEST(Render, FormFeedEjectsEvenAnEmptyPageAndResetOnlyAPrintedOne) {
  const std::string dir = TempDir();
  Rendered r = Render(Download(SyntheticFont(), 120) + "\x0C\x0C" "A\033E\033E", dir);
  EXPECT_EQ(r.pages, 3);
  EXPECT_TRUE(r.images[0].BarRows().empty());
  EXPECT_EQ(r.images[2].BarRows().size(), 1u);
  fs::remove_all(dir);
}

TEST(Render, PermanentFontsServeTheNextJobOfTheRun) {
  const std::string dir = TempDir();
  std::string text;
  ASSERT_TRUE(kopran::Utf8ToViscii("Việt Nam\n", text));
  std::string reason;
  const std::string pdf1 = dir + "/job1.pdf", pdf2 = dir + "/job2.pdf", pdf3 = dir + "/job3.pdf";
  ASSERT_TRUE(kopran::VPrinterJobBegin(pdf1.c_str(), reason)) << reason;
  const std::string job1 = Download(SyntheticFont(), 120) + JobWriter(Layout{}).Job(JobWriter::Codes(text));
  for (std::size_t i = 0; i < job1.size(); i += 1000)
    kopran::VPrinterJobBytes(job1.data() + i, std::min<std::size_t>(1000, job1.size() - i));
  ASSERT_TRUE(kopran::VPrinterJobEnd(reason)) << reason;

  // The second job sends no download at all.
  ASSERT_TRUE(kopran::VPrinterJobBegin(pdf2.c_str(), reason)) << reason;
  const std::string job2 = JobWriter(Layout{}).Job(JobWriter::Codes(text + text));
  kopran::VPrinterJobBytes(job2.data(), job2.size());
  ASSERT_TRUE(kopran::VPrinterJobEnd(reason)) << reason;
  EXPECT_EQ(PdfPages(pdf2), 1);
  std::string t = Shell("pdftotext -layout '" + pdf2 + "' -");
  EXPECT_NE(t.find("Việt Nam\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Việt Nam\n", t.find("Việt Nam\n") + 1), std::string::npos) << t;
  // The dots too: job 2's first line is job 1's line, dot for dot.
  Page a = PdfPage(pdf1), b = PdfPage(pdf2);
  ASSERT_EQ(a.width, 2550);
  ASSERT_EQ(b.width, 2550);
  const int base = Baseline(8, 3);
  const auto from = static_cast<std::size_t>(base - 42) * a.width, to = from + 50u * a.width;
  EXPECT_TRUE(std::equal(a.ink.begin() + from, a.ink.begin() + to, b.ink.begin() + from));
  EXPECT_GT(std::count(a.ink.begin() + from, a.ink.begin() + to, 1), 8 * 25);  // the bars

  // A reset keeps the permanent fonts; deleting all of them loses them.
  ASSERT_TRUE(kopran::VPrinterJobBegin(pdf3.c_str(), reason)) << reason;
  const std::string job3 = "\033E" + JobWriter(Layout{}).Job(JobWriter::Codes(text)) + "\033*c0F" +
                           JobWriter(Layout{}).Job(JobWriter::Codes(text));
  kopran::VPrinterJobBytes(job3.data(), job3.size());
  ASSERT_TRUE(kopran::VPrinterJobEnd(reason)) << reason;
  EXPECT_EQ(PdfPages(pdf3), 2);
  std::string t3 = Shell("pdftotext -layout '" + pdf3 + "' -");
  // After the reset the fonts are still there, but no longer designated.
  EXPECT_EQ(t3.find("Việt"), std::string::npos) << t3;
  fs::remove_all(dir);
}

TEST(Render, PdfTextIsTheUnicodeOfTheVisciiText) {
  const std::string dir = TempDir();
  // Every VISCII letter, control-range ones included, and the ASCII marks.
  std::string text, utf8;
  std::vector<std::string> lines;
  std::string line;
  for (int b = 0; b < 256; ++b) {
    char32_t u = kopran::VisciiToUnicode[b];
    if (u < 0x21 || u == 0x7F) continue;
    line += static_cast<char>(b);
    if (line.size() == 32) {
      lines.push_back(line);
      line.clear();
    }
  }
  lines.push_back(line);
  for (const std::string& l : lines) {
    text += l + "\n";
    utf8 += kopran::VisciiToUtf8(l.c_str()) + "\n";
  }
  std::string words;
  ASSERT_TRUE(kopran::Utf8ToViscii("Tiếng Việt có dấu", words));
  text += words + "\n";
  utf8 += "Tiếng Việt có dấu\n";
  Layout l;
  l.paging = false;
  Rendered r = Render(Download(SyntheticFont(), 100) + JobWriter(l).Job(JobWriter::Codes(text)), dir);
  ASSERT_EQ(r.pages, 1);
  std::string got = Shell("pdftotext -layout '" + r.pdf + "' -");
  // Lines as printed, without the left offset and the trailing page break.
  std::string trimmed;
  std::istringstream in(got);
  for (std::string s; std::getline(in, s);) {
    auto a = s.find_first_not_of(" \f");
    if (a == std::string::npos) continue;
    trimmed += s.substr(a) + "\n";
  }
  EXPECT_EQ(trimmed, utf8);
  fs::remove_all(dir);
}

TEST(Render, GlyphRastersAreStoredOnceInThePdf) {
  const std::string dir = TempDir(), dir2 = TempDir();
  std::vector<int> page;
  for (int i = 0; i < 54; ++i) {  // one line short of a full page
    for (int k = 0; k < 60; ++k) page.push_back(33 + (i * 7 + k) % 94);
    page.push_back(10);
  }
  std::vector<int> ten;
  for (int i = 0; i < 10; ++i) ten.insert(ten.end(), page.begin(), page.end());
  const std::string font = Download(SyntheticFont(), 120);
  Rendered one = Render(font + JobWriter(Layout{}).Job(page), dir);
  Rendered many = Render(font + JobWriter(Layout{}).Job(ten), dir2);
  ASSERT_EQ(one.pages, 1);
  ASSERT_EQ(many.pages, 10);
  const double first = static_cast<double>(ReadFile(one.pdf).size());
  const double more = (ReadFile(many.pdf).size() - first) / 9;
  // A further page of 3,240 characters costs its text, not its glyphs.
  EXPECT_LT(more, first / 3) << first << " " << more;
  EXPECT_LT(more, 20000);
  fs::remove_all(dir);
  fs::remove_all(dir2);
}

TEST(Render, PngPagesAreOneBitImagesWithTheDotsOfThePdf) {
  const std::string dir = TempDir();
  // Glyphs at every dot offset within a byte, and past the paper's edges.
  Layout l;
  l.left = 0;
  std::vector<int> text = Lines(3, {65, 5, 133, 200, 66});
  std::string job = Download(SyntheticFont(), 101) + JobWriter(l).Job(text);
  job.insert(job.size() - 1, "\033*p-10x-20YA\033*p2540x3290YB\033*p1201x1500YC");
  Rendered r = Render(job, dir);
  ASSERT_EQ(r.pages, 1);
  const std::string png = ReadFile(PngDevice::PageFile(dir, 1));
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[24], 1) << "bits per pixel";
  EXPECT_EQ(png[25], 0) << "grey";
  const Page pdf = PdfPage(r.pdf);
  ASSERT_EQ(pdf.width, r.images[0].width);
  ASSERT_EQ(pdf.height, r.images[0].height);
  EXPECT_GT(std::count(pdf.ink.begin(), pdf.ink.end(), 1), 500);
  EXPECT_TRUE(pdf.ink == r.images[0].ink);
  fs::remove_all(dir);
}

// A stream object's data, inflated; empty when there is none.
std::string StreamAt(const std::string& pdf, std::size_t at, std::string* dict) {
  const auto start = pdf.find("<<", at), data = pdf.find(">>stream\n", at);
  if (start == std::string::npos || data == std::string::npos) return "";
  *dict = pdf.substr(start, data + 2 - start);
  const auto length = dict->find("/Length ");
  if (length == std::string::npos) return "";
  const std::size_t n = std::stoul(dict->substr(length + 8));
  std::string packed = pdf.substr(data + 9, n);
  if (dict->find("/FlateDecode") == std::string::npos) return packed;
  std::string out(1 << 16, '\0');
  for (;;) {
    uLongf size = out.size();
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                              reinterpret_cast<const Bytef*>(packed.data()), packed.size());
    if (rc == Z_BUF_ERROR) {
      out.resize(out.size() * 2);
      continue;
    }
    if (rc != Z_OK) return "";
    out.resize(size);
    return out;
  }
}

// A number that follows `key` in a dictionary; -1 without one.
long DictNumber(const std::string& dict, const std::string& key) {
  const auto at = dict.find(key);
  return at == std::string::npos ? -1 : std::atol(dict.c_str() + at + key.size());
}

// The cross-reference stream points at every object, either where it begins
// or at its place in an object stream, and poppler reads the file without a
// complaint; a job that printed nothing is one blank page.
TEST(Render, PdfFilesAreWellFormed) {
  const std::string dir = TempDir();
  struct Case {
    const char* name;
    std::string stream;
    int pages;
  };
  // 250 pages: more objects than one object stream holds.
  const Case cases[] = {
      {"nothing printed", "", 1},
      {"three pages", Download(SyntheticFont(), 120) + JobWriter(Layout{}).Job(Lines(120, {65, 200, 5, 32, 66})), 3},
      {"250 pages", Download(SyntheticFont(), 120) + std::string(250, '\f'), 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rendered r;
    r.pdf = dir + "/out.pdf";
    {
      Interpreter p(&kopran::VPrinterCharText);
      PdfDevice device(r.pdf);
      p.SetDevice(&device);
      p.Feed(c.stream.data(), c.stream.size());
      p.EjectPartialPage();
      p.SetDevice(nullptr);
      ASSERT_TRUE(device.Finish());
    }
    const std::string pdf = ReadFile(r.pdf);
    const auto start = pdf.rfind("startxref\n");
    ASSERT_NE(start, std::string::npos);
    const std::size_t xref = std::stoul(pdf.substr(start + 10));
    std::string dict;
    const std::string rows = StreamAt(pdf, xref, &dict);
    ASSERT_NE(dict.find("/Type/XRef"), std::string::npos) << dict;
    const long count = DictNumber(dict, "/Size");
    const long field = DictNumber(dict, "/W[1 ");
    ASSERT_GT(count, 4);
    ASSERT_GT(field, 0);
    const std::size_t columns = 3 + static_cast<std::size_t>(field);
    ASSERT_EQ(DictNumber(dict, "/Columns "), static_cast<long>(columns));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count) * (columns + 1));
    // Undo the Up predictor: each row a difference from the one above.
    std::vector<unsigned char> row(columns, 0);
    std::vector<std::vector<unsigned char>> table;
    for (long i = 0; i < count; ++i) {
      ASSERT_EQ(rows[i * (columns + 1)], 2) << i;
      for (std::size_t k = 0; k < columns; ++k) row[k] += static_cast<unsigned char>(rows[i * (columns + 1) + 1 + k]);
      table.push_back(row);
    }
    auto number = [&](const std::vector<unsigned char>& e) {
      std::uint64_t v = 0;
      for (long k = 0; k < field; ++k) v = v << 8 | e[1 + k];
      return v;
    };
    EXPECT_EQ(table[0][0], 0) << "the free head of the list";
    int packed = 0;
    for (long i = 1; i < count; ++i) {
      const auto& e = table[i];
      const std::uint64_t v = number(e);
      const unsigned place = e[columns - 2] << 8 | e[columns - 1];
      if (e[0] == 1) {
        EXPECT_EQ(place, 0u) << i;
        EXPECT_EQ(pdf.compare(v, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0) << "object " << i;
        continue;
      }
      ASSERT_EQ(e[0], 2) << i;
      ++packed;
      // The object stream, itself at an offset, lists the object at its place.
      ASSERT_LT(v, static_cast<std::uint64_t>(count)) << i;
      ASSERT_EQ(table[v][0], 1) << i;
      std::string stream_dict;
      std::istringstream objects(StreamAt(pdf, number(table[v]), &stream_dict));
      ASSERT_NE(stream_dict.find("/Type/ObjStm"), std::string::npos) << i;
      ASSERT_LT(static_cast<long>(place), DictNumber(stream_dict, "/N ")) << i;
      long object = -1, offset = -1;
      for (unsigned k = 0; k <= place; ++k) objects >> object >> offset;
      EXPECT_EQ(object, i);
    }
    EXPECT_GE(packed, c.pages + 4) << "the pages, the catalog, the page tree, its resources, the information";
    int rc = -1;
    EXPECT_EQ(Shell("pdfinfo '" + r.pdf + "' 2>&1 >/dev/null", &rc), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(PdfPages(r.pdf), c.pages);
  }
  // Each page has its paper's size, Letter or not.
  Rendered r = Render("\033E\033&l3AX\f\033&l2AY\f\033&l26AZ\f\033&l1AW\f", dir);
  EXPECT_EQ(Shell("pdfinfo -f 1 -l 4 '" + r.pdf + "' | grep '^Page .* size:' | tr -s ' '"),
            "Page 1 size: 612 x 1008 pts\nPage 2 size: 612 x 792 pts (letter)\n"
            "Page 3 size: 595.2 x 841.68 pts (A4)\nPage 4 size: 522 x 756 pts\n");
  fs::remove_all(dir);
}

// Every paper of the table, chosen by its PCL code: the page has its sheet
// in dots, and the PDF its size in points.
TEST(Render, EachPaperOfTheTable) {
  const std::string dir = TempDir();
  for (const kopran::Paper& paper : kopran::kPapers) {
    SCOPED_TRACE(paper.name);
    Rendered r = Render("\033E\033&l" + std::to_string(paper.pcl_code) + "AX\f", dir);
    ASSERT_EQ(r.pages, 1);
    ASSERT_EQ(r.images.size(), 1u);
    EXPECT_EQ(r.images[0].width, paper.width);
    EXPECT_EQ(r.images[0].height, paper.height);
    char size[64];
    std::snprintf(size, sizeof size, "Page size: %g x %g pts", paper.width * 0.24, paper.height * 0.24);
    EXPECT_NE(Shell("pdfinfo '" + r.pdf + "' | tr -s ' '").find(size), std::string::npos);
  }
  fs::remove_all(dir);
}

TEST(Render, StreamInChunksOfAnySizeRendersTheSame) {
  const std::string job = Download(SyntheticFont(), 120) +
                          JobWriter(Layout{}).Job(Lines(60, {65, 5, 133, 200, 32, 66}));
  const std::string whole = TempDir(), bytes = TempDir(), odd = TempDir();
  Rendered a = Render(job, whole);
  Rendered b = Render(job, bytes, nullptr, 1);
  Rendered c = Render(job, odd, nullptr, 217);
  ASSERT_EQ(a.pages, 2);
  ASSERT_EQ(b.pages, 2);
  ASSERT_EQ(c.pages, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a.images[i].ink, b.images[i].ink);
    EXPECT_EQ(a.images[i].ink, c.images[i].ink);
  }
  fs::remove_all(whole);
  fs::remove_all(bytes);
  fs::remove_all(odd);
}

TEST(Render, UnknownSequencesAndTheirDataAreSkipped) {
  const std::string dir = TempDir();
  // Raster data and a pattern carrying an escape, a form feed and a reset
  // in their binary blocks; a chained sequence; two-character escapes; a
  // symbol set and a sequence with a decimal value.
  std::string job = Download(SyntheticFont(), 120) + "\033&l8C\033&l66P" +
                    "\033*b6W\033E\x0C\x0C\x1b\x45" + "\033*c2g3W\x0C\033E" +
                    "\033(8U\033(s0p12.5h10v0s0b3T\033=\0339\033&a0L" + "AB\r\n\x0C";
  Rendered r = Render(job, dir);
  ASSERT_EQ(r.pages, 1);
  EXPECT_EQ(r.images[0].GlyphsOn(Baseline(8, 1)), (std::vector<int>{75, 105}));
  fs::remove_all(dir);
}

// ------------------------------------------------------------------
// Font memory.

std::string Descriptor(int id) {
  std::string d(26, '\0');
  d[1] = 26;
  d[3] = 1;
  d[17] = 120;
  return "\033*c" + std::to_string(id) + "D\033)s26W" + d;
}

std::string Char(int code, int cls, const std::string& data, int width = 25, int height = 50) {
  std::string desc = {4, 0, 14, static_cast<char>(cls), 0, 0, 0, 0, 0, 42, 0, 0, 0, 0, 0, 120};
  desc[10] = static_cast<char>(width >> 8), desc[11] = static_cast<char>(width & 0xFF);
  desc[12] = static_cast<char>(height >> 8), desc[13] = static_cast<char>(height & 0xFF);
  std::string block = desc + data;
  return "\033*c" + std::to_string(code) + "E\033(s" + std::to_string(block.size()) + "W" + block;
}

TEST(RenderFonts, FontControlCommands) {
  struct Case {
    const char* name;
    std::string commands;
    bool font5, font6, perm5, perm6;
    std::size_t chars5;
  };
  const std::string two = Descriptor(5) + Char(65, 1, std::string(200, '\x55')) + Char(66, 1, "") +
                          "\033*c5F" + Descriptor(6) + Char(65, 1, "");
  const Case cases[] = {
      {"as downloaded", "", true, true, true, false, 2},
      {"0 deletes all", "\033*c0F", false, false, false, false, 0},
      {"1 deletes temporary", "\033*c1F", true, false, true, false, 2},
      {"reset deletes temporary", "\033E", true, false, true, false, 2},
      {"2 deletes the current ID", "\033*c5d2F", false, true, false, false, 0},
      {"3 deletes the current character", "\033*c5d66e3F", true, true, true, false, 1},
      {"4 makes temporary", "\033*c5d4F\033E", false, false, false, false, 0},
      {"5 makes permanent", "\033*c6d5F\033E", true, true, true, true, 2},
      {"6 copies the active font", "\033(5X\033*c6d6F", true, true, true, false, 2},
  };
  for (const Case& c : cases) {
    Interpreter p;
    p.Feed(two.data(), two.size());
    p.Feed(c.commands.data(), c.commands.size());
    EXPECT_EQ(p.HasFont(5), c.font5) << c.name;
    EXPECT_EQ(p.HasFont(6), c.font6) << c.name;
    EXPECT_EQ(p.FontPermanent(5), c.perm5) << c.name;
    EXPECT_EQ(p.FontPermanent(6), c.perm6) << c.name;
    EXPECT_EQ(p.FontCharCount(5), c.chars5) << c.name;
  }
  // The copy holds the glyphs of font 5.
  Interpreter p;
  const std::string copy = two + "\033(5X\033*c6d6F";
  p.Feed(copy.data(), copy.size());
  EXPECT_EQ(p.FontCharCount(6), 2u);
  ASSERT_TRUE(p.FontChar(6, 65));
  EXPECT_EQ(p.FontChar(6, 65)->rows, p.FontChar(5, 65)->rows);
}

TEST(RenderFonts, CompressedAndContinuedCharactersMatchPlainOnes) {
  // A 20-dot wide, 6-row character.
  std::vector<std::string> rows = {"....................", "..######..######....",
                                   "..######..######....", "####################",
                                   "#..................#", "...................."};
  std::string plain;
  for (const std::string& r : rows) {
    unsigned char b[3] = {0, 0, 0};
    for (int x = 0; x < 20; ++x)
      if (r[x] == '#') b[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    plain.append(reinterpret_cast<char*>(b), 3);
  }
  // Runs: repeat count, then white, black, white ... adding up to 20.
  const std::string runs = std::string("\x00\x14", 2) + std::string("\x01\x02\x06\x02\x06\x04", 6) +
                           std::string("\x00\x00\x14", 3) + std::string("\x00\x00\x01\x12\x01", 5) +
                           std::string("\x00\x14", 2);
  Interpreter p;
  std::string s = Descriptor(1) + Char(40, 1, plain, 20, 6) + Char(41, 2, runs, 20, 6) +
                  Char(42, 1, plain.substr(0, 7), 20, 6);
  // The rest of character 42 in a continuation block.
  std::string cont = std::string("\x04\x01", 2) + plain.substr(7);
  s += "\033(s" + std::to_string(cont.size()) + "W" + cont;
  p.Feed(s.data(), s.size());
  ASSERT_TRUE(p.FontChar(1, 40) && p.FontChar(1, 41) && p.FontChar(1, 42));
  EXPECT_EQ(p.FontChar(1, 40)->rows, std::vector<std::uint8_t>(plain.begin(), plain.end()));
  EXPECT_EQ(p.FontChar(1, 41)->rows, p.FontChar(1, 40)->rows);
  EXPECT_EQ(p.FontChar(1, 42)->rows, p.FontChar(1, 40)->rows);
  // A short character keeps blank rows for the data that never came.
  Interpreter q;
  std::string shortc = Descriptor(1) + Char(40, 1, plain.substr(0, 9), 20, 6);
  q.Feed(shortc.data(), shortc.size());
  ASSERT_TRUE(q.FontChar(1, 40));
  std::vector<std::uint8_t> want(plain.begin(), plain.begin() + 9);
  want.resize(18, 0);
  EXPECT_EQ(q.FontChar(1, 40)->rows, want);
}

// The pixels of page 1 of a PDF rendered by poppler in grey at dpi, as a
// screen viewer draws it (anti-aliased), that show any ink at all; counted
// in the upper and the lower half of the page.
std::pair<int, int> TintedPixels(const std::string& pdf, int dpi) {
  std::istringstream in(Shell("pdftoppm -gray -r " + std::to_string(dpi) + " -f 1 -l 1 '" + pdf + "'"));
  std::string magic;
  int width = 0, height = 0, depth = 0;
  in >> magic >> width >> height >> depth;
  in.get();
  if (magic != "P5" || depth != 255) return {-1, -1};
  std::string data(static_cast<std::size_t>(width) * height, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  int upper = 0, lower = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (static_cast<unsigned char>(data[static_cast<std::size_t>(y) * width + x]) < 250)
        ++(y < height / 2 ? upper : lower);
  return {upper, lower};
}

// At the resolutions of a screen a glyph shows only its own dots: a glyph of
// a single dot printed alone in the upper half of the page, a solid one of
// the same font far below. Drawn from an image shared with its neighbours,
// the single dot came out with a tint of the solid glyph's rows about it.
TEST(RenderFonts, AGlyphShowsNoDotsOfItsNeighboursAtScreenResolutions) {
  const std::string dir = TempDir();
  // One dot on the glyph's first row and one on its last, so that its image
  // is the cell's full height, with a solid glyph of the same font after it.
  std::string dot(200, '\0');
  dot[0 * 4 + 1] = '\x10';
  dot[49 * 4 + 1] = '\x10';
  std::string job = "\033E" + Descriptor(7) + Char(65, 1, std::string(200, '\xFF')) + Char(66, 1, dot) +
                    "\033(7X" + "B";
  for (int line = 0; line < 40; ++line) job += "\r\n";
  job += "AAAA\r\n\f";
  Rendered r = Render(job, dir);
  ASSERT_EQ(r.pages, 1);
  for (int dpi : {25, 36, 50, 72, 100, 150}) {
    SCOPED_TRACE(dpi);
    const auto [upper, lower] = TintedPixels(r.pdf, dpi);
    EXPECT_GT(lower, 0) << "the solid glyphs";
    // Each dot tints one pixel, or two where it falls on a pixel's edge.
    EXPECT_LE(upper, 4) << "the two dots, and nothing of the solid glyph";
  }
  fs::remove_all(dir);
}

// Nor along the edges of its own box: a glyph of two dots at opposite
// corners of its box printed alone in the upper half of the page, solid
// ones of the same font far below, one shown before it and one after, so
// that they are its neighbours wherever the font keeps its glyphs. Drawn
// from an image shared with them and clipped to its box, the glyph came out
// with a tint of their rows along the top or bottom of the box where too
// few blank rows parted them.
TEST(RenderFonts, AGlyphShowsNoRowsOfItsNeighboursAlongTheEdgesOfItsBox) {
  const std::string dir = TempDir();
  std::string dots(200, '\0');
  dots[0 * 4 + 0] = '\x80';   // row 0, column 0
  dots[49 * 4 + 3] = '\x80';  // row 49, column 24
  const std::string solid(200, '\xFF');
  const std::string job = "\033E" + Descriptor(7) + Char(65, 1, solid) + Char(66, 1, dots) + Char(67, 1, solid) +
                          "\033(7X" + "\033*p300x2400YA" + "\033*p300x317YB" + "\033*p300x2600YC\f";
  Rendered r = Render(job, dir);
  ASSERT_EQ(r.pages, 1);
  for (int dpi : {25, 30, 36, 43, 50, 60, 72, 86, 100, 120, 150}) {
    SCOPED_TRACE(dpi);
    const auto [upper, lower] = TintedPixels(r.pdf, dpi);
    EXPECT_GT(lower, 0) << "the solid glyphs";
    // Each dot tints up to two pixels, or four where it falls on a corner.
    EXPECT_LE(upper, 8) << "the two dots, and nothing of the solid glyphs";
  }
  fs::remove_all(dir);
}

// ------------------------------------------------------------------
// Damaged streams.

class CountingDevice : public kopran::pcl::Device {
 public:
  void BeginPage(const kopran::pcl::Paper&) override { ++begun; }
  void Glyph(const kopran::pcl::BitmapRef& g, int, int, char32_t, double) override {
    ink += g->rows.size();
  }
  void EndPage() override { ++ended; }
  int begun = 0, ended = 0;
  std::size_t ink = 0;
};

TEST(RenderDamage, TruncatedStreamsAndGarbageDoNotHurtThePrinter) {
  const std::string job = Download(SyntheticFont(), 120) + JobWriter(Layout{}).Job(Lines(3, {65, 5, 200}));
  // Every cut of the stream, in steps through the download and the text.
  for (std::size_t cut = 0; cut < job.size(); cut += (cut < 400 ? 1 : 61)) {
    CountingDevice d;
    Interpreter p(&kopran::VPrinterCharText);
    p.SetDevice(&d);
    p.Feed(job.data(), cut);
    p.EjectPartialPage();
    EXPECT_EQ(d.begun, d.ended) << cut;
    EXPECT_LE(d.ended, 1) << cut;
  }
  // Seeded garbage, with escapes and form feeds thick in it, then a reset
  // and a good job: the job's page prints as it should.
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
  const char hot[] = "\033\033*c()s&lW0123456789.-+EFDXw\x0E\x0F\x0C";
  std::string garbage;
  for (int i = 0; i < 200000; ++i) {
    unsigned v = next();
    garbage += v < 96 ? hot[v % (sizeof hot - 1)] : static_cast<char>(next());
  }
  const std::string dir = TempDir();
  Interpreter printer(&kopran::VPrinterCharText);
  CountingDevice counted;
  printer.SetDevice(&counted);
  printer.Feed(garbage.data(), garbage.size());
  EXPECT_GT(counted.ended, 0);
  EXPECT_EQ(printer.PagesPrinted(), counted.ended);
  // Zero bytes fill any data block the garbage left open.
  Rendered r = Render(std::string(32767, '\0') + "\033*c0F" + job, dir, &printer);
  ASSERT_GE(r.pages, 1);
  const Page& last = r.images.back();
  const int base = Baseline(8, 3);
  std::vector<int> xs = last.GlyphsOn(base);
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(last.CodeAt(xs[1], base), 5);
  EXPECT_EQ(last.CodeAt(xs[2], base), 200);
  fs::remove_all(dir);

  // Sequences that end the stream in the middle, or promise more than
  // they bring.
  const char* tails[] = {"\033", "\033*", "\033*c", "\033*c12", "\033(s216W\x04\x00",
                         "\033)s26W\x00\x1a", "\033*c99999999999999999999E", "\033&l-5C\033&l0P",
                         "\033*c1d0e\033(s32767W"};
  for (const char* t : tails) {
    Interpreter p;
    std::string s = Descriptor(1) + t;
    p.Feed(s.data(), s.size());
    p.EjectPartialPage();
    EXPECT_TRUE(p.HasFont(1)) << t;
  }
}

// ------------------------------------------------------------------
// The program's own print jobs with its default fonts.

std::string BuildDir() { return KOPRAN2_BUILD_DIR; }

TEST(RenderProgram, TestPagePrintedByTheProgramReadsBackAsItsText) {
  const std::string fonts = BuildDir() + "/fonts";
  if (!fs::exists(fonts + "/Courier.kpf")) GTEST_SKIP() << "default fonts not built in " << fonts;
  const std::string dir = TempDir();
  const std::string src = KOPRAN2_SOURCE_DIR;
  fs::copy_file(src + "/examples/testpage.txt", dir + "/testpage.txt");
  // Its lines as they are: cut, not wrapped (the text is as wide as the
  // page's lines).
  std::ofstream(dir + "/KOPRAN.PAR") << "0 1 10 0 1 9999 1 3 57 0 39 0 none";
  // Through the virtual printer, and as a capture rendered by the tool.
  int rc = -1;
  std::string cmd = "cd '" + dir + "' && KOPRAN2_FONTS='" + fonts + "' KOPRAN2_PRINTER=pdf:direct.pdf '" +
                    KOPRAN2_BINARY + "' --print testpage.txt 2>&1";
  std::string out = Shell(cmd, &rc);
  ASSERT_EQ(rc, 0) << out;
  cmd = "cd '" + dir + "' && KOPRAN2_FONTS='" + fonts + "' KOPRAN2_PRINTER=file:capture.pcl '" +
        KOPRAN2_BINARY + "' --print testpage.txt 2>&1 && '" + BuildDir() +
        "/kopran2-render' --png png capture.pcl rendered.pdf 2>&1";
  out = Shell(cmd, &rc);
  ASSERT_EQ(rc, 0) << out;

  // pdftotext's lines, without the left offset, against the UTF-8 text.
  auto lines_of = [](const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string s; std::getline(in, s);) {
      auto a = s.find_first_not_of(" \f\t");
      if (a == std::string::npos) continue;
      auto b = s.find_last_not_of(" ");
      v.push_back(s.substr(a, b - a + 1));
    }
    return v;
  };
  std::vector<std::string> want = lines_of(ReadFile(src + "/examples/testpage.utf8.txt"));
  for (const char* pdf : {"direct.pdf", "rendered.pdf"}) {
    std::vector<std::string> got = lines_of(Shell("pdftotext -layout '" + dir + "/" + pdf + "' -"));
    ASSERT_FALSE(got.empty()) << pdf;
    ASSERT_EQ(got.size(), want.size()) << pdf;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (want[i].size() > 100) {
        // Longer than the paper is wide: cut at the paper's edge.
        EXPECT_GT(got[i].size(), 60u);
        EXPECT_EQ(want[i].compare(0, got[i].size(), got[i]), 0) << pdf << " line " << i;
        continue;
      }
      // Tabs print as eight blanks, and pdftotext sets its own spacing:
      // compare with runs of blanks squeezed.
      auto squeeze = [](std::string s) {
        std::string o;
        for (char c : s)
          if (!(c == ' ' && !o.empty() && o.back() == ' ')) o += (c == '\t' ? ' ' : c);
        return o;
      };
      EXPECT_EQ(squeeze(got[i]), squeeze(want[i])) << pdf << " line " << i;
    }
  }
  // The first text line at line 3, ten columns of the pitch in the font
  // descriptor in, on Letter.
  const std::string capture = ReadFile(dir + "/capture.pcl");
  ASSERT_GT(capture.size(), 18u + 26u);
  ASSERT_EQ(capture.substr(0, 18), "\033E\033*c0F\033*c0D\033)s26W");
  const int column = static_cast<unsigned char>(capture[18 + 17]) / 4;
  Page p = LoadPng(dir + "/png/page-001.png");
  EXPECT_EQ(p.width, 2550);
  EXPECT_EQ(p.height, 3300);
  int top = -1, left = p.width;
  for (int y = 0; y < p.height && top < 0; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.Ink(x, y)) {
        top = y;
        break;
      }
  for (int y = Baseline(8, 3) - 42; y < Baseline(8, 3) + 8; ++y)
    for (int x = 0; x < left; ++x)
      if (p.Ink(x, y)) left = x;
  EXPECT_GE(top, Baseline(8, 3) - 42);
  EXPECT_LT(top, Baseline(8, 3));
  EXPECT_GE(left, 75 + 10 * column);
  EXPECT_LT(left, 75 + 11 * column);
  fs::remove_all(dir);
}

}  // namespace
