#include "platform/pcl/devices.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/viscii.h"

namespace kopran::pcl {

namespace {

constexpr double kPointsPerDot = 72.0 / kDpi;
constexpr std::size_t kMaxRun = 1024;
constexpr std::size_t kMaxGlyphs = 1u << 16;

bool Printable(char32_t c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF &&
         !(c >= 0xD800 && c < 0xE000);
}

// Each byte's bits in the opposite order.
struct Reversed {
  std::uint8_t of[256];
  constexpr Reversed() : of() {
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int k = 0; k < 8; ++k)
        if (v & (1 << k)) r |= 0x80 >> k;
      of[v] = static_cast<std::uint8_t>(r);
    }
  }
};
constexpr Reversed kReversed;

// A cairo A1 surface of a raster (cairo's bit order is the machine's).
cairo_surface_t* MaskOf(const Bitmap& b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A1, b.width, b.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::memset(data, 0, static_cast<std::size_t>(stride) * b.height);
  for (int y = 0; y < b.height; ++y) {
    const std::uint8_t* from = &b.rows[static_cast<std::size_t>(y) * b.stride];
    unsigned char* to = data + static_cast<std::size_t>(y) * stride;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (int i = 0; i < b.stride; ++i) to[i] = kReversed.of[from[i]];
#else
    std::memcpy(to, from, static_cast<std::size_t>(b.stride));
#endif
  }
  cairo_surface_mark_dirty(s);
  return s;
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

// The glyphs of the one Type 3 font that all PDF pages of the process use:
// each distinct raster, with its text and advance, is one glyph. Entries
// are never changed or removed, so cairo's glyph caches stay valid; once
// the table's byte budget is spent, it takes no more, and further rasters
// are drawn as images.
//
// A raster is found by its serial first, so that a character printed again
// costs one look-up; a raster not seen before is compared by its ink with
// the glyphs already there (the same font downloaded by every job).
struct GlyphEntry {
  Bitmap bitmap;  // cut to its ink
  double advance;
  char32_t text;
  cairo_surface_t* mask = nullptr;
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
      // The raster, its mask for cairo and the table's own records.
      const std::size_t cost = ink.rows.size() + static_cast<std::size_t>(ink.width + 31) / 32 * 4 * ink.height + 256;
      if (entries_.size() >= kMaxGlyphs || bytes_ + cost > kBudget) return false;
      bytes_ += cost;
      entries_.push_back(GlyphEntry{std::move(ink), advance, text});
      *index = entries_.size() - 1;
      by_ink_.emplace(hash, *index);
    }
    if (bm.serial != 0) {
      bytes_ += 64;
      by_serial_.emplace(key, *index);
    }
    return true;
  }

  cairo_font_face_t* Face() { return face_; }
  std::size_t Bytes() const { return bytes_; }
  // A glyph without ink.
  bool Blank(unsigned long index) const { return entries_[index].bitmap.width == 0; }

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

  GlyphTable() {
    face_ = cairo_user_font_face_create();
    cairo_user_font_face_set_init_func(face_, &GlyphTable::Init);
    cairo_user_font_face_set_render_glyph_func(face_, &GlyphTable::Render);
  }

  // The font's extents bound every glyph's: cairo sizes the clip of a text
  // run by them.
  static cairo_status_t Init(cairo_scaled_font_t*, cairo_t*, cairo_font_extents_t* extents) {
    extents->ascent = 4096;
    extents->descent = 4096;
    extents->height = 8192;
    extents->max_x_advance = 4096;
    extents->max_y_advance = 0;
    return CAIRO_STATUS_SUCCESS;
  }

  static cairo_status_t Render(cairo_scaled_font_t*, unsigned long index, cairo_t* cr,
                               cairo_text_extents_t* extents) {
    GlyphTable& t = Get();
    if (index >= t.entries_.size()) return CAIRO_STATUS_SUCCESS;
    GlyphEntry& e = t.entries_[index];
    const Bitmap& b = e.bitmap;
    extents->x_bearing = b.left;
    extents->y_bearing = -b.top;
    extents->width = b.width;
    extents->height = b.height;
    extents->x_advance = e.advance;
    extents->y_advance = 0;
    if (b.width == 0 || b.height == 0) return CAIRO_STATUS_SUCCESS;
    if (e.mask == nullptr) e.mask = MaskOf(b);
    cairo_mask_surface(cr, e.mask, b.left, -b.top);
    return CAIRO_STATUS_SUCCESS;
  }

  cairo_font_face_t* face_;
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
    case 0: return "can't write the file";
    default: return std::strerror(err);
  }
}

