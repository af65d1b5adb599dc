/*
 * Picks a reading mode from the encoding's name and sends each block of input to the matching
 * routine: VISCII is copied, UTF-8 decoded, other encodings go through iconv, and detection holds
 * bytes back until it settles on one of those three. The mode can therefore change between two
 * calls of Decode. Finish comes after the last block, since all modes but VISCII may still hold
 * bytes or a character.
 */
#include "text/decoder.h"

#include <iconv.h>

#include <cstring>

#include "text/decode_output.h"

namespace kopran {

TextDecoder::TextDecoder(const std::string& encoding, Begin begin, const CharCoverage* coverage)
    : at_start_(begin == Begin::kText), coverage_(coverage) {
  counts_.beyond_viscii = coverage != nullptr;
  switch (KindOfEncoding(encoding)) {
    case EncodingKind::kAuto:
      mode_ = Mode::kDetect;
      counts_.read_as = "VISCII";
      // The member starts out true, so only detection has a head to judge, and NotText stays false
      // for a named encoding.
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
  // Tests the pointer, not the mode: detection may have opened the converter later, and a failed
  // iconv_open leaves it null.
  if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

void TextDecoder::Decode(const unsigned char* in, std::size_t n, TextSink& sink) {
  switch (mode_) {
    case Mode::kViscii: {
      DecodeOutput out(sink, 0);
      PutViscii(in, n, out);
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
      // Also finishes the UTF-8 or iconv reading that it may choose here, so nothing more is
      // needed.
      FinishDetecting(out);
      return;
    case Mode::kViscii:
      return;
    case Mode::kUtf8:
      FinishUtf8(out);
      return;
    case Mode::kIconv:
      // Before FinishUtf8, because what the converter still holds comes out as UTF-8 and may leave
      // a last character waiting there.
      DecodeIconv(nullptr, 0, out, true);
      FinishUtf8(out);
      return;
  }
}

// Qualified because the member's own name hides the free function.
void TextDecoder::AddCounts(const TextCounts& more) { kopran::AddCounts(counts_, more); }

// VISCII bytes as they are; with a coverage, each US among them as the
// form of U+001F.
void TextDecoder::PutViscii(const unsigned char* in, std::size_t n, DecodeOutput& out) {
  if (!coverage_) {
    out.Put(in, n);
    return;
  }
  while (n > 0) {
    const void* us = std::memchr(in, kExtended, n);
    const std::size_t k = us ? static_cast<std::size_t>(static_cast<const unsigned char*>(us) - in) : n;
    out.Put(in, k);
    if (k == n) return;
    // Room comes before out.o is read, as growing can move the output. With a coverage, "a", US,
    // "b" gives 1 + 4 + 1 = 6 bytes.
    out.Room(kExtendedSize);
    PutExtended(kExtended, reinterpret_cast<unsigned char*>(out.o));
    out.o += kExtendedSize;
    in += k + 1;
    n -= k + 1;
  }
}

void CarryUs(std::string& s, std::size_t from) {
  if (from >= s.size() || !std::memchr(s.data() + from, kExtended, s.size() - from)) return;
  std::string forms;
  for (std::size_t i = from; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) != kExtended) {
      forms += s[i];
      continue;
    }
    unsigned char form[kExtendedSize];
    PutExtended(kExtended, form);
    forms.append(reinterpret_cast<const char*>(form), kExtendedSize);
  }
  // The forms are longer than the bytes they replace, so the tail is rebuilt apart and put back;
  // s[0..from) stays untouched.
  s.resize(from);
  s += forms;
}

}  // namespace kopran
