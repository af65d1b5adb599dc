// The face record of a .kpf font file (see face_record.h).
#include "glyph/face_record.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace kopran::glyph {

namespace {

// The newline belongs to the match, so a first line such as "KPF-FACE 10" is refused, not read as
// version 1.
constexpr std::string_view kMagic = "KPF-FACE 1\n";

std::string Number(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back exactly
  return ec == std::errc() ? std::string(buf, end) : "0";
}

// A newline in the path becomes %0A and so cannot end the record's line, and '%' becomes %25 so
// that decoding is unambiguous. The bytes are taken as unsigned: as signed chars, those of a UTF-8
// name would compare below 0x20 and be escaped too.
std::string EscapePath(const std::string& path) {
  std::string out;
  for (unsigned char b : path) {
    if (b < 0x20 || b == 0x7F || b == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", b);
      out += buf;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

bool UnescapePath(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned v = 0;
    // Two digits must follow the '%': in "a%4" i is 1 and the size 3, so the text is refused
    // before from_chars could read past its end.
    if (i + 2 >= text.size()) return false;
    auto [p, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, v, 16);
    // from_chars also succeeds on one digit, as in "%4G"; the check of p demands both.
    if (ec != std::errc() || p != text.data() + i + 3) return false;
    out += static_cast<char>(v);
    i += 2;
  }
  return true;
}

// Succeeds only when the number takes up the whole text: "25x", " 25" and an empty value all fail.
// out may have changed even so, which does no harm as the caller then drops the whole record.
template <typename T>
bool Read(std::string_view text, T& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

std::string FormatFaceRecord(const FaceRecord& r) {
  const RenderOptions& o = r.render;
  std::string s(kMagic);
  s += "face=" + EscapePath(o.font) + "\n";
  s += "index=" + std::to_string(o.faceIndex) + "\n";
  s += "size=" + Number(r.size) + "\n";
  s += "hinting=" + o.hinting + "\n";
  s += "stroke-x=" + std::to_string(o.strokeX) + "\n";
  s += "stroke-y=" + std::to_string(o.strokeY) + "\n";
  s += "condense=" + Number(o.condense) + "\n";
  s += "mark-scale=" + Number(o.markScale) + "\n";
  s += "mark-height=" + Number(o.markHeight) + "\n";
  s += "horn-weight=" + std::to_string(o.hornWeight) + "\n";
  s += "shift-x=" + std::to_string(o.shiftX) + "\n";
  s += "shift-y=" + std::to_string(o.shiftY) + "\n";
  s += "bold=" + Number(o.bold) + "\n";
  s += "threshold=" + std::to_string(o.threshold) + "\n";
  // The 25-dot cell of every font made before narrower cells is not
  // written, so that those records stay as they were.
  if (o.cellWidth != kRenderCellWidth) s += "cell-width=" + std::to_string(o.cellWidth) + "\n";
  return s;
}

// Takes the keys in any order; a repeated key overwrites the earlier value, and an absent one
// other than face and size leaves the default of RenderOptions. One bad value or a line without
// '=', even an empty line, refuses the whole record.
std::optional<FaceRecord> ParseFaceRecord(std::string_view text) {
  if (text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  text.remove_prefix(kMagic.size());
  FaceRecord r;
  bool face = false, size = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut off
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Split at the first '=', so a path may hold more of them: "face=/a=b.otf" gives the value
    // "/a=b.otf".
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    RenderOptions& o = r.render;
    bool ok = true;
    // The chained assignment also notes that the key was seen, for the check after the loop; size
    // does the same.
    if (key == "face") ok = face = UnescapePath(value, o.font) && !o.font.empty();
    else if (key == "index") ok = Read(value, o.faceIndex) && o.faceIndex >= 0;
    else if (key == "size") ok = size = Read(value, r.size) && r.size > 0;
    else if (key == "hinting") o.hinting = value, ok = value == "auto" || value == "native" || value == "none";
    else if (key == "stroke-x") ok = Read(value, o.strokeX);
    else if (key == "stroke-y") ok = Read(value, o.strokeY);
    else if (key == "condense") ok = Read(value, o.condense) && o.condense > 0;
    else if (key == "mark-scale") ok = Read(value, o.markScale);
    else if (key == "mark-height") ok = Read(value, o.markHeight);
    else if (key == "horn-weight") ok = Read(value, o.hornWeight);
    else if (key == "shift-x") ok = Read(value, o.shiftX);
    else if (key == "shift-y") ok = Read(value, o.shiftY);
    else if (key == "bold") ok = Read(value, o.bold);
    else if (key == "threshold") ok = Read(value, o.threshold);
    else if (key == "cell-width")
      ok = Read(value, o.cellWidth) && o.cellWidth >= kMinRenderCellWidth && o.cellWidth <= kRenderCellWidth;
    if (!ok) return std::nullopt;
  }
  if (!face || !size) return std::nullopt;
  return r;
}

std::optional<FaceRecord> ReadFaceRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(kFontGlyphBytes));
  if (!in) return std::nullopt;
  // A record is a few hundred bytes; more than 64 KiB after the glyphs is
  // not one.
  std::string text(65536 + 1, '\0');
  // A shorter record ends this read at the end of the file with the stream failed, which is
  // expected: gcount still tells how many bytes came. The one byte asked beyond 65536 tells a text
  // of just that length from a longer one. With nothing after the glyphs the text is empty and
  // fails on the first line.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > 65536) return std::nullopt;
  return ParseFaceRecord(text);
}

}  // namespace kopran::glyph
