// The deflater of the PDF files written on this thread: one z_stream,
// reset for each stream, and one output buffer, both kept from stream to
// stream, so that a file of many streams does not build and free zlib's
// state and buffers for every one of them.
#pragma once
#include <zlib.h>

#include <string>
#include <string_view>

namespace kopran::pcl {

class Deflater {
 public:
  static Deflater& Get() {
    thread_local Deflater deflater;
    return deflater;
  }

  // The deflated bytes, valid until the next call; unless `always`,
  // nothing (false) when deflating would not make them smaller.
  bool Pack(std::string_view data, std::string_view* packed, bool always = false);

 private:
  Deflater();
  ~Deflater();

  z_stream z_{};
  bool ready_ = false;
  std::string out_;
};

}  // namespace kopran::pcl
