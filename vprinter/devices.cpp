#include "vprinter/devices.h"

#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "sys/replace.h"
#include "text/viscii.h"
#include "vprinter/outline.h"

namespace kopran::pcl {

namespace {

constexpr double kPointsPerDot = 72.0 / kDpi;

// The glyphs' font: glyph units to a dot, and the size that the pages set
// it at (text space is in dots), so that the em of 1,000 units is
// kFontSize dots.
constexpr int kUnitsPerDot = 20;
constexpr int kFontSize = 1000 / kUnitsPerDot;
constexpr const char* kFontName = "KOPRAN2-Dots";
constexpr std::size_t kMaxGlyphs = (1u << 16) - 1;  // CIDs of two bytes, from 1

bool Printable(char32_t c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF &&
         !(c >= 0xD800 && c < 0xE000);
}

// The raster cut down to its ink, with the offsets moved to match: the
// same dots in fewer bytes. A blank raster becomes one of no size.
Bitmap Cropped(const Bitmap& b) {
  Bitmap c;
  if (b.rows.empty()) return c;
  int y0 = b.height, y1 = -1, x0 = b.width, x1 = -1;
  const std::size_t stride = static_cast<std::size_t>(b.stride);
  for (int y = 0; y < b.height; ++y) {
    const std::uint8_t* row = &b.rows[y * stride];
    int first = -1, last = -1;
    for (int i = 0; i < b.stride; ++i)
      if (row[i]) {
        if (first < 0) first = i;
        last = i;
      }
    if (first < 0) continue;
    y0 = std::min(y0, y), y1 = y;
    x0 = std::min(x0, first * 8 + __builtin_clz(row[first]) - 24);
    x1 = std::max(x1, last * 8 + 7 - __builtin_ctz(row[last]));
  }
  if (y1 < 0) return c;
  c.width = x1 - x0 + 1;
  c.height = y1 - y0 + 1;
  c.left = b.left + x0;
  c.top = b.top - y0;
  c.stride = (c.width + 7) / 8;
  c.rows.assign(static_cast<std::size_t>(c.stride) * c.height, 0);
  const int shift = x0 & 7, first = x0 >> 3;
  const auto edge = static_cast<std::uint8_t>(c.width % 8 ? 0xFF << (8 - c.width % 8) : 0xFF);
  for (int y = 0; y < c.height; ++y) {
    const std::uint8_t* from = &b.rows[(y0 + y) * stride];
    std::uint8_t* to = &c.rows[static_cast<std::size_t>(y) * c.stride];
    for (int i = 0; i < c.stride; ++i) {
      const int at = first + i;
      unsigned v = static_cast<unsigned>(from[at]) << shift;
      if (shift && at + 1 < b.stride) v |= from[at + 1] >> (8 - shift);
      to[i] = static_cast<std::uint8_t>(v);
    }
    to[c.stride - 1] &= edge;
  }
  return c;
}

// The glyphs that all PDF files of the process draw from:
// each distinct raster, with its text and advance, is one glyph. Entries
// are never changed or removed; once the table's byte budget is spent, it
// takes no more, and further rasters are drawn as images.
//
// A raster is found by its serial first, so that a character printed again
// costs one look-up; a raster not seen before is compared by its ink with
// the glyphs already there (the same font downloaded by every job).
//
// Each glyph's outline is traced once, when it enters the table, and its
// bytes count in the budget. A raster of more corners than a glyph's
// outline may have (dots in a fine pattern over thousands of rows) is
// drawn as an image wherever it is printed.
struct GlyphEntry {
  Bitmap bitmap;  // cut to its ink
  double advance;
  char32_t text;
  std::string outline;  // its charstring; empty when drawn as an image
};

class GlyphTable {
 public:
  static constexpr std::size_t kBudget = 32u << 20;

  static GlyphTable& Get() {
    static GlyphTable table;
    return table;
  }

