// The pages of the PDF file: each page's content stream, its glyphs shown
// as strings of the file's fonts and the rasters that are no glyphs drawn
// as image masks, and the page object that it ends with.
#include "vprinter/pdf_device.h"

#include <cmath>
#include <string>

#include "vprinter/glyph_table.h"
#include "vprinter/pdf_syntax.h"

namespace kopran::pcl {

namespace {

bool Printable(char32_t c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF &&
         !(c >= 0xD800 && c < 0xE000);
}

// A raster as an inline image mask in black over the unit square, its
// samples inverted (0 for ink) so that the default decoding paints the ink
// and the image needs no BitsPerComponent or Decode.
void AppendInlineMask(std::string& out, const Bitmap& b) {
  out += "BI/IM true/W " + std::to_string(b.width) + "/H " + std::to_string(b.height) + " ID ";
  for (unsigned char row_byte : b.rows) out += static_cast<char>(~row_byte);
  out += "\nEI";
}

}  // namespace

void PdfDevice::BeginPage(const Paper& paper) {
  if (fd_ < 0) return;  // no file, or finished
  paper_ = &paper;
  open_ = true;
  content_ = "1 0 0 -1 0 " + Num(paper.height * kPointsPerDot) + " cm\n";
  in_text_ = in_string_ = next_line_ = false;
  leading_ = 0;
  font_ = -1;
  lead_y_ = -1 << 30;
  lead_.clear();
}

void PdfDevice::Glyph(const BitmapRef& glyph, int x, int y, char32_t text, double advance) {
  if (!open_) return;
  if (!Printable(text)) text = 0;
  // A raster printed lately is found in the device's own small table, by
  // its serial; others in the file's glyph table.
  Recent* recent = nullptr;
  if (glyph->serial != 0) {
    recent = &recent_[glyph->serial % recent_.size()];
    if (recent->serial != glyph->serial || recent->text != text || recent->advance != advance) recent = nullptr;
  }
  if (!recent) {
    unsigned long index;
    if (!table_.Index(*glyph, text, advance, &index)) {
      // No room for more glyphs in the font: the raster is drawn as it is.
      const Bitmap ink = Cropped(*glyph);
      if (ink.width == 0 || ink.height == 0) return;
      Image(ink, x, y);
      return;
    }
    if (table_.Image(index)) {
      Image(table_.Entry(index).bitmap, x, y);
      return;
    }
    const auto place = code_of_.find(index);
    Recent fresh{glyph->serial, text, advance, index, table_.Blank(index),
                       place == code_of_.end() ? -1 : static_cast<int>(place->second)};
    if (glyph->serial == 0) {
      Place(fresh, x, y);
      return;
    }
    recent = &recent_[glyph->serial % recent_.size()];
    *recent = fresh;
  }
  Place(*recent, x, y);
}

// A glyph of the file at its place on the page.
void PdfDevice::Place(Recent& r, int x, int y) {
  // Blanks before the first ink of a line (the left offset) print nothing
  // and are left out; a line of nothing but blanks keeps them, as its text.
  if (y != lead_y_) {
    KeepBlankLine();
    lead_y_ = y;
    line_ink_ = false;
  }
  const RunGlyph g{r.index, r.place, r.advance, x, y};
  if (!line_ink_) {
    if (r.text == U' ' && r.blank) {
      lead_.push_back(g);
      return;
    }
    line_ink_ = true;
    lead_.clear();
  }
  r.place = Show(g);
}

void PdfDevice::KeepBlankLine() {
  for (const RunGlyph& g : lead_) Show(g);
  lead_.clear();
}

// A glyph onto the page: in the string being shown while it goes on where
// the glyph before left off, else from a new text position.
// Returns the glyph's place in the file's glyphs.
int PdfDevice::Show(const RunGlyph& g) {
  int place = g.place;
  if (place < 0) {
    auto [at, fresh] = code_of_.emplace(g.index, 0);
    if (fresh) {
      at->second = static_cast<unsigned>(glyphs_.size());
      glyphs_.push_back(g.index);
    }
    place = static_cast<int>(at->second);
  }
  const int font = place >> 8;
  auto close_string = [&] {
    if (!in_string_) return;
    content_ += next_line_ ? ")'\n" : ")Tj\n";
    in_string_ = next_line_ = false;
  };
  if (!in_text_) {
    content_ += "BT\n" + Num(kPointsPerDot) + " 0 0 " + Num(-kPointsPerDot) + " " + Num(g.x * kPointsPerDot) +
                " " + Num(g.y * kPointsPerDot) + " Tm\n";
    in_text_ = true;
    font_ = -1;
    line_x_ = g.x;
    line_y_ = g.y;
  } else if (g.y != line_y_ || std::abs(g.x - next_x_) > 1e-9) {
    close_string();
    if (next_line_) content_ += "T*\n";  // a line that showed nothing
    next_line_ = false;
    // Straight down: the next line at the leading, shown by the string's
    // own operator; the leading is set once for lines that keep it.
    if (g.x == line_x_ && g.y > line_y_) {
      if (g.y - line_y_ != leading_) {
        leading_ = g.y - line_y_;
        content_ += std::to_string(leading_) + " TL\n";
      }
      next_line_ = true;
    } else {
      content_ += Num(g.x - line_x_) + " " + Num(line_y_ - g.y) + " Td\n";
    }
    line_x_ = g.x;
    line_y_ = g.y;
  }
  if (font != font_) {
    close_string();
    content_ += "/F" + std::to_string(font) + " " + std::to_string(kFontSize) + " Tf\n";
    font_ = font;
  }
  if (!in_string_) content_ += '(';
  in_string_ = true;
  const char c = static_cast<char>(place & 0xFF);
  if (c == '(' || c == ')' || c == '\\') {
    content_ += '\\';
    content_ += c;
  } else if (c == '\r') {
    content_ += "\\r";
  } else {
    content_ += c;
  }
  next_x_ = g.x + g.advance;
  return place;
}

void PdfDevice::EndText() {
  if (in_string_) content_ += next_line_ ? ")'\n" : ")Tj\n";
  in_string_ = next_line_ = false;
  if (in_text_) content_ += "ET\n";
  in_text_ = false;
}

// A raster drawn as an image mask of its own, in black, clipped to its
// box: a renderer may spread an image by a pixel at its right and bottom
// edges, and may take in the pixels that a clip's far edges only touch, so
// the clip stops a twenty-fifth of a dot short of them.
void PdfDevice::Image(const Bitmap& ink, int x, int y) {
  EndText();
  const double w = ink.width * kPointsPerDot, h = ink.height * kPointsPerDot;
  const std::string left = Num((x + ink.left) * kPointsPerDot), top = Num((y - ink.top) * kPointsPerDot);
  content_ += "q " + left + " " + top + " " + Num(w - 0.01) + " " + Num(h - 0.01) + " re W n " + Num(w) + " 0 0 " + Num(-h) +
              " " + left + " " + Num((y - ink.top) * kPointsPerDot + h) + " cm ";
  AppendInlineMask(content_, ink);
  content_ += " Q\n";
}

void PdfDevice::EndPage() {
  if (!open_) return;
  open_ = false;
  KeepBlankLine();
  EndText();
  const int contents = NewObject();
  PutStream(contents, "", content_);
  const int page = NewObject();
  // The page tree gives every page the resources and, unless it says
  // otherwise, the size of the paper table's first row.
  std::string size;
  if (paper_->width != PaperLetter().width || paper_->height != PaperLetter().height)
    size = "/MediaBox[0 0 " + Num(paper_->width * kPointsPerDot) + " " + Num(paper_->height * kPointsPerDot) + "]";
  PutObject(page, "<</Type/Page/Parent 2 0 R" + size + "/Contents " + std::to_string(contents) + " 0 R>>");
  page_objects_.push_back(page);
  content_.clear();
  content_.shrink_to_fit();
}

}  // namespace kopran::pcl
