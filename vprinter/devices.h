// Page devices for the PCL interpreter: a PDF file, PNG images of
// the pages at 300 dpi, and a tee that feeds several devices at once.
#pragma once
#include <utility>
#include <vector>

#include "vprinter/pcl.h"
#include "vprinter/pdf_device.h"
#include "vprinter/png_device.h"

namespace kopran::pcl {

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
