#include "text/escape.h"

#include "text/viscii.h"

namespace kopran {

namespace {

const char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The escape of an ASCII control (below 0x20, or DEL).
void AppendControl(std::string& out, unsigned char c) {
  switch (c) {
    case 0x1B: out += "\\e"; return;
    case '\a': out += "\\a"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: AppendHex(out, "\\x", c, 2);
  }
}

bool Plain(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::string EscapeControls(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Most messages are printable ASCII throughout: they go as they are.
  std::size_t i = 0;
  while (i < n && Plain(s[i])) ++i;
  if (i == n) return std::string(text);
  std::string out(text.substr(0, i));
  out.reserve(n + 16);
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (Plain(c)) out += static_cast<char>(c);
      else AppendControl(out, c);
      ++i;
      continue;
    }
    char32_t u = 0;
    const int len = DecodeUtf8(s + i, n - i, &u);
    if (len <= 0) {
      // Malformed, or cut off at the end: this byte alone, then the next.
      AppendHex(out, "\\x", c, 2);
      ++i;
    } else if (u <= 0x9F) {
      AppendHex(out, "\\u", static_cast<unsigned>(u), 4);
      i += static_cast<std::size_t>(len);
    } else {
      out.append(text.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    }
  }
  return out;
}

}  // namespace kopran
