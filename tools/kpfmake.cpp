// kpfmake: renders an OpenType or TrueType font into a KOPRAN2 font file
// (.kpf): 256 glyph records of 50 raster rows by 4 bytes, 25 by 50 dots at
// 300 dpi, baseline at row 42. Record k holds the glyph that the printer
// prints for font code k, the code that the translation table gives the
// VISCII byte of the character. After the records, a text record of the
// face and options they were drawn with (glyph/face_record.h).
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "glyph/face_record.h"
#include "glyph/font_glyphs.h"
#include "glyph/renderer.h"
#include "sys/io.h"
#include "sys/replace.h"
#include "text/escape.h"
#include "text/translate.h"
#include "text/viscii.h"

namespace {

using kopran::glyph::CharName;
using kopran::glyph::Glyph;
using kopran::glyph::Renderer;
using kopran::glyph::RenderError;

constexpr int kRecordSize = kopran::glyph::kRenderRecordSize;

const char kUsage[] =
    "Usage: kpfmake [OPTIONS] FONT OUT.kpf\n"
    "Renders the OpenType or TrueType font FONT into the KOPRAN2 font file OUT.kpf:\n"
    "256 glyphs of 25 by 50 dots at 300 dpi, baseline at row 42, each at the font\n"
    "code that the translation table gives its VISCII character.\n"
    "\n"
    "Options:\n"
    "  --size PX         pixels per em (dots at 300 dpi; 41.67 is 10 points).\n"
    "                    By default the largest size at which every letter fits\n"
    "                    the cell with its marks at full size: the capitals with\n"
    "                    stacked marks (Ẫ, Ổ) set it. Deep descenders and tall\n"
    "                    ascenders do not: their part beyond the 8 rows below\n"
    "                    the baseline or beyond the capitals is compressed.\n"
    "  --cap-rows N      instead, the size that makes the capital H N rows tall.\n"
    "  --condense F      scale every glyph across by F (0.5 to 1.5), for wide\n"
    "                    faces; glyphs still wider than the cell are narrowed.\n"
    "  --mark-scale F    where a capital's marks do not fit above it with a blank\n"
    "                    row under each, shrink them upright, down to F of their\n"
    "                    height (default 0.7), before shrinking the letter.\n"
    "  --mark-height F   draw the marks above F times their height (0.5 to 2):\n"
    "                    steeper acutes and graves for faces with flat ones.\n"
    "  --horn-weight N   thicken the horn of Ơ, ơ, Ư, ư and their forms by N dots\n"
    "                    (0-3), for faces whose horn is too small to tell U from Ư.\n"
    "  --hinting MODE    auto (default): FreeType's auto-hinter, which snaps the\n"
    "                    stems of every face to whole dots so that equal strokes\n"
    "                    get equal widths; native: the font's own hints; none.\n"
    "  --stroke-x DOTS   thicken every stroke by DOTS whole dots across (0-4),\n"
    "  --stroke-y DOTS   and upwards, after the hinted rendering: stems stay equal.\n"
    "  --shift-x DOTS    move every glyph right (negative: left) by DOTS.\n"
    "  --shift-y DOTS    move every glyph up (negative: down) by DOTS; the size\n"
    "                    chosen by default follows the moved baseline.\n"
    "  --bold DOTS       thicken every outline by DOTS (fractions allowed) before\n"
    "                    the rendering; --stroke-x keeps stems more even.\n"
    "  --threshold N     render with anti-aliasing and set the dots whose\n"
    "                    coverage is at least N of 255 (1 to 255); by default\n"
    "                    FreeType's monochrome renderer sets the dots.\n"
    "  --cell-width DOTS draw the glyphs for a cell DOTS wide (8 to 25; 18 is the\n"
    "                    advance at 16.67 characters per inch) instead of 25, at\n"
    "                    the size the other options choose for 25 dots times\n"
    "                    DOTS/25; the records keep 4 bytes a row.\n"
    "  --allow-missing   build even when the font lacks some characters; their\n"
    "                    cells stay blank.\n"
    "  --chars TEXT      write, instead of a font file, one 200-byte record for\n"
    "                    each character of the UTF-8 TEXT, rendered exactly as\n"
    "                    in the font file.\n"
    "  --report          print one line per glyph: the font code, the character,\n"
    "                    its ink box in the cell (columns and rows) and its\n"
    "                    horizontal and vertical scale.\n"
    "  --help            show this text.\n"
    "\n"
    "Marks stand above the letter with at least one blank row between, stacked\n"
    "marks with a blank row between them, a dot below under the letter likewise.\n"
    "Glyphs wider than the cell are narrowed and glyphs that cannot fit otherwise\n"
    "are made smaller; nothing is clipped. Letters are centred in the cell's width.\n"
    "After the 51,200 bytes of glyphs the font file records the face and these\n"
    "options, with which the printer draws the face's characters beyond VISCII.\n"
    "Exit status: 0 on success, 1 when the font is missing, unreadable or lacks\n"
    "characters, 2 on a usage error.\n";

// The command line: the face and how it is drawn, then what is made of it.
struct Options {
  kopran::glyph::RenderOptions render;  // render.font: the face
  std::string out;
  double size = 0;  // 0: chosen from the font
  double capRows = 0;  // > 0: the size that makes H this many rows tall
  bool allowMissing = false;
  bool report = false;
  std::optional<std::string> chars;
};

// A name or value from the command line as a message shows it: its
// control characters escaped, so that a message cannot act on the terminal.
std::string Shown(const std::string& text) { return kopran::EscapeControls(text); }

[[noreturn]] void Fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "kpfmake: %s\n", message.c_str());
  std::exit(status);
}

