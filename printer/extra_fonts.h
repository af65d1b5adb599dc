// The characters beyond VISCII on the printer: each block of 256 code
// points has two soft fonts of its own, one of glyphs a cell wide and one
// of glyphs two cells wide, downloaded as a job first prints from them.
//
// A character c prints from font ExtraFontId(c) at code c & 0xFF. Each
// font is a 64-byte header of font type 2 (all 256 codes print), fixed
// spacing at the job's pitch (twice it for the wide one), with the cell and
// baseline of the job's own two fonts (18 dots across at 16.67 characters
// an inch, CellWidthOfPitch); the glyph source draws for that cell. The fonts are temporary: the reset
// (ESC E) that begins the next job's download frees them, and ESC * c 1 F
// frees them and leaves the job's own fonts, which are permanent.
//
// What the printer holds of them is the job's (ExtraFonts): a header before
// a font's first glyph, each glyph once before the first line that prints
// it, and at a page's start, when more than kHeldGlyphs glyphs are held,
// all of them deleted, to be sent again as later pages need them. So the
// printer holds at most kHeldGlyphs glyphs and those of one page.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "glyph/source.h"
#include "printer/channel.h"
#include "printer/softfont.h"

namespace kopran {

constexpr int kExtraFontBase = 0x4000;
constexpr std::size_t kHeldGlyphs = 4096;

// The drawings of a job's glyphs kept for sending again (a few hundred
// bytes each).
constexpr std::size_t kKeptDrawings = 16384;
constexpr std::size_t kExtraHeaderSize = 64;

// The columns c takes are 2 (ExtendedWidth): its glyphs are two cells wide.
bool ExtraWide(char32_t c);

// The soft font that holds c.
inline int ExtraFontId(char32_t c, bool wide) {
  return kExtraFontBase + 2 * static_cast<int>(c >> 8) + (wide ? 1 : 0);
}
inline int ExtraFontId(char32_t c) { return ExtraFontId(c, ExtraWide(c)); }

// The header of extra font id for a job of pitch `pitch` (the width of a
// character in 1/1200 inch, PitchWidthOf): its name is "KOPRAN2 U+" and the
// block's first code point, with " W" for the wide font. A landscape
// font's header has orientation 1, and its glyphs are turned as the job's
// own are (TurnedRaster).
std::array<unsigned char, kExtraHeaderSize> ExtraFontHeader(int id, int pitch, bool landscape = false);

// What the printer holds of the extra fonts in one job.
class ExtraFonts {
 public:
  ExtraFonts(PrinterChannel& channel, const glyph::GlyphSource* glyphs, const SoftFont& base)
      : ch_(channel), glyphs_(glyphs), base_(base) {}
  ExtraFonts(PrinterChannel&, const glyph::GlyphSource*, const SoftFont&&) = delete;  // base is kept

  // A job begins at pitch `pitch` with none held; reset: the job began
  // with a reset of the printer (its download). When it did not, what an
  // earlier job left may still be there: the first header of the job is
  // preceded by ESC * c 1 F. landscape: the fonts are landscape ones.
  void Begin(int pitch, bool reset, bool landscape = false);

  // c's font header and glyph, downloaded when the printer does not hold
  // them yet. A glyph that the source cannot draw (or a job without one)
  // is the job's own "?".
  void Need(char32_t c);

  // Need for each character in the four-byte form in a VISCII line.
  void NeedIn(const std::string& viscii);

  // A page begins: past kHeldGlyphs, every extra font is deleted.
  void PageStart();

  std::size_t held() const { return held_.size(); }
  std::size_t fonts() const { return headers_.size(); }

 private:
  bool Holds(char32_t c) const { return c < kBits && (bits_[c >> 6] >> (c & 63) & 1); }
  void SendHeader(int id);
  void SendGlyph(char32_t c, int id, bool wide);
  std::vector<unsigned char> RowsOf(char32_t c, int cell, int cells);

  static constexpr char32_t kBits = 0x110000;
  PrinterChannel& ch_;
  const glyph::GlyphSource* glyphs_;
  const SoftFont& base_;
  int pitch_ = 120;
  bool landscape_ = false;
  bool clean_ = true;  // the printer holds no extra font of an earlier job
  std::vector<std::uint64_t> bits_;  // the characters held, by code point
  std::vector<char32_t> held_;       // the same, in the order sent
  std::vector<int> headers_;         // the fonts whose header was sent
  std::vector<bool> header_sent_;    // by font ID less kExtraFontBase
  // The glyphs drawn this job, by character, for sending again after a
  // page start freed them (RowsOf).
  std::unordered_map<char32_t, std::vector<unsigned char>> drawn_;
};

}  // namespace kopran
