// Texts for the decoder and encoding tests: the sample texts of examples/,
// the same text decomposed (NFD) or with CR LF line ends, or in another
// encoding through the system's iconv; and a text through the decoder.
#pragma once
#include <iconv.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "shell/settings.h"
#include "text/decoder.h"
#include "text/detect.h"
#include "text/encoding.h"

namespace kopran::test {

inline std::string Example(const std::string& name) {
  return ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/" + name);
}

inline std::string Nfd(const std::string& utf8) {
  auto* p = utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(utf8.c_str()));
  std::string out(reinterpret_cast<char*>(p));
  std::free(p);
  return out;
}

inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// UTF-8 text in another encoding (an iconv name), through the system's
// iconv(3); fails the test when iconv lacks the encoding or the encoding a
// character of the text.
inline std::string Iconv(const std::string& utf8, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(utf8.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(utf8.data());
  std::size_t il = utf8.size();
  char* op = out.data();
  std::size_t ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << to << ": " << utf8;
  iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// The score of bytes read in the 8-bit encoding e.
inline Score ScoreBytes(EightBit e, const std::string& bytes) {
  return ScoreReading(e, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// What a decoder gave for a whole input: the text, its counts, and whether
// it found the input no text.
struct Decoded {
  std::string text;
  TextCounts counts;
  bool not_text = false;
};

// The whole input through a decoder of the encoding named ("auto": none),
// pushed in pieces of `piece` bytes, with the printer's coverage (nullptr:
// VISCII bytes only, as for the conversion) and the decoder's begin.
inline Decoded DecodeInPieces(const std::string& encoding, const std::string& input, std::size_t piece = 1 << 16,
                              const CharCoverage* coverage = nullptr,
                              TextDecoder::Begin begin = TextDecoder::Begin::kText) {
  TextDecoder decoder(encoding, begin, coverage);
  Decoded d;
  TextSink sink(d.text);
  for (std::size_t at = 0; at < input.size(); at += piece)
    decoder.Decode(reinterpret_cast<const unsigned char*>(input.data() + at), std::min(piece, input.size() - at),
                   sink);
  decoder.Finish(sink);
  d.counts = decoder.counts();
  d.not_text = decoder.NotText();
  return d;
}

// The text encoding named for the menu's jobs of one test, as --encoding
// names it (a file that is no text is then printed all the same); automatic
// detection again after it.
class NamedEncoding {
 public:
  explicit NamedEncoding(const char* name) {
    std::string why;
    named_ = CheckTextEncoding(name, why);
    if (named_) Menu().settings.encoding = name;
  }
  ~NamedEncoding() { Menu().settings.encoding = "auto"; }
  NamedEncoding(const NamedEncoding&) = delete;
  NamedEncoding& operator=(const NamedEncoding&) = delete;
  bool named() const { return named_; }

 private:
  bool named_ = false;
};

}  // namespace kopran::test