  // The glyph index of a raster printed as text with this advance; false
  // when the table has no room for it.
  bool Index(const Bitmap& bm, char32_t text, double advance, unsigned long* index) {
    const SerialKey key{bm.serial, text, advance};
    if (bm.serial != 0) {
      auto it = by_serial_.find(key);
      if (it != by_serial_.end()) {
        *index = it->second;
        return true;
      }
    }
    if (bytes_ >= kBudget) return false;
    Bitmap ink = Cropped(bm);
    const std::size_t hash = InkHash(ink, text, advance);
    bool found = false;
    for (auto [it, end] = by_ink_.equal_range(hash); it != end && !found; ++it) {
      const GlyphEntry& e = entries_[it->second];
      if (e.text == text && e.advance == advance && e.bitmap.left == ink.left && e.bitmap.top == ink.top &&
          e.bitmap.width == ink.width && e.bitmap.height == ink.height && e.bitmap.rows == ink.rows) {
        *index = it->second;
        found = true;
      }
    }
    if (!found) {
      // The raster, its outline and the table's own records.
      std::size_t cost = ink.rows.size() + 256;
      if (entries_.size() >= kMaxGlyphs || bytes_ + cost > kBudget) return false;
      std::string outline;
      if (DotCharstring(ink, kUnitsPerDot, kBudget - bytes_ - cost, &outline) == Traced::kTooBig) return false;
      cost += outline.size();
      bytes_ += cost;
      entries_.push_back(GlyphEntry{std::move(ink), advance, text, std::move(outline)});
      *index = entries_.size() - 1;
      by_ink_.emplace(hash, *index);
    }
    if (bm.serial != 0) {
      bytes_ += 64;
      by_serial_.emplace(key, *index);
    }
    return true;
  }

  const GlyphEntry& Entry(unsigned long index) const { return entries_[index]; }
  std::size_t Bytes() const { return bytes_; }
  // A glyph without ink.
  bool Blank(unsigned long index) const { return entries_[index].bitmap.width == 0; }
  // A glyph drawn as an image.
  bool Image(unsigned long index) const { return entries_[index].outline.empty(); }


 private:
  struct SerialKey {
    std::uint64_t serial;
    char32_t text;
    double advance;
    bool operator==(const SerialKey&) const = default;
  };
  struct SerialHash {
    std::size_t operator()(const SerialKey& k) const {
      std::uint64_t a;
      std::memcpy(&a, &k.advance, sizeof a);
      std::uint64_t h = k.serial * 0x9E3779B97F4A7C15ull;
      h ^= (static_cast<std::uint64_t>(k.text) << 32) ^ a;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };

  static std::size_t InkHash(const Bitmap& b, char32_t text, double advance) {
    std::size_t h = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(b.rows.data()), b.rows.size()));
    const std::size_t more[] = {static_cast<std::size_t>(b.width), static_cast<std::size_t>(b.height),
                                static_cast<std::size_t>(b.left), static_cast<std::size_t>(b.top),
                                static_cast<std::size_t>(text), std::hash<double>{}(advance)};
    for (std::size_t m : more) h = (h ^ m) * 0x100000001B3ull;
    return h;
  }

  GlyphTable() = default;

