// The syllable reader: whether a word is a syllable that Vietnamese
// spelling allows.
#include "text/detect_reading.h"

namespace kopran {

namespace {

// A vowel by its letter and its hat, breve or horn, one character each:
// a ă â e ê i o ô ơ u ư y as a w A e E i o O P u U y.
char VowelCode(const Glyph& g) {
  switch (g.base) {
    case 'a': return g.mod == kBreve ? 'w' : g.mod == kHat ? 'A' : g.mod == kNone ? 'a' : 0;
    case 'e': return g.mod == kHat ? 'E' : g.mod == kNone ? 'e' : 0;
    case 'o': return g.mod == kHat ? 'O' : g.mod == kHorn ? 'P' : g.mod == kNone ? 'o' : 0;
    case 'u': return g.mod == kHorn ? 'U' : g.mod == kNone ? 'u' : 0;
    case 'i': case 'y': return g.mod == kNone ? static_cast<char>(g.base) : 0;
    default: return 0;
  }
}

bool IsVowelLetter(unsigned char base) {
  return base == 'a' || base == 'e' || base == 'i' || base == 'o' || base == 'u' || base == 'y';
}

// The vowel nuclei of Vietnamese syllables, in the codes of VowelCode, by
// what may follow them: a coda or nothing, only a coda, only nothing.
// (After qu and gi the nucleus is what follows the u or the i.)
const char* const kEitherNuclei[] = {"a", "e", "E", "i", "o", "O", "P", "u", "U", "y",
                                     "oa", "oe", "uE", "uy"};
const char* const kClosedNuclei[] = {"A", "w", "ow", "uA", "iE", "yE", "uO", "UP", "uyE", "oo"};
const char* const kOpenNuclei[] = {"ai", "ao", "au", "ay", "Au", "Ay", "eo", "Eu", "ia", "iu",
                                   "oi", "Oi", "Pi", "ua", "ui", "Ua", "Ui", "Uu", "uP", "iEu",
                                   "yEu", "oai", "oay", "oeo", "uAy", "uOi", "UPi", "UPu", "uya",
                                   "uyu"};

enum class Follow : unsigned char { kNone, kEither, kClosed, kOpen };

const char* const kOnsets[] = {"b", "c", "ch", "d", "g", "gh", "h", "k", "kh", "l", "m", "n",
                               "ng", "ngh", "nh", "p", "ph", "r", "s", "t", "th", "tr", "v",
                               "x"};
const char* const kCodas[] = {"", "c", "ch", "m", "n", "ng", "nh", "p", "t"};

// Keys of short strings for table lookups: a vowel code in 4 bits, a
// consonant in 5.
constexpr char kVowelCodes[] = "aAwEeiOoPuUy";
unsigned VowelIndex(char v) {
  for (unsigned i = 0; i < 12; ++i)
    if (kVowelCodes[i] == v) return i + 1;
  return 0;
}
unsigned NucleusKey(const char* v) {
  unsigned key = 0;
  for (unsigned i = 0; v[i]; ++i) key |= VowelIndex(v[i]) << (4 * i);
  return key;
}
unsigned ConsonantKey(const char* c) {
  unsigned key = 0;
  for (unsigned i = 0; c[i]; ++i) key |= static_cast<unsigned>(c[i] - 'a' + 1) << (5 * i);
  return key;
}

struct Spelling {
  Follow nucleus[1 << 12] = {};
  bool onset[1 << 15] = {};
  bool coda[1 << 10] = {};
  Spelling() {
    for (const char* v : kEitherNuclei) nucleus[NucleusKey(v)] = Follow::kEither;
    for (const char* v : kClosedNuclei) nucleus[NucleusKey(v)] = Follow::kClosed;
    for (const char* v : kOpenNuclei) nucleus[NucleusKey(v)] = Follow::kOpen;
    for (const char* c : kOnsets) onset[ConsonantKey(c)] = true;
    for (const char* c : kCodas) coda[ConsonantKey(c)] = true;
  }
};

const Spelling& TheSpelling() {
  static const Spelling spelling;
  return spelling;
}

}  // namespace

bool IsSyllable(const Glyph* word, std::size_t n) {
  if (n == 0 || n > 7) return false;
  const Spelling& spelling = TheSpelling();
  int tones = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Glyph& g = word[i];
    if (g.tone != kLevel) {
      if (!IsVowelLetter(g.base)) return false;
      ++tones;
    }
    if (g.mod == kStroke ? g.base != 'd' : g.mod != kNone && VowelCode(g) == 0) return false;
  }
  if (tones > 1) return false;
  // A letter standing alone, as a list of letters or an initial holds it:
  // a vowel with its marks (ă and â too, which end no syllable), or đ.
  if (n == 1) return IsVowelLetter(word[0].base) || word[0].mod == kStroke;

