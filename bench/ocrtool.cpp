// ocrtool: helpers of the OCR benchmark (bench/ocr.sh).
//
//   ocrtool ref FONT PX CELL TEXT OUTDIR
//     sets the UTF-8 TEXT from FONT's own outlines at PX pixels per em, one
//     character per CELL-dot cell (30, 25 or 18: 10, 12 or 16.67 cpi),
//     50-dot lines (6 lpi), 55 lines a page, on
//     Letter pages at 300 dpi, rendered 1-bit (FreeType's monochrome
//     renderer, the font's own hinting); each glyph centred in its cell by
//     its advance width, baseline 42 dots below the top of its line, as the
//     printed glyphs stand. Writes OUTDIR/page-001.png, ...
//   ocrtool cer REF OCR
//     prints "ERRORS LENGTH": the edit distance (Levenshtein, in Unicode
//     characters) between the two UTF-8 files after each run of white space
//     became one space, and the length of REF so treated.
//   ocrtool crop IN.png X Y W H OUT.png
//     cuts a rectangle out of a PNG (for the crops of docs/fonts.md).
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& m) {
  std::fprintf(stderr, "ocrtool: %s\n", m.c_str());
  std::exit(1);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t u = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k) u = (u << 6) | (s[i + k] & 0x3F);
    out.push_back(u);
    i += n;
  }
  return out;
}

std::u32string Squeeze(const std::u32string& s) {
  std::u32string out;
  bool space = true;
  for (char32_t c : s) {
    bool ws = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == 0xA0;
    if (ws) {
      if (!space) out.push_back(' ');
      space = true;
    } else {
      out.push_back(c);
      space = false;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

int Cer(const std::string& refPath, const std::string& ocrPath) {
  std::u32string a = Squeeze(Decode(Slurp(refPath))), b = Squeeze(Decode(Slurp(ocrPath)));
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(prev, cur);
  }
  std::printf("%d %zu\n", prev[b.size()], a.size());
  return 0;
}

int Ref(const std::string& font, double px, int cell, const std::string& textPath, const std::string& dir) {
  constexpr int kWidth = 2550, kHeight = 3300, kLeft = 300, kTop = 150, kLine = 50, kBaseline = 42, kLines = 55;
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, font.c_str(), 0, &face)) Die("cannot open " + font);
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(px * 64 + 0.5), 72, 72);
  std::u32string text = Decode(Slurp(textPath));
  std::vector<std::u32string> lines(1);
  for (char32_t c : text) {
    if (c == '\n') lines.emplace_back();
    else lines.back().push_back(c);
  }
  if (lines.back().empty()) lines.pop_back();
  int pages = (static_cast<int>(lines.size()) + kLines - 1) / kLines;
  for (int p = 0; p < pages; ++p) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    int stride = cairo_image_surface_get_stride(s) / 4;
    std::fill(data, data + stride * kHeight, 0xFFFFFFu);
    for (int l = 0; l < kLines && p * kLines + l < static_cast<int>(lines.size()); ++l) {
      const std::u32string& line = lines[p * kLines + l];
      for (std::size_t k = 0; k < line.size(); ++k) {
        FT_UInt index = FT_Get_Char_Index(face, line[k]);
        if (!index || line[k] == ' ') continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO))
          continue;
        FT_GlyphSlot g = face->glyph;
        double advance = g->advance.x / 64.0;
        int penX = kLeft + static_cast<int>(k) * cell + static_cast<int>((cell - advance) / 2 + 0.5);
        int penY = kTop + l * kLine + kBaseline;
        for (unsigned y = 0; y < g->bitmap.rows; ++y)
          for (unsigned x = 0; x < g->bitmap.width; ++x) {
            if (!(g->bitmap.buffer[y * g->bitmap.pitch + (x >> 3)] & (0x80 >> (x & 7)))) continue;
            int X = penX + g->bitmap_left + static_cast<int>(x), Y = penY - g->bitmap_top + static_cast<int>(y);
            if (X >= 0 && X < kWidth && Y >= 0 && Y < kHeight) data[Y * stride + X] = 0;
          }
      }
    }
    cairo_surface_mark_dirty(s);
    char name[32];
    std::snprintf(name, sizeof name, "/page-%03d.png", p + 1);
    if (cairo_surface_write_to_png(s, (dir + name).c_str()) != CAIRO_STATUS_SUCCESS) Die("cannot write " + dir + name);
    cairo_surface_destroy(s);
  }
  return 0;
}

int Crop(const std::string& in, int x, int y, int w, int h, const std::string& out) {
  cairo_surface_t* src = cairo_image_surface_create_from_png(in.c_str());
  if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) Die("cannot read " + in);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(dst);
  cairo_set_source_surface(cr, src, -x, -y);
  cairo_paint(cr);
  cairo_destroy(cr);
  if (cairo_surface_write_to_png(dst, out.c_str()) != CAIRO_STATUS_SUCCESS) Die("cannot write " + out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "ref" && argc == 7) return Ref(argv[2], std::atof(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
  if (cmd == "cer" && argc == 4) return Cer(argv[2], argv[3]);
  if (cmd == "crop" && argc == 8)
    return Crop(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), argv[7]);
  std::fprintf(stderr,
               "usage: ocrtool ref FONT PX CELL TEXT OUTDIR | cer REF OCR | crop IN.png X Y W H OUT.png\n");
  return 2;
}
