#include "job/names.h"

#include "text/decoder.h"
#include "text/escape.h"
#include "text/viscii.h"

namespace kopran {

std::string NameTitle(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n;) {
    char32_t c = 0;
    const int len = s[i] < 0x80 ? 1 : DecodeUtf8(s + i, n - i, &c);
    if (len <= 0) {
      out += "\\x";
      out += kHex[s[i] >> 4];
      out += kHex[s[i] & 0xF];
      ++i;
      continue;
    }
    out.append(name, i, static_cast<std::size_t>(len));
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::string HeaderName(const std::string& title, const CharCoverage* coverage) {
  // The page's own text comes through a decoder that knows which
  // characters the printer draws; the name goes the same way.
  const std::string shown = EscapeControls(title);
  TextDecoder decoder("UTF-8", TextDecoder::Begin::kText, coverage);
  std::string out;
  TextSink sink(out);
  decoder.Decode(reinterpret_cast<const unsigned char*>(shown.data()), shown.size(), sink);
  decoder.Finish(sink);
  return out;
}

}  // namespace kopran
