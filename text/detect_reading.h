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
};

// What each byte of an 8-bit encoding is.
const Glyph* GlyphTable(EightBit e);

// The longest word that the syllable reader gathers.
constexpr std::size_t kLongestWord = 12;

// True when word[0..n) (letters with their marks gathered) is a syllable
// that Vietnamese spelling allows.
bool IsSyllable(const Glyph* word, std::size_t n);

}  // namespace kopran
