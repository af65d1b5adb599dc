// The soft-font download as the printer must receive it, built from the
// font split and the two descriptor layouts, independently of the program's
// code; and font files with a recognisable pattern.
#pragma once
#include <cstddef>
#include <string>

namespace kopran::test {

// The download of font_file whose descriptors give pitch (the advance in
// quarter dots: 120 Pica, 100 Elite); a cell narrower than the stored 25
// dots (18 at 16.67 characters an inch, advance 72) sends the cell_width
// dots of each stored row: rows of (cell_width + 7) / 8 bytes.
inline std::string ExpectedDownload(const std::string& font_file, int pitch, int cell_width = 25,
                                    int advance = 0x78) {
  std::string font = font_file.substr(0, 51200);
  font.resize(51200, '\0');  // a short file leaves the fresh store blank
  const char cell = static_cast<char>(cell_width);
  const std::string descriptor = {0x00, 0x1A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2A, 0x00,
                                  cell, 0x00, 0x32, 0x00, 0x00, 0x01, 0x15, 0x00,
                                  static_cast<char>(pitch), 0x00, static_cast<char>(0xC8),
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x03};
  const std::string chardesc = {0x04, 0x00, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x2A, 0x00, cell, 0x00, 0x32, 0x00, static_cast<char>(advance)};
  const std::size_t row_bytes = static_cast<std::size_t>(cell_width + 7) / 8;
  std::string s = "\x1b" "E" "\x1b*c0F";
  s += "\x1b*c0D\x1b)s26W" + descriptor + "\x1b(0X\x0f\x1b*c5F";
  s += "\x1b*c1D\x1b)s26W" + descriptor + "\x1b)1X\x0e\x1b*c5F";
  for (int code = 0; code < 256; ++code) {
    // 32..127 and 160..255 in the primary font; the rest in the secondary
    // one, 32 codes higher
    const bool primary = (code >= 32 && code <= 127) || code >= 160;
    const int in_font = primary ? code : code + 32;
    s += primary ? "\x1b*c0D" : "\x1b*c1D";
    s += "\x1b*c" + std::to_string(in_font) + "E";
    s += "\x1b(s" + std::to_string(16 + 50 * row_bytes) + "W" + chardesc;
    for (std::size_t row = 0; row < 50; ++row)
      s += font.substr(static_cast<std::size_t>(code) * 200 + row * 4, row_bytes);
  }
  s += "\x0f";
  return s;
}

// Where the soft-font download at the start of a job ends: just past the
// last glyph's 200 data bytes (their bytes may be any value, a form feed or
// an escape among them), or 0 when the job holds no download. Each glyph's
// header follows the one before within a few bytes of font and code
// commands.
inline std::size_t DownloadEnd(const std::string& pcl) {
  const std::string header = "\x1b(s216W";
  const std::size_t glyph = header.size() + 200 + 16;  // the character descriptor, then the dots
  std::size_t end = 0;
  for (std::size_t at = pcl.find(header); at != std::string::npos && at + glyph <= pcl.size();
       at = pcl.find(header, end)) {
    if (end > 0 && at > end + 32) break;
    end = at + glyph;
  }
  return end;
}

// A full font file whose every byte differs from its neighbours'.
inline std::string FontPattern(int seed = 7) {
  std::string f(51200, '\0');
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<char>((i * seed + i / 200) & 0xFF);
  return f;
}

}  // namespace kopran::test
