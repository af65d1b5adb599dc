// What the detection of 8-bit encodings reads a text as: each byte of each
// encoding as a glyph (a letter with its marks, a mark, a separator, a sign),
// and words of glyphs as Vietnamese syllables or not. Used by text/detect.cpp
// only.
#pragma once
#include <cstddef>

#include "text/detect.h"

namespace kopran {

// What a byte of an 8-bit encoding is to the syllable reader.
enum Kind : unsigned char {
  kSeparator,  // ASCII other than letters, and the controls
  kLetter,     // a letter Vietnamese spells with, maybe with its marks
  kForeign,    // a letter Vietnamese does not use (ä, ñ, ø)
  kMark,       // a combining mark: a tone or a vowel's hat, breve or horn
  kSign,       // a sign outside ASCII
  kUndefined,  // no character in this encoding
};

// The marks on a vowel besides its tone.
enum Modifier : unsigned char { kNone, kHat, kBreve, kHorn, kStroke /* đ */ };
// The tones: level (none), grave, acute, hook, tilde, dot below.
enum Tone : unsigned char { kLevel, kGrave, kAcute, kHook, kTilde, kDot };

struct Glyph {
  Kind kind = kUndefined;
  unsigned char base = 0;  // 'a' to 'z'
  Modifier mod = kNone;
  Tone tone = kLevel;
  bool ascii = false;
  bool upper = false;  // a capital letter
};

// The character of each byte of an 8-bit encoding; U+FFFF for a byte it
// leaves undefined.
void CharsOf(EightBit e, char32_t (&chars)[256]);

// What each byte of an 8-bit encoding is.
const Glyph* GlyphTable(EightBit e);

// What a character is, as a byte that reads as it would be.
Glyph GlyphOfChar(char32_t c);

// The longest word that the syllable reader gathers.
constexpr std::size_t kLongestWord = 12;

// True when word[0..n) (letters with their marks gathered) is a syllable
// that Vietnamese spelling allows.
bool IsSyllable(const Glyph* word, std::size_t n);

// Whether word[0..n) is a syllable, and one of the common syllables
// (kCommonSyllables), which a wrong reading of a text rarely gives.
enum class SyllableKind { kNone, kRare, kCommon };
SyllableKind ReadSyllable(const Glyph* word, std::size_t n);

// The score of s[0..n) read in CP1252 as Western European text
// (text/western.cpp).
Score ScoreWestern(const unsigned char* s, std::size_t n);

// The common syllables, in UTF-8, lowercase, one space between them.
extern const char* const kCommonSyllables;

}  // namespace kopran