// The file a path names once its symbolic links are followed; the path
// itself when it names nothing yet.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return path;
    link.resize(static_cast<std::size_t>(n));
    if (link[0] == '/') {
      path = link;
    } else {
      const auto slash = path.rfind('/');
      path = slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
  }
  return path;
}

}  // namespace

bool PdfDevice::OpenOutput(const std::string& path) {
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISREG(st.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    target_ = real ? real : path;
    std::free(real);
  } else {
    target_ = exists ? path : FollowLinks(path);
  }
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } else {
    const auto slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string temp = dir + "." + base + ".XXXXXX";
    fd_ = mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      temp_ = temp;
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd_, 0666 & ~mask);
    } else if (errno != ENOENT && errno != ENOTDIR) {
      // A folder we may not add to can still hold a file we may write.
      fd_ = open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
  }
  if (fd_ < 0) errno_ = errno;
  return fd_ >= 0;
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
  if (errno_ != 0) return false;
  const bool ok = WriteOut(out_.data(), out_.size());
  out_.clear();
  return ok;
}

int PdfDevice::StreamWrite(void* self, const unsigned char* data, unsigned int n) {
  auto* d = static_cast<PdfDevice*>(self);
  if (d->errno_ != 0) return CAIRO_STATUS_WRITE_ERROR;
  if (d->out_.size() + n > kOutBuffer && !d->FlushOut()) return CAIRO_STATUS_WRITE_ERROR;
  if (n >= kOutBuffer) return d->WriteOut(data, n) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  d->out_.insert(d->out_.end(), data, data + n);
  return CAIRO_STATUS_SUCCESS;
}

PdfDevice::PdfDevice(const std::string& path) {
  if (!OpenOutput(path)) return;
  out_.reserve(kOutBuffer);
  surface_ = cairo_pdf_surface_create_for_stream(
      [](void* self, const unsigned char* data, unsigned int n) {
        return static_cast<cairo_status_t>(StreamWrite(self, data, n));
      },
      this, PaperLetter().width * kPointsPerDot, PaperLetter().height * kPointsPerDot);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "KOPRAN2 virtual printer");
  cr_ = cairo_create(surface_);
  cairo_scale(cr_, kPointsPerDot, kPointsPerDot);  // user space: printer dots
  cairo_set_font_face(cr_, GlyphTable::Get().Face());
  cairo_set_font_size(cr_, 1.0);  // font space: printer dots
  cairo_set_source_rgb(cr_, 0, 0, 0);
}

