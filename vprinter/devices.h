// Page devices for the PCL interpreter: a PDF file (cairo), PNG images of
// the pages at 300 dpi, and a tee that feeds several devices at once.
#pragma once
#include <string>
#include <vector>

#include "vprinter/pcl.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace kopran::pcl {

// One PDF file; each page the paper's size. Glyphs are characters of a
// Type 3 font made from the downloaded rasters, so every raster is stored
// once and the text of the pages is searchable and copyable.
class PdfDevice : public Device {
 public:
  explicit PdfDevice(const std::string& path);
  ~PdfDevice() override;
  PdfDevice(const PdfDevice&) = delete;
  PdfDevice& operator=(const PdfDevice&) = delete;

  // False (with a reason) when the file cannot be written.
  bool Ok(std::string* reason = nullptr) const;

  void BeginPage(const Paper& paper) override;
  void Glyph(const BitmapRef& glyph, int x, int y, char32_t text, double advance) override;
  void EndPage() override;

  // Completes the file. False (with a reason) when it could not be written.
  bool Finish(std::string* reason = nullptr);

 private:
  void FlushRun();

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool finished_ = false;
  int pages_ = 0;
  struct RunGlyph {
    unsigned long index;
    double x, y;
  };
  std::vector<RunGlyph> run_;
  std::string run_text_;
  std::vector<int> run_bytes_;  // UTF-8 bytes of each glyph's text
};

// PNG images DIR/page-001.png, DIR/page-002.png, ...: black dots on white,
// 300 dpi, each pixel one printer dot.
class PngDevice : public Device {
 public:
  explicit PngDevice(std::string dir);
  ~PngDevice() override;
  PngDevice(const PngDevice&) = delete;
  PngDevice& operator=(const PngDevice&) = delete;

  void BeginPage(const Paper& paper) override;
  void Glyph(const BitmapRef& glyph, int x, int y, char32_t text, double advance) override;
  void EndPage() override;

  // True while every image has been written.
  bool Ok() const { return ok_; }
  int Pages() const { return pages_; }
  static std::string PageFile(const std::string& dir, int page);  // page from 1

 private:
  std::string dir_;
  cairo_surface_t* image_ = nullptr;
  int pages_ = 0;
  bool ok_ = true;
};

// Passes every call on to each device in turn.
class TeeDevice : public Device {
 public:
  explicit TeeDevice(std::vector<Device*> devices) : devices_(std::move(devices)) {}
  void BeginPage(const Paper& paper) override {
    for (Device* d : devices_) d->BeginPage(paper);
  }
  void Glyph(const BitmapRef& glyph, int x, int y, char32_t text, double advance) override {
    for (Device* d : devices_) d->Glyph(glyph, x, y, text, advance);
  }
  void EndPage() override {
    for (Device* d : devices_) d->EndPage();
  }

 private:
  std::vector<Device*> devices_;
};

}  // namespace kopran::pcl