std::string Utf8(char32_t c) {
  std::string s;
  kopran::AppendUtf8(s, c);
  return s;
}

double ParseNumber(const char* option, const char* text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (!*text || *end || errno || !std::isfinite(v)) Fail(std::string(option) + ": not a number: " + Shown(text), 2);
  return v;
}

Options ParseArgs(int argc, char** argv) {
  Options opt;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Fail(Shown(a) + " needs a value (see kpfmake --help)", 2);
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--size") {
      opt.size = ParseNumber("--size", value());
      if (opt.size < 4 || opt.size > 200) Fail("--size must lie between 4 and 200 pixels per em", 2);
    } else if (a == "--shift-x") {
      double v = ParseNumber("--shift-x", value());
      if (std::fabs(v) > 10 || v != std::floor(v)) Fail("--shift-x must be a whole number from -10 to 10", 2);
      opt.render.shiftX = static_cast<int>(v);
    } else if (a == "--shift-y") {
      double v = ParseNumber("--shift-y", value());
      if (std::fabs(v) > 6 || v != std::floor(v)) Fail("--shift-y must be a whole number from -6 to 6", 2);
      opt.render.shiftY = static_cast<int>(v);
    } else if (a == "--cap-rows") {
      opt.capRows = ParseNumber("--cap-rows", value());
      if (opt.capRows < 4 || opt.capRows > 40) Fail("--cap-rows must lie between 4 and 40 rows", 2);
    } else if (a == "--condense") {
      opt.render.condense = ParseNumber("--condense", value());
      if (opt.render.condense < 0.5 || opt.render.condense > 1.5) Fail("--condense must lie between 0.5 and 1.5", 2);
    } else if (a == "--mark-scale") {
      opt.render.markScale = ParseNumber("--mark-scale", value());
      if (opt.render.markScale < 0.3 || opt.render.markScale > 1) Fail("--mark-scale must lie between 0.3 and 1", 2);
    } else if (a == "--mark-height") {
      opt.render.markHeight = ParseNumber("--mark-height", value());
      if (opt.render.markHeight < 0.5 || opt.render.markHeight > 2) Fail("--mark-height must lie between 0.5 and 2", 2);
    } else if (a == "--horn-weight") {
      double v = ParseNumber("--horn-weight", value());
      if (v < 0 || v > 3 || v != std::floor(v)) Fail("--horn-weight must be a whole number from 0 to 3", 2);
      opt.render.hornWeight = static_cast<int>(v);
    } else if (a == "--hinting") {
      opt.render.hinting = value();
      if (opt.render.hinting != "auto" && opt.render.hinting != "native" && opt.render.hinting != "none")
        Fail("--hinting must be auto, native or none", 2);
    } else if (a == "--stroke-x" || a == "--stroke-y") {
      double v = ParseNumber(a.c_str(), value());
      if (v < 0 || v > 4 || v != std::floor(v)) Fail(Shown(a) + " must be a whole number from 0 to 4", 2);
      (a == "--stroke-x" ? opt.render.strokeX : opt.render.strokeY) = static_cast<int>(v);
    } else if (a == "--bold") {
      opt.render.bold = ParseNumber("--bold", value());
      if (opt.render.bold < 0 || opt.render.bold > 4) Fail("--bold must lie between 0 and 4 dots", 2);
    } else if (a == "--threshold") {
      double v = ParseNumber("--threshold", value());
      if (v < 1 || v > 255 || v != std::floor(v)) Fail("--threshold must be a whole number from 1 to 255", 2);
      opt.render.threshold = static_cast<int>(v);
    } else if (a == "--cell-width") {
      double v = ParseNumber("--cell-width", value());
      if (v < kopran::glyph::kMinRenderCellWidth || v > kopran::glyph::kRenderCellWidth || v != std::floor(v))
        Fail("--cell-width must be a whole number from " + std::to_string(kopran::glyph::kMinRenderCellWidth) +
                 " to " + std::to_string(kopran::glyph::kRenderCellWidth),
             2);
      opt.render.cellWidth = static_cast<int>(v);
    } else if (a == "--allow-missing") {
      opt.allowMissing = true;
    } else if (a == "--report") {
      opt.report = true;
    } else if (a == "--chars") {
      opt.chars = value();
    } else if (a.size() > 1 && a[0] == '-') {
      Fail("unknown option " + Shown(a) + " (see kpfmake --help)", 2);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) Fail("expected a font and an output file (see kpfmake --help)", 2);
  opt.render.font = files[0];
  opt.out = files[1];
  return opt;
}

