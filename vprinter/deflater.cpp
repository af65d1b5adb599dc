/*
 * Compresses a block whole, in one zlib call, into a buffer sized beforehand for the worst case.
 */
#include "vprinter/deflater.h"

namespace kopran::pcl {

bool Deflater::Pack(std::string_view data, std::string_view* packed, bool always) {
  if (!ready_) return false;
  const uLong bound = deflateBound(&z_, static_cast<uLong>(data.size()));
  if (out_.size() < bound) out_.resize(bound);
  deflateReset(&z_);
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z_.avail_in = static_cast<uInt>(data.size());
  z_.next_out = reinterpret_cast<Bytef*>(out_.data());
  z_.avail_out = static_cast<uInt>(out_.size());
  // The room from deflateBound lets this single call finish the stream.
  if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
  const std::size_t n = out_.size() - z_.avail_out;
  // Equal size is no gain: without always, 100 bytes packed into 100 give false.
  if (n >= data.size() && !always) return false;
  *packed = std::string_view(out_.data(), n);
  return true;
}

// If this fails, Pack returns false.
Deflater::Deflater() { ready_ = deflateInit(&z_, 6) == Z_OK; }

Deflater::~Deflater() {
  if (ready_) deflateEnd(&z_);
}

}  // namespace kopran::pcl
