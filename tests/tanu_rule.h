// The TANU conversion rule one byte at a time, as the tests and the fuzz
// target hold the program's block-wise conversion against it: every byte
// through the translation table, a tab as eight spaces, CR LF inserted when
// a line runs past 77 bytes.
#pragma once
#include <cstddef>
#include <string>

#include "text/translate.h"

namespace kopran::test {

inline std::string TanuRule(const unsigned char* data, std::size_t size) {
  std::string out;
  int XPosition = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char Character = Translate[data[i]];
    if (++XPosition > 77) {
      out += "\r\n";
      XPosition = 0;
    }
    if (Character == '\n' || Character == '\r') {
      XPosition = 0;
      out += static_cast<char>(Character);
    } else if (Character == kTabCode) {
      out.append(8, ' ');
    } else {
      out += static_cast<char>(Character);
    }
  }
  return out;
}

inline std::string TanuRule(const std::string& viscii) {
  return TanuRule(reinterpret_cast<const unsigned char*>(viscii.data()), viscii.size());
}

}  // namespace kopran::test
