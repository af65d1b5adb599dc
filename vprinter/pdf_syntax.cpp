/*
 * Turns numbers and text into the exact characters a PDF file holds, building each result in a
 * string; InfoString relies on Utf16Hex for text beyond printable ASCII.
 */
#include "vprinter/pdf_syntax.h"

#include <algorithm>
#include <cstdio>

#include "text/viscii.h"

namespace kopran::pcl {

std::string Num(double v) {
  if (v == static_cast<long long>(v)) return std::to_string(static_cast<long long>(v));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  // "%.6f" always leaves a point, so stripping zeros stops there at the latest: 0.240000 becomes
  // 0.24, while -0.0000001 shrinks to "-0" and is returned as "0".
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

namespace {

void Hex4(std::string& out, unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  out += buf;
}

}  // namespace

std::string Utf16Hex(char32_t c) {
  std::string out;
  if (c >= 0x10000) {
    // Beyond U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, giving D83D and DE00.
    c -= 0x10000;
    Hex4(out, 0xD800 + (c >> 10));
    Hex4(out, 0xDC00 + (c & 0x3FF));
  } else {
    Hex4(out, c);
  }
  return out;
}

std::string InfoString(std::string_view utf8) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (ascii) {
    std::string out = "(";
    for (char c : utf8) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  std::string out = "<FEFF";
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t n = utf8.size();
  while (n > 0) {
    char32_t c;
    int len = DecodeUtf8(p, n, &c);
    // A malformed byte is consumed singly, so the loop always advances.
    if (len <= 0) c = 0xFFFD, len = 1;
    out += Utf16Hex(c);
    p += len;
    n -= static_cast<std::size_t>(len);
  }
  return out + ">";
}

}  // namespace kopran::pcl