  std::vector<GlyphEntry> entries_;
  std::unordered_map<SerialKey, unsigned long, SerialHash> by_serial_;
  std::unordered_multimap<std::size_t, unsigned long> by_ink_;
  std::size_t bytes_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- PDF

std::size_t PdfGlyphBytes() { return GlyphTable::Get().Bytes(); }

namespace {

constexpr std::size_t kOutBuffer = 1 << 16;

// The words for a failed write of the file.
std::string WriteReason(int err) {
  switch (err) {
    case ENOSPC: return "no space left";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large";
    case EIO: return "input/output error";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "no such file";
    case ENOTDIR: return "no such folder";
    case EISDIR: return "is a folder";
    case EROFS: return "read-only file system";
    case ELOOP: return "too many levels of symbolic links";
    case EINTR: return "interrupted";
    case 0: return "can't write the file";
    default: return std::strerror(err);
  }
}

}  // namespace

// Written beside the target under a hidden name (.NAME.XXXXXX), so that a
// viewer watching the folder sees only whole files.
bool PdfDevice::OpenOutput(const std::string& path) {
  if (!file_.Begin(path, TemporaryName::kHidden)) {
    errno_ = errno;
    return false;
  }
  fd_ = file_.fd();
  return true;
}

bool PdfDevice::WriteOut(const unsigned char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      errno_ = w < 0 ? errno : ENOSPC;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool PdfDevice::FlushOut() {
  if (fd_ < 0 || errno_ != 0) return false;
  const bool ok = WriteOut(reinterpret_cast<const unsigned char*>(out_.data()), out_.size());
  written_ += out_.size();
  out_.clear();
  return ok;
}

void PdfDevice::Put(std::string_view bytes) {
  out_.append(bytes);
  if (out_.size() >= kOutBuffer) FlushOut();
}

int PdfDevice::NewObject() {
  where_.push_back(Where{0, 0});
  return static_cast<int>(where_.size());
}

void PdfDevice::Mark(int object) {
  where_[static_cast<std::size_t>(object) - 1] = Where{written_ + out_.size(), 0};
}

// An object other than a stream: kept for the object stream being filled,
// which is written once it holds kObjectsPerStream of them.
void PdfDevice::PutObject(int object, std::string_view body) {
  where_[static_cast<std::size_t>(object) - 1] = Where{packed_.size(), -1};
  packed_head_ += std::to_string(object) + " " + std::to_string(packed_body_.size()) + " ";
  packed_body_.append(body);
  packed_body_ += '\n';
  packed_.push_back(object);
  if (packed_.size() >= kObjectsPerStream || packed_body_.size() >= kOutBuffer) FlushObjects();
}

void PdfDevice::FlushObjects() {
  if (packed_.empty()) return;
  const int stream = NewObject();
  for (int object : packed_) where_[static_cast<std::size_t>(object) - 1].stream = stream;
  PutStream(stream,
            "/Type/ObjStm/N " + std::to_string(packed_.size()) + "/First " + std::to_string(packed_head_.size()),
            packed_head_ + packed_body_);
  packed_.clear();
  packed_head_.clear();
  packed_body_.clear();
}

namespace {

// A number as PDF writes it: no exponent, no trailing zeros.
std::string Num(double v) {
  if (v == static_cast<long long>(v)) return std::to_string(static_cast<long long>(v));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// The deflater of the PDF files written on this thread: one z_stream,
// reset for each stream, and one output buffer, both kept from stream to
// stream, so that a file of many streams does not build and free zlib's
// state and buffers for every one of them.
class Deflater {
 public:
  static Deflater& Get() {
    thread_local Deflater deflater;
    return deflater;
  }

  // The deflated bytes, valid until the next call; unless `always`,
  // nothing (false) when deflating would not make them smaller.
  bool Pack(std::string_view data, std::string_view* packed, bool always = false) {
    if (!ready_) return false;
    const uLong bound = deflateBound(&z_, static_cast<uLong>(data.size()));
    if (out_.size() < bound) out_.resize(bound);
    deflateReset(&z_);
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    z_.next_out = reinterpret_cast<Bytef*>(out_.data());
    z_.avail_out = static_cast<uInt>(out_.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
    const std::size_t n = out_.size() - z_.avail_out;
    if (n >= data.size() && !always) return false;
    *packed = std::string_view(out_.data(), n);
    return true;
  }

 private:
  Deflater() { ready_ = deflateInit(&z_, 6) == Z_OK; }
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }

  z_stream z_{};
  bool ready_ = false;
  std::string out_;
};

void Hex4(std::string& out, unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  out += buf;
}

// The character as UTF-16BE hex digits.
std::string Utf16Hex(char32_t c) {
  std::string out;
  if (c >= 0x10000) {
    c -= 0x10000;
    Hex4(out, 0xD800 + (c >> 10));
    Hex4(out, 0xDC00 + (c & 0x3FF));
  } else {
    Hex4(out, c);
  }
  return out;
}

// A text of the document information as a PDF string: printable ASCII
// as a literal string, anything else as UTF-16BE with its byte order mark
// in hex. Bytes that are not UTF-8 stand for U+FFFD.
std::string InfoString(std::string_view utf8) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (ascii) {
    std::string out = "(";
    for (char c : utf8) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  std::string out = "<FEFF";
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t n = utf8.size();
  while (n > 0) {
    char32_t c;
    int len = DecodeUtf8(p, n, &c);
    if (len <= 0) c = 0xFFFD, len = 1;
    out += Utf16Hex(c);
    p += len;
    n -= static_cast<std::size_t>(len);
  }
  return out + ">";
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

// A stream object: deflated when that is smaller, the filter's name counted.
void PdfDevice::PutStream(int object, std::string_view dict, const std::string& data) {
  static constexpr std::string_view kFilter = "/Filter/FlateDecode";
  Mark(object);
  std::string_view packed;
  const bool deflated = Deflater::Get().Pack(data, &packed) && packed.size() + kFilter.size() < data.size();
  const std::string_view body = deflated ? packed : std::string_view(data);
  Put(std::to_string(object) + " 0 obj<</Length " + std::to_string(body.size()));
  if (deflated) Put(kFilter);
  Put(dict);
  Put(">>stream\n");
  Put(body);
  Put("\nendstream\nendobj\n");
}

PdfDevice::PdfDevice(const std::string& path) {
  if (!OpenOutput(path)) return;
  out_.reserve(kOutBuffer + 4096);
  for (int i = 0; i < 4; ++i) NewObject();  // catalog, page tree, resources, information
  Put("%PDF-1.5\n%\xB5\xED\xAE\xFB\n");
}

PdfDevice::~PdfDevice() {
  Finish(nullptr);
  file_.Abandon();
}

bool PdfDevice::Ok(std::string* reason) const {
  if (errno_ == 0 && (fd_ >= 0 || finished_)) return true;
  if (reason) *reason = WriteReason(errno_);
  return false;
}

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
  // its serial; others in the shared glyph table.
  Recent* recent = nullptr;
  if (glyph->serial != 0) {
    recent = &recent_[glyph->serial % recent_.size()];
    if (recent->serial != glyph->serial || recent->text != text || recent->advance != advance) recent = nullptr;
  }
  if (!recent) {
    unsigned long index;
    if (!GlyphTable::Get().Index(*glyph, text, advance, &index)) {
      // No room for more glyphs in the font: the raster is drawn as it is.
      const Bitmap ink = Cropped(*glyph);
      if (ink.width == 0 || ink.height == 0) return;
      Image(ink, x, y);
      return;
    }
    if (GlyphTable::Get().Image(index)) {
      Image(GlyphTable::Get().Entry(index).bitmap, x, y);
      return;
    }
    const auto place = code_of_.find(index);
    Recent fresh{glyph->serial, text, advance, index, GlyphTable::Get().Blank(index),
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
  // otherwise, the Letter paper size.
  std::string size;
  if (paper_->width != PaperLetter().width || paper_->height != PaperLetter().height)
    size = "/MediaBox[0 0 " + Num(paper_->width * kPointsPerDot) + " " + Num(paper_->height * kPointsPerDot) + "]";
  PutObject(page, "<</Type/Page/Parent 2 0 R" + size + "/Contents " + std::to_string(contents) + " 0 R>>");
  page_objects_.push_back(page);
  content_.clear();
  content_.shrink_to_fit();
}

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
  for (unsigned long index : glyphs_) charstrings.push_back(GlyphTable::Get().Entry(index).outline);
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
    const double w = GlyphTable::Get().Entry(index).advance;
    if (++count[w] > most) most = count[w], common = w;
  }
  std::string out = "/DW " + Num(common * kUnitsPerDot);
  std::string list;
  for (std::size_t i = 0; i < glyphs_.size();) {
    if (GlyphTable::Get().Entry(glyphs_[i]).advance == common) {
      ++i;
      continue;
    }
    list += std::to_string(i + 1) + "[";
    for (; i < glyphs_.size() && GlyphTable::Get().Entry(glyphs_[i]).advance != common; ++i)
      list += Num(GlyphTable::Get().Entry(glyphs_[i]).advance * kUnitsPerDot) + " ";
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
    const Bitmap& b = GlyphTable::Get().Entry(index).bitmap;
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
    const char32_t text = GlyphTable::Get().Entry(glyphs_[first + i]).text;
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

// The cross-reference stream, which is the trailer too: for each object a
// type (1 at an offset, 2 in an object stream), the offset or the object
// stream's number, and the generation or the place in the object stream.
// Rows are stored as differences from the row above (the PNG Up predictor),
// so that the columns that hardly change deflate to almost nothing.
void PdfDevice::WriteXref() {
  const int self = NewObject();
  Mark(self);
  const std::uint64_t at = where_.back().at;
  int size = 1;
  while (size < 8 && (at >> (8 * size)) != 0) ++size;
  const std::size_t columns = 3 + static_cast<std::size_t>(size);
  std::string rows((where_.size() + 1) * (columns + 1), '\0');
  std::vector<unsigned char> row(columns, 0), above(columns, 0);
  auto put = [&](std::size_t r, int type, std::uint64_t field, unsigned third) {
    row[0] = static_cast<unsigned char>(type);
    for (int b = 0; b < size; ++b) row[1 + b] = static_cast<unsigned char>(field >> (8 * (size - 1 - b)));
    row[columns - 2] = static_cast<unsigned char>(third >> 8);
    row[columns - 1] = static_cast<unsigned char>(third);
    char* to = &rows[r * (columns + 1)];
    to[0] = 2;  // Up
    for (std::size_t i = 0; i < columns; ++i) to[1 + i] = static_cast<char>(row[i] - above[i]);
    above = row;
  };
  put(0, 0, 0, 0xFFFF);
  for (std::size_t i = 0; i < where_.size(); ++i) {
    const Where& w = where_[i];
    if (w.stream > 0) put(i + 1, 2, static_cast<std::uint64_t>(w.stream), static_cast<unsigned>(w.at));
    else put(i + 1, 1, w.at, 0);
  }
  std::string_view packed;
  if (!Deflater::Get().Pack(rows, &packed, true)) packed = rows;
  Put(std::to_string(self) + " 0 obj<</Type/XRef/Size " + std::to_string(where_.size() + 1) + "/W[1 " +
      std::to_string(size) + " 2]/Root 1 0 R/Info 4 0 R/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns " +
      std::to_string(columns) + ">>/Length " + std::to_string(packed.size()) + ">>stream\n");
  Put(packed);
  Put("\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
}

bool PdfDevice::Finish(std::string* reason) {
  if (!finished_) {
    finished_ = true;
    if (fd_ >= 0) {
      if (open_) EndPage();
      if (page_objects_.empty()) {
        // A PDF has at least one page: a job that printed nothing is a
        // blank sheet.
        BeginPage(PaperLetter());
        EndPage();
      }
      WriteFonts();
      std::string kids;
      for (int page : page_objects_) kids += std::to_string(page) + " 0 R ";
      PutObject(2, "<</Type/Pages/MediaBox[0 0 " + Num(PaperLetter().width * kPointsPerDot) + " " +
                       Num(PaperLetter().height * kPointsPerDot) + "]/Resources 3 0 R/Kids[" + kids + "]/Count " +
                       std::to_string(page_objects_.size()) + ">>");
      PutObject(1, "<</Type/Catalog/Pages 2 0 R>>");
      std::string info = "<<";
      if (!title_.empty()) info += "/Title" + InfoString(title_);
      if (!creator_.empty()) info += "/Creator" + InfoString(creator_);
      PutObject(4, info + "/Producer(KOPRAN2 virtual printer)>>");
      FlushObjects();
      WriteXref();
      const bool ok = FlushOut();
      fd_ = -1;
      // Put in place without waiting for the disk, as a conversion is: the
      // job can be printed again, and a failed write keeps the old file.
      if (!ok) file_.Abandon();
      else if (!file_.Commit(Replacement::Sync::kRenamed)) errno_ = errno == EINTR || errno == 0 ? EIO : errno;
    }
  }
  return Ok(reason);
}

// ---------------------------------------------------------------- PNG

namespace {
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rows,
              std::size_t stride);
}  // namespace

// The pages waiting to be encoded and the threads that encode them. A page
// that ends waits for room while as many pages as there are threads are
// held; the rasters of pages written are kept for the pages to come.
struct PngDevice::Writer {
  struct Job {
    std::string path;
    int width, height;
    std::size_t stride;
    std::vector<std::uint8_t> rows;
  };

  Writer() {
    const unsigned cpus = std::thread::hardware_concurrency();
    threads_wanted = std::clamp(cpus, 1u, 4u);
  }

  ~Writer() {
    {
      std::unique_lock lock(m);
      stop = true;
    }
    work.notify_all();
    for (std::thread& t : threads) t.join();
  }

  void Push(Job job) {
    std::unique_lock lock(m);
    room.wait(lock, [&] { return queue.size() + busy < threads_wanted; });
    queue.push_back(std::move(job));
    if (threads.size() < threads_wanted && threads.size() < queue.size() + busy)
      threads.emplace_back([this] { Run(); });
    work.notify_one();
  }

  bool Wait() {
    std::unique_lock lock(m);
    room.wait(lock, [&] { return queue.empty() && busy == 0; });
    return ok;
  }

  std::vector<std::uint8_t> Spare() {
    std::unique_lock lock(m);
    if (spare.empty()) return {};
    std::vector<std::uint8_t> rows = std::move(spare.back());
    spare.pop_back();
    return rows;
  }

  void Run() {
    std::unique_lock lock(m);
    for (;;) {
      work.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) return;
      Job job = std::move(queue.front());
      queue.pop_front();
      ++busy;
      lock.unlock();
      const bool written = WritePng(job.path, job.width, job.height, job.rows, job.stride);
      lock.lock();
      --busy;
      if (!written) ok = false;
      spare.push_back(std::move(job.rows));
      room.notify_all();
    }
  }

  std::mutex m;
  std::condition_variable work, room;
  std::deque<Job> queue;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::uint8_t>> spare;
  std::size_t threads_wanted = 1, busy = 0;
  bool ok = true, stop = false;
};

PngDevice::PngDevice(std::string dir) : dir_(std::move(dir)), writer_(std::make_unique<Writer>()) {}

PngDevice::~PngDevice() { writer_->Wait(); }

bool PngDevice::Ok() const { return writer_->Wait(); }

std::string PngDevice::PageFile(const std::string& dir, int page) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03d.png", page);
  return dir + "/" + name;
}

void PngDevice::BeginPage(const Paper& paper) {
  width_ = paper.width;
  height_ = paper.height;
  stride_ = static_cast<std::size_t>(width_ + 7) / 8;
  if (page_.empty()) page_ = writer_->Spare();
  page_.assign(stride_ * static_cast<std::size_t>(height_), 0xFF);
  open_ = true;
}

void PngDevice::Glyph(const BitmapRef& glyph, int x, int y, char32_t, double) {
  if (!open_ || glyph->rows.empty()) return;
  const Bitmap& b = *glyph;
  const int x0 = x + b.left, y0 = y - b.top;
  const int r0 = std::max(0, -y0), r1 = std::min(b.height, height_ - y0);
  if (x0 >= width_ || x0 + b.width <= 0) return;
  // Each raster byte lands on two page bytes: from dot x0 + 8i on.
  const int shift = x0 & 7;
  const int first = (x0 - shift) / 8;  // the page byte of dot x0, rounded down
  const int last = static_cast<int>(stride_) - 1;
  for (int r = r0; r < r1; ++r) {
    const std::uint8_t* from = &b.rows[static_cast<std::size_t>(r) * b.stride];
    std::uint8_t* to = &page_[static_cast<std::size_t>(y0 + r) * stride_];
    for (int i = 0; i < b.stride; ++i) {
      const unsigned v = from[i];
      if (v == 0) continue;
      const int at = first + i;
      if (at >= 0 && at <= last) to[at] &= static_cast<std::uint8_t>(~(v >> shift));
      if (shift && at + 1 >= 0 && at + 1 <= last) to[at + 1] &= static_cast<std::uint8_t>(~(v << (8 - shift)));
    }
  }
  // Dots beyond the paper's right edge in its last byte are padding.
}

namespace {

struct PngFile {
  std::FILE* file = nullptr;
  bool failed = false;
};

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* f = static_cast<PngFile*>(png_get_io_ptr(png));
  if (!f->failed && std::fwrite(data, 1, n, f->file) != n) f->failed = true;
}
void PngFlush(png_structp) {}
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The page as a 1-bit grey PNG file.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rows,
              std::size_t stride) {
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngError, &PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &out, &PngWrite, &PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Rows of text are mostly white: unfiltered rows, deflated as runs
    // only, compress about as well as any and take a fraction of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);  // 300 dpi
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(&rows[static_cast<std::size_t>(y) * stride]));
    png_write_end(png, info);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (std::fclose(out.file) != 0) ok = false;
  return ok && !out.failed;
}

}  // namespace

void PngDevice::EndPage() {
  ++pages_;
  if (!open_) return;
  open_ = false;
  writer_->Push(Writer::Job{PageFile(dir_, pages_), width_, height_, stride_, std::move(page_)});
  page_.clear();
}

}  // namespace kopran::pcl
