// The PNG device of the PCL interpreter: the pages as images at 300 dpi.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vprinter/pcl.h"

namespace kopran::pcl {

// PNG images DIR/page-001.png, DIR/page-002.png, ...: black dots on white,
// 300 dpi, each pixel one printer dot, one bit a pixel. The page being
// printed is held as its 1-bit raster; a page that has ended is encoded on
// a thread of its own while the next is printed, a few pages at most at
// once, so that a job's memory does not grow with its pages.
class PngDevice : public Device {
 public:
  explicit PngDevice(std::string dir);
  ~PngDevice() override;  // waits for the pages being written
  PngDevice(const PngDevice&) = delete;
  PngDevice& operator=(const PngDevice&) = delete;

  void BeginPage(const Paper& paper) override;
  void Glyph(const BitmapRef& glyph, int x, int y, char32_t text, double advance) override;
  void EndPage() override;

  // True while every image has been written; waits for the pages being
  // written first, so that they are all on disk when it returns.
  bool Ok() const;
  int Pages() const { return pages_; }
  static std::string PageFile(const std::string& dir, int page);  // page from 1

 private:
  struct Writer;
  std::string dir_;
  int width_ = 0, height_ = 0;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> page_;  // PNG order: bit 7 leftmost, 1 white
  bool open_ = false;
  int pages_ = 0;
  std::unique_ptr<Writer> writer_;
};

}  // namespace kopran::pcl
