#include "text/decoder.h"

#include <iconv.h>

#include "text/decode_output.h"

namespace kopran {

TextDecoder::TextDecoder(const std::string& encoding, Begin begin)
    : at_start_(begin == Begin::kText) {
  switch (KindOfEncoding(encoding)) {
    case EncodingKind::kAuto:
      mode_ = Mode::kDetect;
      counts_.read_as = "VISCII";
      settled_ = false;
      break;
    case EncodingKind::kNone:  // never given to iconv; as a name iconv refuses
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

void TextDecoder::Decode(const unsigned char* in, std::size_t n, TextSink& sink) {
  switch (mode_) {
    case Mode::kViscii: {
      DecodeOutput out(sink, 0);
      out.Put(in, n);
      return;
    }
    case Mode::kUtf8: {
      DecodeOutput out(sink, n + 64);
      DecodeUtf8Block(in, n, out);
      return;
    }
    case Mode::kIconv: {
      DecodeOutput out(sink, 0);
      DecodeIconv(in, n, out, false);
      return;
    }
    case Mode::kDetect: {
      DecodeOutput out(sink, 0);
      DecodeDetecting(in, n, out);
      return;
    }
  }
}

void TextDecoder::Finish(TextSink& sink) {
  DecodeOutput out(sink, 0);
  switch (mode_) {
    case Mode::kDetect:
      FinishDetecting(out);
      return;
    case Mode::kViscii:
      return;
    case Mode::kUtf8:
      FinishUtf8(out);
      return;
    case Mode::kIconv:
      DecodeIconv(nullptr, 0, out, true);
      FinishUtf8(out);
      return;
  }
}

void TextDecoder::AddCounts(const TextCounts& more) { kopran::AddCounts(counts_, more); }

}  // namespace kopran
