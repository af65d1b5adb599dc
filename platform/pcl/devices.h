// Page devices for the PCL interpreter: a PDF file (cairo), PNG images of
// the pages at 300 dpi, and a tee that feeds several devices at once.
#pragma once
#include <string>
#include <vector>

#include "platform/pcl/pcl.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace kopran::pcl {

// One PDF file; each page the paper's size. Glyphs are characters of a
// Type 3 font made from the downloaded rasters, so every raster is stored
// once and the text of the pages is searchable and copyable.
//
// The file is written as a temporary file beside the target (a symbolic
// link is followed to its target) and renamed over it only once it is
// complete, so a failed job leaves the previous file as it was. A target
// that exists and is not a regular file (a device, a pipe) is written in
// place.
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

  // Completes the file. False (with a reason, such as "no space left") when
  // it could not be written; the target is then left as it was.
  bool Finish(std::string* reason = nullptr);

 private:
  void FlushRun();
  void KeepBlankLine();
  bool OpenOutput(const std::string& path);
  bool WriteOut(const unsigned char* data, std::size_t n);
  bool FlushOut();
  static int StreamWrite(void* self, const unsigned char* data, unsigned int n);

  int fd_ = -1;
  int errno_ = 0;            // the first failed write, open or close
  std::string target_;       // the file that the PDF is to become
  std::string temp_;         // the file written, when not the target
  std::vector<unsigned char> out_;  // bytes not yet written
  bool committed_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool finished_ = false;
  int pages_ = 0;
  struct RunGlyph {
    unsigned long index;
    double x, y;
  };
  std::vector<RunGlyph> run_;
  int line_y_ = -1 << 30;  // the baseline of the glyphs last shown
  bool line_ink_ = false;   // anything but blanks shown on it yet
  std::vector<RunGlyph> lead_;  // its blanks while it has no ink
  std::string run_text_;
  std::vector<int> run_bytes_;  // UTF-8 bytes of each glyph's text
};

// Bytes held by the glyphs that the PDF files of the process share; they
// stay within a fixed budget.
std::size_t PdfGlyphBytes();

// PNG images DIR/page-001.png, DIR/page-002.png, ...: black dots on white,
// 300 dpi, each pixel one printer dot, one bit a pixel. The page being
// printed is held as its 1-bit raster and nothing more.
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
  int width_ = 0, height_ = 0;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> page_;  // PNG order: bit 7 leftmost, 1 white
  bool open_ = false;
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
