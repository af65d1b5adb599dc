// The Western reading of detection: a text in CP1252 read as French,
// German, Spanish, Portuguese, Italian, Dutch or a Nordic language.
#include <utf8proc.h>

#include <string_view>

#include "text/detect_reading.h"

namespace kopran {

namespace {

// What a character of CP1252 is to the reader of Western words.
enum WesternKind : unsigned char {
  kWSeparator,  // ASCII other than letters, the controls, the punctuation of typeset text
  kWLetter,     // an ASCII letter, or one of the consonants ç ñ ß
  kWVowel,      // an accented vowel, or æ ø œ
  kWTilde,      // ã õ, which Portuguese puts before o, e, s or at the end
  kWRare,       // a letter none of these languages writes (ð þ ý ÿ š ž)
  kWSign,       // another sign outside ASCII, or no character
};

struct WesternGlyph {
  WesternKind kind = kWSign;
  bool upper = false;
};

// Signs that Western texts hold between words besides those of typeset
// text: the currencies, paragraph and degree signs, Spanish's inverted
// marks and ordinals, the middle dot, the soft hyphen.
bool IsWesternSign(char32_t c) {
  return c == 0x20AC || c == 0xA3 || c == 0xA7 || c == 0xB0 || c == 0xA1 || c == 0xBF ||
         c == 0xAA || c == 0xBA || c == 0xB7 || c == 0xAD;
}

WesternGlyph WesternOf(char32_t c) {
  WesternGlyph w;
  if (c == 0xFFFF) return w;
  const Glyph g = GlyphOfChar(c);
  w.upper = g.upper;
  if (g.ascii) {
    w.kind = g.kind == kLetter ? kWLetter : kWSeparator;
    return w;
  }
  if (g.kind == kSeparator || IsWesternSign(c)) {
    w.kind = kWSeparator;
    return w;
  }
  const auto lower = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  for (char32_t v : std::u32string_view(U"àáâäåèéêëìíîïòóôöùúûüæøœ"))
    if (lower == v) w.kind = kWVowel;
  for (char32_t v : std::u32string_view(U"çñß"))
    if (lower == v) w.kind = kWLetter;
  if (lower == U'ã' || lower == U'õ') w.kind = kWTilde;
  if (w.kind != kWSign) return w;
  w.kind = g.kind == kSign || g.kind == kUndefined ? kWSign : kWRare;
  return w;
}

// The letters outside ASCII that are words standing alone: French and
// Portuguese à, Portuguese é, Italian è, Swedish å and ö.
bool IsWordAlone(char32_t c) {
  for (char32_t alone : std::u32string_view(U"àéèåöÀÉÈÅÖ"))
    if (c == alone) return true;
  return false;
}

struct WesternTable {
  WesternGlyph glyph[256];
  bool e_acute[256] = {};
  bool alone[256] = {};
  bool typeset[256] = {};  // quotes and dashes of CP1252's own (0x80 to 0x9F)
  WesternTable() {
    char32_t chars[256];
    CharsOf(EightBit::kCp1252, chars);
    for (int b = 0; b < 256; ++b) {
      glyph[b] = WesternOf(chars[b]);
      e_acute[b] = chars[b] == U'é';
      alone[b] = IsWordAlone(chars[b]);
      typeset[b] = b >= 0x80 && b < 0xA0 && GlyphOfChar(chars[b]).kind == kSeparator;
    }
  }
};

const WesternTable& TheWesternTable() {
  static const WesternTable table;
  return table;
}

}  // namespace

Score ScoreWestern(const unsigned char* s, std::size_t n) {
  const WesternTable& table = TheWesternTable();
  Score score;
  // The word being read: its letters, whether one is outside ASCII, and
  // what is wrong with it.
  std::size_t len = 0;
  bool beyond_ascii = false, bad = false, first_upper = false;
  bool lower_after_first = false, upper_after_first = false;
  WesternKind last = kWSeparator;
  unsigned char last_byte = 0;
  auto end_word = [&] {
    if (last == kWTilde) last = kWSeparator;  // ã at the end (irmã, lã)
    if (beyond_ascii) {
      const bool cased = !upper_after_first || (first_upper && !lower_after_first);
      if (len == 1 && !table.alone[last_byte]) bad = true;
      if (!bad && cased) {
        ++score.syllables;
        score.common += len >= 3;
      } else {
        ++score.faults;
      }
    }
    len = 0;
    beyond_ascii = bad = first_upper = lower_after_first = upper_after_first = false;
    last = kWSeparator;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = s[i];
    const WesternGlyph& g = table.glyph[b];
    if (g.kind == kWSeparator || g.kind == kWSign) {
      end_word();
      if (g.kind == kWSign) ++score.faults;
      score.typeset += table.typeset[b];
      continue;
    }
    if (b >= 0x80) beyond_ascii = true;
    if (len == 0) first_upper = g.upper;
    else (g.upper ? upper_after_first : lower_after_first) = true;
    if (g.kind == kWRare) bad = true;
    // Two accented vowels together (but French's éé); ã and õ before
    // anything but o, e and s.
    if (g.kind == kWVowel && (last == kWVowel || last == kWTilde) &&
        !(table.e_acute[b] && table.e_acute[last_byte]))
      bad = true;
    if (last == kWTilde && b != 'o' && b != 'e' && b != 's' && b != 'O' && b != 'E' && b != 'S')
      bad = true;
    last = g.kind;
    last_byte = b;
    ++len;
  }
  end_word();
  return score;
}

}  // namespace kopran
