// The fonts of the PDF file: the font program of the glyphs' outlines,
// its widths and descriptor, and the fonts of one-byte codes that the pages
// show it through, each with its encoding and the text of its codes.
#include "vprinter/pdf_device.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vprinter/glyph_table.h"
#include "vprinter/outline.h"
#include "vprinter/pdf_syntax.h"

namespace kopran::pcl {

namespace {

constexpr const char* kFontName = "KOPRAN2-Dots";

}  // namespace

// The fonts of the glyphs used. Glyph n of the file (from 0, in the order
// first shown) is CID n + 1 of one CID-keyed font program of their
// outlines, with its widths; the pages show it as code n % 256 of font
// n / 256, a font of one-byte codes whose encoding maps its codes to its
// glyphs' CIDs, with the text of each code for copying and searching.
void PdfDevice::WriteFonts() {
  if (glyphs_.empty()) {
    PutObject(3, "<</Font<<>>>>");
    return;
  }
  const int descendant = NewObject(), descriptor = NewObject();
  const int program = WriteFontProgram();
  PutObject(descendant, "<</Type/Font/Subtype/CIDFontType0/BaseFont/" + std::string(kFontName) +
                            "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor " +
                            std::to_string(descriptor) + " 0 R" + Widths() + ">>");
  PutObject(descriptor, FontDescriptor(program));
  std::string resources = "<</Font<<";
  for (std::size_t first = 0; first < glyphs_.size(); first += 256) {
    const std::size_t count = std::min<std::size_t>(256, glyphs_.size() - first);
    const int encoding = WriteEncoding(first, count), unicode = WriteToUnicode(first, count);
    const int font = NewObject();
    PutObject(font, "<</Type/Font/Subtype/Type0/BaseFont/" + std::string(kFontName) + "/Encoding " +
                        std::to_string(encoding) + " 0 R/DescendantFonts[" + std::to_string(descendant) +
                        " 0 R]/ToUnicode " + std::to_string(unicode) + " 0 R>>");
    resources += "/F" + std::to_string(first / 256) + " " + std::to_string(font) + " 0 R";
  }
  PutObject(3, resources + ">>>>");
}

// The encoding of the font of count glyphs from glyph first: code c is
// CID first + c + 1.
int PdfDevice::WriteEncoding(std::size_t first, std::size_t count) {
  const std::string name = std::string(kFontName) + "-" + std::to_string(first / 256);
  char range[48];
  std::snprintf(range, sizeof range, "<00> <%02zX> %zu\n", count - 1, first + 1);
  const int encoding = NewObject();
  PutStream(encoding, "/Type/CMap/CMapName/" + name + "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>",
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def end def\n"
            "/CMapName /" + name + " def\n/CMapType 1 def\n"
            "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n1 begincidrange\n" + range +
            "endcidrange\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
  return encoding;
}

// The font program: each glyph's outline, traced from its dots.
int PdfDevice::WriteFontProgram() {
  std::vector<std::string> charstrings;
  charstrings.reserve(glyphs_.size());
  for (unsigned long index : glyphs_) charstrings.push_back(table_.Entry(index).outline);
  const int program = NewObject();
  PutStream(program, "/Subtype/CIDFontType0C", CidFontProgram(kFontName, charstrings));
  return program;
}

// The widths of the glyphs in the font's units: the most common one as
// the default, runs of CIDs of other widths listed.
std::string PdfDevice::Widths() const {
  std::unordered_map<double, std::size_t> count;
  double common = 0;
  std::size_t most = 0;
  for (unsigned long index : glyphs_) {
    const double w = table_.Entry(index).advance;
    if (++count[w] > most) most = count[w], common = w;
  }
  std::string out = "/DW " + Num(common * kUnitsPerDot);
  std::string list;
  for (std::size_t i = 0; i < glyphs_.size();) {
    if (table_.Entry(glyphs_[i]).advance == common) {
      ++i;
      continue;
    }
    list += std::to_string(i + 1) + "[";
    for (; i < glyphs_.size() && table_.Entry(glyphs_[i]).advance != common; ++i)
      list += Num(table_.Entry(glyphs_[i]).advance * kUnitsPerDot) + " ";
    list.back() = ']';
  }
  if (!list.empty()) out += "/W[" + list + "]";
  return out;
}

// The font's descriptor: its box and heights from the glyphs' dots.
std::string PdfDevice::FontDescriptor(int program) const {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (unsigned long index : glyphs_) {
    const Bitmap& b = table_.Entry(index).bitmap;
    if (b.width == 0 || b.height == 0) continue;
    const int left = b.left, right = b.left + b.width, top = b.top, bottom = b.top - b.height;
    if (!any) x0 = left, y0 = bottom, x1 = right, y1 = top, any = true;
    x0 = std::min(x0, left), y0 = std::min(y0, bottom), x1 = std::max(x1, right), y1 = std::max(y1, top);
  }
  const int u = kUnitsPerDot;
  return "<</Type/FontDescriptor/FontName/" + std::string(kFontName) + "/Flags 4/FontBBox[" +
         std::to_string(x0 * u) + " " + std::to_string(y0 * u) + " " + std::to_string(x1 * u) + " " +
         std::to_string(y1 * u) + "]/ItalicAngle 0/Ascent " + std::to_string(y1 * u) + "/Descent " +
         std::to_string(y0 * u) + "/CapHeight " + std::to_string(y1 * u) + "/StemV 0/FontFile3 " +
         std::to_string(program) + " 0 R>>";
}

// The text of each code of the font of count glyphs from glyph first; a
// run of codes whose characters follow each other in one block of 256 is
// one range.
int PdfDevice::WriteToUnicode(std::size_t first, std::size_t count) {
  std::vector<std::pair<unsigned, char32_t>> texts;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t text = table_.Entry(glyphs_[first + i]).text;
    if (text != 0) texts.emplace_back(static_cast<unsigned>(i), text);
  }
  std::string cmap;
  std::size_t singles = 0, ranges = 0;
  std::string chars, spans;
  auto flush = [&](bool all) {
    if (singles > 0 && (all || singles == 100)) {
      cmap += std::to_string(singles) + " beginbfchar\n" + chars + "endbfchar\n";
      chars.clear();
      singles = 0;
    }
    if (ranges > 0 && (all || ranges == 100)) {
      cmap += std::to_string(ranges) + " beginbfrange\n" + spans + "endbfrange\n";
      spans.clear();
      ranges = 0;
    }
  };
  for (std::size_t i = 0; i < texts.size();) {
    std::size_t j = i + 1;
    while (j < texts.size() && texts[j].first == texts[j - 1].first + 1 && texts[j].second == texts[j - 1].second + 1 &&
           texts[j].second <= 0xFFFF && (texts[j].second & 0xFF) != 0)
      ++j;
    char code[24];
    if (j - i > 1) {
      std::snprintf(code, sizeof code, "<%02X> <%02X> <", texts[i].first, texts[j - 1].first);
      spans += code + Utf16Hex(texts[i].second) + ">\n";
      ++ranges;
    } else {
      std::snprintf(code, sizeof code, "<%02X> <", texts[i].first);
      chars += code + Utf16Hex(texts[i].second) + ">\n";
      ++singles;
    }
    flush(false);
    i = j;
  }
  flush(true);
  const int unicode = NewObject();
  PutStream(unicode, "",
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" +
                cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
  return unicode;
}

}  // namespace kopran::pcl
