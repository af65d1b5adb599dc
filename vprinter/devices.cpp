#include "vprinter/devices.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "text/viscii.h"

namespace kopran::pcl {

namespace {

constexpr double kPointsPerDot = 72.0 / kDpi;
constexpr std::size_t kMaxRun = 1024;
constexpr std::size_t kMaxGlyphs = 1u << 16;

bool Printable(char32_t c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF &&
         !(c >= 0xD800 && c < 0xE000);
}

// A cairo A1 surface of a raster (cairo's bit order is the machine's).
cairo_surface_t* MaskOf(const Bitmap& b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A1, b.width, b.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::memset(data, 0, static_cast<std::size_t>(stride) * b.height);
  for (int y = 0; y < b.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < b.width; ++x) {
      if (!b.Dot(x, y)) continue;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      row[x >> 5] |= 1u << (x & 31);
#else
      row[x >> 5] |= 0x80000000u >> (x & 31);
#endif
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The glyphs of the one Type 3 font that all PDF pages of the process use:
// each distinct raster, with its text and advance, is one glyph. Entries
// are never changed or removed, so cairo's glyph caches stay valid.
struct GlyphEntry {
  BitmapRef bitmap;
  double advance;
  cairo_surface_t* mask = nullptr;
};

class GlyphTable {
 public:
  static GlyphTable& Get() {
    static GlyphTable table;
    return table;
  }

  // The glyph index of a raster printed as text with this advance; false
  // when the table is full.
  bool Index(const BitmapRef& bm, char32_t text, double advance, unsigned long* index) {
    std::string key;
    key.reserve(24 + bm->rows.size());
    const int head[4] = {bm->width, bm->height, bm->left, bm->top};
    key.append(reinterpret_cast<const char*>(head), sizeof head);
    key.append(reinterpret_cast<const char*>(&text), sizeof text);
    key.append(reinterpret_cast<const char*>(&advance), sizeof advance);
    key.append(reinterpret_cast<const char*>(bm->rows.data()), bm->rows.size());
    auto it = index_.find(key);
    if (it != index_.end()) {
      *index = it->second;
      return true;
    }
    if (entries_.size() >= kMaxGlyphs) return false;
    entries_.push_back(GlyphEntry{Cropped(*bm), advance});
    *index = entries_.size() - 1;
    index_.emplace(std::move(key), *index);
    return true;
  }

  cairo_font_face_t* Face() { return face_; }

  // The raster cut down to its ink, with the offsets moved to match: the
  // same dots in fewer bytes.
  static BitmapRef Cropped(const Bitmap& b) {
    int x0 = b.width, x1 = -1, y0 = b.height, y1 = -1;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x)
        if (b.Dot(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    auto c = std::make_shared<Bitmap>();
    if (x1 < 0) return c;  // blank
    c->width = x1 - x0 + 1;
    c->height = y1 - y0 + 1;
    c->left = b.left + x0;
    c->top = b.top - y0;
    c->stride = (c->width + 7) / 8;
    c->rows.assign(static_cast<std::size_t>(c->stride) * c->height, 0);
    for (int y = 0; y < c->height; ++y)
      for (int x = 0; x < c->width; ++x)
        if (b.Dot(x0 + x, y0 + y))
          c->rows[static_cast<std::size_t>(y) * c->stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return c;
  }

 private:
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
    const Bitmap& b = *e.bitmap;
    extents->x_bearing = b.left;
    extents->y_bearing = -b.top;
    extents->width = b.width;
    extents->height = b.height;
    extents->x_advance = e.advance;
    extents->y_advance = 0;
    if (b.width == 0 || b.height == 0 || b.Blank()) return CAIRO_STATUS_SUCCESS;
    if (e.mask == nullptr) e.mask = MaskOf(b);
    cairo_mask_surface(cr, e.mask, b.left, -b.top);
    return CAIRO_STATUS_SUCCESS;
  }

  cairo_font_face_t* face_;
  std::vector<GlyphEntry> entries_;
  std::unordered_map<std::string, unsigned long> index_;
};

}  // namespace

// ---------------------------------------------------------------- PDF

PdfDevice::PdfDevice(const std::string& path) {
  surface_ = cairo_pdf_surface_create(path.c_str(), PaperLetter().width * kPointsPerDot,
                                      PaperLetter().height * kPointsPerDot);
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
}

bool PdfDevice::Ok(std::string* reason) const {
  cairo_status_t st = cairo_surface_status(surface_);
  if (st == CAIRO_STATUS_SUCCESS && cr_ && cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
    st = cairo_status(cr_);
  if (st == CAIRO_STATUS_SUCCESS) return true;
  if (reason) *reason = st == CAIRO_STATUS_WRITE_ERROR ? "can't write the file" : cairo_status_to_string(st);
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
  if (!GlyphTable::Get().Index(glyph, text, advance, &index)) {
    // No room for more glyphs in the font: the raster is drawn as it is.
    if (glyph->Blank() || glyph->width == 0 || glyph->height == 0) return;
    cairo_surface_t* mask = MaskOf(*glyph);
    cairo_mask_surface(cr_, mask, x + glyph->left, y - glyph->top);
    cairo_surface_destroy(mask);
    return;
  }
  run_.push_back(RunGlyph{index, static_cast<double>(x), static_cast<double>(y)});
  std::size_t before = run_text_.size();
  if (text != 0) AppendUtf8(run_text_, text);
  run_bytes_.push_back(static_cast<int>(run_text_.size() - before));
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
  FlushRun();
  cairo_show_page(cr_);
  ++pages_;
}

bool PdfDevice::Finish(std::string* reason) {
  if (!finished_ && surface_) {
    if (cr_) FlushRun();
    finished_ = true;
    cairo_surface_finish(surface_);
  }
  return Ok(reason);
}

// ---------------------------------------------------------------- PNG

PngDevice::PngDevice(std::string dir) : dir_(std::move(dir)) {}

PngDevice::~PngDevice() {
  if (image_) cairo_surface_destroy(image_);
}

std::string PngDevice::PageFile(const std::string& dir, int page) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03d.png", page);
  return dir + "/" + name;
}

void PngDevice::BeginPage(const Paper& paper) {
  if (image_) cairo_surface_destroy(image_);
  image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, paper.width, paper.height);
  if (cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) {
    ok_ = false;
    return;
  }
  cairo_surface_flush(image_);
  std::memset(cairo_image_surface_get_data(image_), 0xFF,
              static_cast<std::size_t>(cairo_image_surface_get_stride(image_)) * paper.height);
}

void PngDevice::Glyph(const BitmapRef& glyph, int x, int y, char32_t, double) {
  if (!image_ || cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) return;
  unsigned char* data = cairo_image_surface_get_data(image_);
  const int stride = cairo_image_surface_get_stride(image_);
  const int w = cairo_image_surface_get_width(image_);
  const int h = cairo_image_surface_get_height(image_);
  const Bitmap& b = *glyph;
  const int x0 = x + b.left, y0 = y - b.top;
  for (int r = 0; r < b.height; ++r) {
    const int py = y0 + r;
    if (py < 0 || py >= h) continue;
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(py) * stride);
    for (int c = 0; c < b.width; ++c) {
      const int px = x0 + c;
      if (px >= 0 && px < w && b.Dot(c, r)) row[px] = 0;
    }
  }
}

void PngDevice::EndPage() {
  ++pages_;
  if (!image_) return;
  cairo_surface_mark_dirty(image_);
  if (cairo_surface_write_to_png(image_, PageFile(dir_, pages_).c_str()) != CAIRO_STATUS_SUCCESS)
    ok_ = false;
  cairo_surface_destroy(image_);
  image_ = nullptr;
}

}  // namespace kopran::pcl