std::vector<char32_t> DecodeText(const std::string& text) {
  std::vector<char32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    int len = kopran::DecodeUtf8(p + i, text.size() - i, &c);
    if (len <= 0) Fail("--chars: the text is not UTF-8", 2);
    out.push_back(c);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Writes the font as the program replaces its files: a temporary file of
// its own beside the target (made exclusively, so a link planted there is
// never followed), renamed over it when whole, with the old file's owner
// and mode; links to it lead to the file that is replaced. A target that is
// not a regular file (a device, a FIFO) or is the face being read is
// refused, and a failure keeps the old font.
void WriteFile(const std::string& path, const std::string& source, const std::vector<unsigned char>& data) {
  std::string target;
  if (!kopran::FollowLinks(path, target)) Fail(Shown(path) + ": cannot write: " + kopran::sys::ErrnoReason(errno));
  struct stat out, in;
  if (stat(target.c_str(), &out) == 0) {
    if (!S_ISREG(out.st_mode)) Fail(Shown(path) + ": not a regular file; a font is written to a file");
    if (stat(source.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      Fail(Shown(path) + ": is the face being read; give another name for the font");
  }
  kopran::Replacement replacement;
  if (!replacement.Begin(path)) Fail(Shown(path) + ": cannot create: " + kopran::sys::ErrnoReason(errno));
  std::string why;
  if (!kopran::sys::WriteAll(replacement.fd(), data.data(), data.size(), why)) {
    replacement.Abandon();
    Fail(Shown(path) + ": cannot write: " + why);
  }
  if (!replacement.Commit(kopran::Replacement::Sync::kRenamed)) {
    const int err = errno;
    replacement.Abandon();
    Fail(Shown(path) + ": cannot write: " + kopran::sys::ErrnoReason(err));
  }
}

// Makes the font file (or the records of --chars) that the options ask for.
int Make(const Options& opt) {
  Renderer renderer(opt.render);
  const std::vector<char32_t> codes = kopran::glyph::FontCodeCharacters();

  std::vector<char32_t> missing;
  for (char32_t c : codes)
    if (c && c != ' ' && !renderer.Has(c)) missing.push_back(c);
  std::sort(missing.begin(), missing.end());
  if (!missing.empty()) {
    std::string list;
    for (char32_t c : missing) list += "\n  " + CharName(c);
    std::string head = Shown(opt.render.font) + ": the font lacks " + std::to_string(missing.size()) + " character" +
                       (missing.size() == 1 ? "" : "s") + ":";
    if (!opt.allowMissing) Fail(head + list + "\n(--allow-missing builds the font with those cells blank)");
    std::fprintf(stderr, "kpfmake: warning: %s%s\n(their cells stay blank)\n", head.c_str(), list.c_str());
  }

  // The options choose the size for the 25-dot cell; a narrower cell
  // takes it in proportion.
  const double size = kopran::glyph::SizeForCell(opt.size > 0      ? opt.size
                                                 : opt.capRows > 0 ? renderer.CapRowsSize(opt.capRows)
                                                                   : renderer.FitSize(codes),
                                                 kopran::glyph::kRenderCellWidth, opt.render.cellWidth);
  std::vector<char32_t> wanted = opt.chars ? DecodeText(*opt.chars) : codes;

  std::vector<unsigned char> data;
  data.reserve(wanted.size() * kRecordSize);
  std::vector<char32_t> inkless;  // in the font's map but drawn with no dot
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    char32_t c = wanted[k];
    Glyph g = renderer.Make(c, size);
    if (g.Empty() && c && c != ' ' && renderer.Has(c)) inkless.push_back(c);
    data.insert(data.end(), &g.bits[0][0], &g.bits[0][0] + kRecordSize);
    if (opt.report && c) {
      std::printf("%3zu U+%04X %s cols %d-%d rows %d-%d scale %.3f %.3f\n", k, static_cast<unsigned>(c),
                  Utf8(c).c_str(), g.left, g.right, g.top, g.bottom, g.scaleX, g.scaleY);
    }
  }
  if (!inkless.empty()) {
    std::string list;
    for (char32_t c : inkless) list += "\n  " + CharName(c);
    std::string head = Shown(opt.render.font) + ": the font draws nothing for " + std::to_string(inkless.size()) + " character" +
                       (inkless.size() == 1 ? "" : "s") + " (a damaged file?):";
    if (!opt.allowMissing) Fail(head + list + "\n(--allow-missing builds the font with those cells blank)");
    std::fprintf(stderr, "kpfmake: warning: %s%s\n", head.c_str(), list.c_str());
  }
  // After the glyphs of a font file, the face they were drawn from and
  // how, so that the print job draws the face's other characters alike.
  if (!opt.chars) {
    kopran::glyph::FaceRecord record{opt.render, size};
    std::error_code ec;
    const std::filesystem::path face = std::filesystem::absolute(opt.render.font, ec);
    if (!ec) record.render.font = face.lexically_normal().string();
    const std::string text = kopran::glyph::FormatFaceRecord(record);
    data.insert(data.end(), text.begin(), text.end());
  }
  WriteFile(opt.out, opt.render.font, data);
  if (opt.report) std::printf("size %.2f px per em\n", size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file-size limit a write fails ("file too large") and the old
  // font stays, instead of the signal ending the program mid-file.
  signal(SIGXFSZ, SIG_IGN);
  Options opt = ParseArgs(argc, argv);
  // The drawing's failures (a face that cannot be read, a glyph that
  // cannot be fitted) end the run as kpfmake's own.
  try {
    return Make(opt);
  } catch (const RenderError& e) {
    Fail(e.what());
  }
}