  // The onset: the consonants before the first vowel, with the đ as d.
  std::size_t i = 0;
  char onset[4] = {};
  bool stroke = false;
  while (i < n && !IsVowelLetter(word[i].base)) {
    if (i == 3) return false;
    stroke = stroke || word[i].mod == kStroke;
    onset[i] = static_cast<char>(word[i].base);
    ++i;
  }
  if (stroke && (i != 1)) return false;  // đ stands alone
  if (i == n) return false;              // no vowel
  if (onset[0] == 'q' && onset[1] == 0) {
    if (word[i].base != 'u' || word[i].mod != kNone || word[i].tone != kLevel) return false;
    ++i;  // qu
  } else if (onset[0] == 'g' && onset[1] == 0 && word[i].base == 'i' && word[i].tone == kLevel &&
             i + 1 < n && IsVowelLetter(word[i + 1].base)) {
    ++i;  // gi before a vowel
  } else if (i > 0 && !spelling.onset[ConsonantKey(onset)]) {
    return false;
  }
  if (i == n) return false;

  // The nucleus: the vowels, then the coda: the consonants after them.
  char nucleus[4] = {};
  std::size_t first = i, k = 0;
  int toned = -1;
  while (i < n && IsVowelLetter(word[i].base)) {
    if (k == 3) return false;
    nucleus[k] = VowelCode(word[i]);
    if (word[i].tone != kLevel) toned = static_cast<int>(k);
    ++k;
    ++i;
  }
  char coda[3] = {};
  for (std::size_t c = 0; i < n; ++i, ++c) {
    if (c == 2 || IsVowelLetter(word[i].base) || word[i].mod != kNone) return false;
    coda[c] = static_cast<char>(word[i].base);
  }
  if (!spelling.coda[ConsonantKey(coda)]) return false;
  const Follow follow = spelling.nucleus[NucleusKey(nucleus)];
  if (follow == Follow::kNone) return false;
  const bool closed = coda[0] != 0;
  if (closed ? follow == Follow::kOpen : follow == Follow::kClosed) return false;
  // A stop coda takes only the acute or the dot below.
  const bool stop = coda[0] == 'c' || coda[0] == 'p' || coda[0] == 't';
  if (stop && (toned < 0 || (word[first + static_cast<std::size_t>(toned)].tone != kAcute &&
                             word[first + static_cast<std::size_t>(toned)].tone != kDot)))
    return false;
  if (toned < 0) return true;
  // The tone sits on a vowel with a hat, breve or horn when there is one
  // (the second of ươ), and never on the glide that ends an open nucleus.
  int marked = -1;
  for (std::size_t v = 0; v < k; ++v)
    if (nucleus[v] == 'A' || nucleus[v] == 'w' || nucleus[v] == 'E' || nucleus[v] == 'O' ||
        nucleus[v] == 'P' || nucleus[v] == 'U')
      marked = static_cast<int>(v);
  if (marked >= 0) return toned == marked;
  if (follow == Follow::kOpen && k >= 2) return toned != static_cast<int>(k) - 1;
  return true;
}

}  // namespace kopran