PdfDevice::~PdfDevice() {
  Finish(nullptr);
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

bool PdfDevice::Ok(std::string* reason) const {
  cairo_status_t st = surface_ ? cairo_surface_status(surface_) : CAIRO_STATUS_WRITE_ERROR;
  if (st == CAIRO_STATUS_SUCCESS && cr_ && cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
    st = cairo_status(cr_);
  if (st == CAIRO_STATUS_SUCCESS && errno_ == 0) return true;
  if (reason) {
    *reason = errno_ != 0 || st == CAIRO_STATUS_WRITE_ERROR ? WriteReason(errno_)
                                                            : cairo_status_to_string(st);
  }
  return false;
}

void PdfDevice::BeginPage(const Paper& paper) {
  if (!cr_ || finished_) return;
  cairo_pdf_surface_set_size(surface_, paper.width * kPointsPerDot, paper.height * kPointsPerDot);
}

void PdfDevice::Glyph(const BitmapRef& glyph, int x, int y, char32_t text, double advance) {
  if (!cr_ || finished_) return;
  if (!Printable(text)) text = 0;
  unsigned long index;
  if (!GlyphTable::Get().Index(*glyph, text, advance, &index)) {
    // No room for more glyphs in the font: the raster is drawn as it is.
    const Bitmap ink = Cropped(*glyph);
    if (ink.width == 0 || ink.height == 0) return;
    FlushRun();  // what was printed before stays below it
    cairo_surface_t* mask = MaskOf(ink);
    cairo_mask_surface(cr_, mask, x + ink.left, y - ink.top);
    cairo_surface_destroy(mask);
    return;
  }
  // Blanks before the first ink of a line (the left offset) print nothing
  // and are left out; a line of nothing but blanks keeps them, as its text.
  if (y != line_y_) {
    KeepBlankLine();
    line_y_ = y;
    line_ink_ = false;
  }
  if (!line_ink_) {
    if (text == U' ' && GlyphTable::Get().Blank(index)) {
      lead_.push_back(RunGlyph{index, static_cast<double>(x), static_cast<double>(y)});
      return;
    }
    line_ink_ = true;
    lead_.clear();
  }
  run_.push_back(RunGlyph{index, static_cast<double>(x), static_cast<double>(y)});
  std::size_t before = run_text_.size();
  if (text != 0) AppendUtf8(run_text_, text);
  run_bytes_.push_back(static_cast<int>(run_text_.size() - before));
  if (run_.size() >= kMaxRun) FlushRun();
}

void PdfDevice::KeepBlankLine() {
  for (const RunGlyph& g : lead_) {
    run_.push_back(g);
    run_text_ += ' ';
    run_bytes_.push_back(1);
  }
  lead_.clear();
  if (run_.size() >= kMaxRun) FlushRun();
}

void PdfDevice::FlushRun() {
  if (run_.empty()) return;
  std::vector<cairo_glyph_t> glyphs(run_.size());
  std::vector<cairo_text_cluster_t> clusters(run_.size());
  for (std::size_t i = 0; i < run_.size(); ++i) {
    glyphs[i] = cairo_glyph_t{run_[i].index, run_[i].x, run_[i].y};
    clusters[i] = cairo_text_cluster_t{run_bytes_[i], 1};
  }
  cairo_show_text_glyphs(cr_, run_text_.data(), static_cast<int>(run_text_.size()), glyphs.data(),
                         static_cast<int>(glyphs.size()), clusters.data(),
                         static_cast<int>(clusters.size()), cairo_text_cluster_flags_t(0));
  run_.clear();
  run_text_.clear();
  run_bytes_.clear();
}

void PdfDevice::EndPage() {
  if (!cr_ || finished_) return;
  KeepBlankLine();
  line_y_ = -1 << 30;
  FlushRun();
  cairo_show_page(cr_);
  ++pages_;
}

bool PdfDevice::Finish(std::string* reason) {
  if (!finished_) {
    finished_ = true;
    if (surface_) {
      if (cr_) {
        KeepBlankLine();
        FlushRun();
      }
      cairo_surface_finish(surface_);
    }
    if (fd_ >= 0) {
      bool ok = Ok(nullptr) && FlushOut();
      if (close(fd_) != 0 && ok) {
        errno_ = errno == EINTR ? EIO : errno;
        ok = false;
      }
      fd_ = -1;
      if (ok && !temp_.empty()) {
        if (rename(temp_.c_str(), target_.c_str()) != 0) errno_ = errno;
        else committed_ = true;
      }
      if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
    }
  }
  return Ok(reason);
}

// ---------------------------------------------------------------- PNG

PngDevice::PngDevice(std::string dir) : dir_(std::move(dir)) {}

PngDevice::~PngDevice() = default;

std::string PngDevice::PageFile(const std::string& dir, int page) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03d.png", page);
  return dir + "/" + name;
}

void PngDevice::BeginPage(const Paper& paper) {
  width_ = paper.width;
  height_ = paper.height;
  stride_ = static_cast<std::size_t>(width_ + 7) / 8;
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
    // Rows of text are mostly white: unfiltered rows at a fast level
    // compress about as well as any and take a fraction of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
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
  if (!WritePng(PageFile(dir_, pages_), width_, height_, page_, stride_)) ok_ = false;
}

}  // namespace kopran::pcl
