// The glyph of each byte of each 8-bit encoding that detection reads, from
// the program's VISCII table and the system's iconv.
#include <iconv.h>
#include <utf8proc.h>

#include <cerrno>

#include "text/detect_reading.h"
#include "text/viscii.h"

namespace kopran {

namespace {

bool MarkOf(char32_t m, Glyph& g) {
  switch (m) {
    case 0x0300: g.tone = kGrave; return true;
    case 0x0301: g.tone = kAcute; return true;
    case 0x0309: g.tone = kHook; return true;
    case 0x0303: g.tone = kTilde; return true;
    case 0x0323: g.tone = kDot; return true;
    case 0x0302: g.mod = kHat; return true;
    case 0x0306: g.mod = kBreve; return true;
    case 0x031B: g.mod = kHorn; return true;
    default: return false;
  }
}

// The punctuation of typeset text that any reading may hold between
// words: quotes, dashes, the ellipsis, the bullet, guillemets; and the
// dong sign of CP1258.
bool IsTypesetPunctuation(char32_t c) {
  return (c >= 0x2018 && c <= 0x201F) || c == 0x2013 || c == 0x2014 || c == 0x2026 ||
         c == 0x2022 || c == 0x00AB || c == 0x00BB || c == 0x2039 || c == 0x203A || c == 0x20AB;
}

}  // namespace

Glyph GlyphOfChar(char32_t c) {
  Glyph g;
  if (c < 0x80) {
    g.ascii = true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      g.kind = kLetter;
      g.base = static_cast<unsigned char>(c | 0x20);
      g.upper = c <= 'Z';
    } else {
      g.kind = kSeparator;
    }
    return g;
  }
  if (c == 0x0110 || c == 0x0111) {
    g.kind = kLetter;
    g.base = 'd';
    g.mod = kStroke;
    g.upper = c == 0x0110;
    return g;
  }
  if (MarkOf(c, g)) {
    g.kind = kMark;
    return g;
  }
  utf8proc_int32_t parts[4];
  int boundclass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), parts, 4,
                                                     UTF8PROC_DECOMPOSE, &boundclass);
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  const bool letter = category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL ||
                      category == UTF8PROC_CATEGORY_LT || category == UTF8PROC_CATEGORY_LO;
  if (!letter) {
    g.kind = c == 0xA0 || IsTypesetPunctuation(c) ? kSeparator : kSign;
    return g;
  }
  g.kind = kForeign;
  g.upper = category == UTF8PROC_CATEGORY_LU;
  if (n < 1 || n > 3) return g;
  const char32_t base = static_cast<char32_t>(parts[0]);
  if (!((base >= 'a' && base <= 'z') || (base >= 'A' && base <= 'Z'))) return g;
  Glyph marked;
  for (utf8proc_ssize_t i = 1; i < n; ++i)
    if (!MarkOf(static_cast<char32_t>(parts[i]), marked)) return g;
  marked.kind = kLetter;
  marked.base = static_cast<unsigned char>(base | 0x20);
  marked.upper = g.upper;
  return marked;
}

namespace {

// The character of each byte in an encoding that iconv knows; U+FFFF for
// a byte it leaves undefined.
void ReadByIconv(const char* name, char32_t (&chars)[256]) {
  for (char32_t& c : chars) c = 0xFFFF;
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[16];
    char* ip = &in;
    std::size_t il = 1;
    char* op = reinterpret_cast<char*>(out);
    std::size_t ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) && errno != EINVAL) continue;
    // A letter that waits for a tone mark comes out at the flush.
    iconv(cd, nullptr, nullptr, &op, &ol);
    if (op - reinterpret_cast<char*>(out) != 4) continue;
    chars[b] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }
  iconv_close(cd);
}

}  // namespace

void CharsOf(EightBit e, char32_t (&chars)[256]) {
  if (e == EightBit::kViscii) {
    for (int b = 0; b < 256; ++b) chars[b] = VisciiToUnicode[b];
  } else {
    ReadByIconv(EightBitName(e), chars);
  }
}

namespace {

struct Tables {
  Glyph glyph[kEightBitCount][256];
  Tables() {
    for (int e = 0; e < kEightBitCount; ++e) {
      char32_t chars[256];
      CharsOf(static_cast<EightBit>(e), chars);
      for (int b = 0; b < 256; ++b) {
        glyph[e][b] = chars[b] == 0xFFFF ? Glyph{} : GlyphOfChar(chars[b]);
      }
    }
  }
};

}  // namespace

const Glyph* GlyphTable(EightBit e) {
  static const Tables tables;
  return tables.glyph[static_cast<int>(e)];
}

}  // namespace kopran
