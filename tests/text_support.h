// Texts for the decoder and encoding tests: the sample texts of examples/,
// and the same text decomposed (NFD) or with CR LF line ends.
#pragma once
#include <utf8proc.h>

#include <cstdlib>
#include <string>

#include "harness.h"
#include "shell/settings.h"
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
