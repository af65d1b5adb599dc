#include "text/decoder.h"

#include <iconv.h>

namespace kopran {

TextDecoder::TextDecoder(const std::string& encoding) {
  switch (KindOfEncoding(encoding)) {
    case EncodingKind::kAuto:
      mode_ = Mode::kDetect;
      counts_.read_as = "VISCII";
      settled_ = false;
      break;
    case EncodingKind::kViscii: mode_ = Mode::kViscii; counts_.read_as = "VISCII"; break;
    case EncodingKind::kUtf8: mode_ = Mode::kUtf8; counts_.read_as = "UTF-8"; break;
    case EncodingKind::kIconv: {
      iconv_t cd = iconv_open("UTF-8", encoding.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) {
        mode_ = Mode::kViscii;
        counts_.read_as = "VISCII";
      } else {
        mode_ = Mode::kIconv;
        iconv_ = cd;
        counts_.read_as = encoding;
      }
      break;
    }
  }
}

TextDecoder::~TextDecoder() {
  if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

void TextDecoder::AddCounts(const TextCounts& more) { kopran::AddCounts(counts_, more); }

void TextDecoder::FlushAtCut(std::string& out) {
  if (mode_ == Mode::kUtf8) FinishUtf8(out);
}

void TextDecoder::DecodePart(const unsigned char* in, std::size_t n, std::string& out,
                             TextCounts& counts) {
  TextDecoder part("utf-8");
  part.at_start_ = false;  // a byte-order mark here is no mark of the text's start
  part.Push(in, n, out);
  part.Finish(out);
  counts = part.counts_;
}

}  // namespace kopran
