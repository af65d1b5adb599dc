// The print route of characters beyond VISCII, for its tests: a glyph
// source that draws each character as a pattern of its own, texts in the
// program's four-byte form, a print job handed the source, the printer
// stream's soft-font commands, and the glyphs that the PCL interpreter
// places on its pages.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "glyph/source.h"
#include "output/printjob.h"
#include "printer/extra_fonts.h"
#include "text/extended.h"
#include "text/viscii.h"
#include "vprinter/pcl.h"
#include "vprinter/vprinter.h"

namespace kopran::test {

// Covers every character from U+0100 on and draws all those but the ones in
// `undrawable` (which it covers, and then fails to draw), each in rows of
// dots that no other character's share (its code point and the row mixed),
// a cell wide or two as ExtendedWidth says; counts what it draws.
class PatternGlyphs : public glyph::GlyphSource {
 public:
  Coverage Covers(char32_t c) const override { return c >= 0x100 ? Coverage::kOtherFace : Coverage::kNone; }
  bool Draw(char32_t c, glyph::CellGlyph& out) const override {
    ++draws;
    ++drawn[c];
    if (Covers(c) == Coverage::kNone || undrawable.count(c)) return false;
    out = Pattern(c);
    return true;
  }
  static glyph::CellGlyph Pattern(char32_t c) {
    glyph::CellGlyph g;
    g.cells = ExtendedWidth(c) == 2 ? 2 : 1;
    g.width = glyph::kCellWidth * g.cells;
    g.height = glyph::kCellHeight;
    const int stride = (g.width + 7) / 8;
    g.rows.assign(static_cast<std::size_t>(stride) * g.height, 0);
    std::uint64_t h = (static_cast<std::uint64_t>(c) + 1) * 0x9E3779B97F4A7C15ull;
    for (int y = 0; y < g.height; ++y) {
      for (int i = 0; i < stride; ++i) {
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        g.rows[static_cast<std::size_t>(y * stride + i)] = static_cast<std::uint8_t>(h >> 56);
      }
      // The dots past the width are no part of the glyph.
      if (g.width % 8) g.rows[static_cast<std::size_t>(y * stride + stride - 1)] &= 0xFF << (8 - g.width % 8);
    }
    return g;
  }
  std::set<char32_t> undrawable;
  mutable std::atomic<int> draws{0};
  mutable std::map<char32_t, int> drawn;  // the job's thread alone draws
};

// c in the program's internal text.
inline std::string Form(char32_t c) {
  unsigned char b[kExtendedSize];
  PutExtended(c, b);
  return std::string(reinterpret_cast<const char*>(b), kExtendedSize);
}

// A print job of settings over the text file it names (read as VISCII: the
// file holds the internal text itself), with glyphs as its source, to a
// session of its own (nothing downloaded); its printer stream.
inline std::string PrintWith(const JobSettings& settings, const glyph::GlyphSource* glyphs, int workers = 0) {
  std::string printed;
  PrintSession session(MemoryDestination(printed));
  session.ahead_workers = workers;
  JobEvents events;
  JobSummary summary;
  PrintJob job(settings, JobParts{session.font, session.channel, session.text, events, workers, glyphs});
  EXPECT_EQ(job.Run(summary), PrintDone);
  return printed;
}

// A soft-font command of a printer stream: ESC * c # D, ESC * c # E,
// ESC * c # F, a header (ESC ) s # W) or a glyph (ESC ( s # W) with its
// data, and where it lies in the stream.
struct FontCommand {
  char what;  // 'D', 'E', 'F', 'H' (a header), 'G' (a glyph)
  int value;
  std::size_t at;
  std::string data;
};

// The soft-font commands of a stream of this program's, in order: its
// commands are whole and its data blocks follow ESC ( s # W and ESC ) s # W.
inline std::vector<FontCommand> FontCommands(const std::string& s) {
  std::vector<FontCommand> out;
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] != '\033') continue;
    const std::string head = s.substr(i + 1, 2);
    if (head != "*c" && head != ")s" && head != "(s") continue;
    std::size_t j = i + 3;
    int v = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') v = v * 10 + (s[j++] - '0');
    if (j >= s.size()) break;
    const char t = s[j];
    if (head == "*c" && (t == 'D' || t == 'E' || t == 'F')) {
      out.push_back({t, v, i, {}});
    } else if (t == 'W') {
      out.push_back({head == ")s" ? 'H' : 'G', v, i, s.substr(j + 1, static_cast<std::size_t>(v))});
      j += static_cast<std::size_t>(v);
    }
    i = j;
  }
  return out;
}

// Each downloaded glyph of the extra fonts: its font, its code and where
// its download lies; and each header, by font.
struct ExtraDownloads {
  std::vector<std::pair<int, int>> glyphs;  // font, code
  std::vector<std::size_t> glyph_at;
  std::map<int, std::vector<std::size_t>> headers;  // where each font's header was sent
  std::vector<std::size_t> deletes;                 // ESC * c 1 F
};
inline ExtraDownloads ExtraDownloadsOf(const std::string& stream) {
  ExtraDownloads d;
  int font = 0, code = 0;
  for (const FontCommand& c : FontCommands(stream)) {
    if (c.what == 'D') font = c.value;
    if (c.what == 'E') code = c.value;
    if (c.what == 'F' && c.value == 1) d.deletes.push_back(c.at);
    if (font < kExtraFontBase) continue;
    if (c.what == 'H') d.headers[font].push_back(c.at);
    if (c.what == 'G') {
      d.glyphs.push_back({font, code});
      d.glyph_at.push_back(c.at);
    }
  }
  return d;
}

// A glyph placed on a page: its dots, where, and the character it stands for.
struct PlacedGlyph {
  pcl::BitmapRef bitmap;
  int x, y;
  char32_t text;
  int page;
};

// Records what the interpreter places, and its soft fonts' memory at each
// page end.
class PlacingDevice : public pcl::Device {
 public:
  void BeginPage(const Paper&) override { ++page; }
  void Glyph(const pcl::BitmapRef& g, int x, int y, char32_t text, double) override {
    placed.push_back({g, x, y, text, page});
  }
  void EndPage() override {
    if (printer) memory.push_back(printer->FontMemory());
  }
  const pcl::Interpreter* printer = nullptr;
  int page = 0;
  std::vector<PlacedGlyph> placed;
  std::vector<std::size_t> memory;
};

// The stream through the virtual printer's interpreter.
inline PlacingDevice Placed(const std::string& stream) {
  PlacingDevice device;
  pcl::Interpreter printer(&VPrinterCharText);
  device.printer = &printer;
  printer.SetDevice(&device);
  printer.Feed(stream.data(), stream.size());
  printer.EjectPartialPage();
  printer.SetDevice(nullptr);
  device.printer = nullptr;
  return device;
}

// The characters beyond VISCII among glyphs placed (those VISCII lacks).
inline bool BeyondViscii(char32_t c) {
  if (c == 0) return false;
  for (int b = 0; b < 256; ++b)
    if (VisciiToUnicode[b] == c) return false;
  return true;
}

// Whether a placed glyph shows c's pattern (a raster of the font's cells).
inline bool ShowsPattern(const pcl::Bitmap& b, char32_t c) {
  const glyph::CellGlyph g = PatternGlyphs::Pattern(c);
  return b.width == g.width && b.height == g.height && b.rows == g.rows;
}

}  // namespace kopran::test
