// The syllable reader: whether a word is a syllable that Vietnamese
// spelling allows.
#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// The vowel nuclei of Vietnamese syllables, in the codes of VowelCode, with
// whether a syllable may end in them and the codas that may follow them
// (after qu the nucleus is read with the u's sound: qua as oa, quê as uê).
enum Coda : unsigned char { kC = 1, kCh = 2, kM = 4, kN = 8, kNg = 16, kNh = 32, kP = 64, kT = 128 };
constexpr unsigned char kAnyCoda = 0xFF;
constexpr unsigned char kPlainCodas = kC | kM | kN | kNg | kP | kT;  // all but ch and nh
constexpr unsigned char kFrontCodas = kCh | kM | kN | kNh | kP | kT;  // after e-like vowels

struct Nucleus {
  const char* vowels;
  bool open;
  unsigned char codas;
};
const Nucleus kNuclei[] = {
    {"a", true, kAnyCoda},      {"w", false, kPlainCodas},   {"A", false, kPlainCodas},
    {"e", true, kPlainCodas},   {"E", true, kFrontCodas},    {"i", true, kFrontCodas},
    {"o", true, kPlainCodas},   {"O", true, kPlainCodas},    {"P", true, kM | kN | kP | kT},
    {"u", true, kPlainCodas},   {"U", true, kC | kN | kNg | kT}, {"y", true, 0},
    {"oa", true, kAnyCoda},     {"ow", false, kC | kM | kN | kNg | kT},
    {"oe", true, kN | kT},      {"oo", false, kC | kNg},     {"uA", false, kN | kNg | kT},
    {"uE", true, kCh | kN | kNh | kT}, {"uy", true, kCh | kN | kNh | kP | kT},
    {"iE", false, kPlainCodas}, {"yE", false, kM | kN | kNg | kT},
    {"uO", false, kC | kM | kN | kNg | kT}, {"UP", false, kPlainCodas},
    {"uyE", false, kN | kT},
    {"ai", true, 0},  {"ao", true, 0},  {"au", true, 0},  {"ay", true, 0},  {"Au", true, 0},
    {"Ay", true, 0},  {"eo", true, 0},  {"Eu", true, 0},  {"ia", true, 0},  {"iu", true, 0},
    {"oi", true, 0},  {"Oi", true, 0},  {"Pi", true, 0},  {"ua", true, 0},  {"ui", true, 0},
    {"Ua", true, 0},  {"Ui", true, 0},  {"Uu", true, 0},  {"uP", true, 0},  {"iEu", true, 0},
    {"yEu", true, 0}, {"oai", true, 0}, {"oay", true, 0}, {"oeo", true, 0}, {"uAy", true, 0},
    {"uOi", true, 0}, {"UPi", true, 0}, {"UPu", true, 0}, {"uya", true, 0}, {"uyu", true, 0},
};

const char* const kOnsets[] = {"b", "c", "ch", "d", "g", "gh", "h", "k", "kh", "l", "m", "n",
                               "ng", "ngh", "nh", "p", "ph", "r", "s", "t", "th", "tr", "v",
                               "x"};
// The codas, by their bits in Coda.
const char* const kCodas[] = {"c", "ch", "m", "n", "ng", "nh", "p", "t"};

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

struct Rhyme {
  bool known = false, open = false;
  unsigned char codas = 0;
};

struct Spelling {
  Rhyme nucleus[1 << 12] = {};
  bool onset[1 << 15] = {};
  unsigned char coda[1 << 10] = {};  // the coda's bit in Coda; 0 for none
  Spelling() {
    for (const Nucleus& v : kNuclei) nucleus[NucleusKey(v.vowels)] = {true, v.open, v.codas};
    for (const char* c : kOnsets) onset[ConsonantKey(c)] = true;
    for (unsigned i = 0; i < 8; ++i) coda[ConsonantKey(kCodas[i])] = static_cast<unsigned char>(1u << i);
  }
};

const Spelling& TheSpelling() {
  static const Spelling spelling;
  return spelling;
}

// True when a word's letters are in lowercase, in capitals, or in lowercase
// after a capital: never a capital after a lowercase letter or in a word
// of lowercase after its first letter, which a wrong reading of another
// encoding's letters gives ("KÝnh").
bool CaseAsWritten(const Glyph* word, std::size_t n) {
  bool lower_after_first = false, upper_after_first = false;
  for (std::size_t i = 1; i < n; ++i) (word[i].upper ? upper_after_first : lower_after_first) = true;
  if (!upper_after_first) return true;
  return word[0].upper && !lower_after_first;
}

// The nucleus after qu, as it sounds: qua, quă, que and qui as oa, oă, oe
// and uy, the others with the u before them (quê as uê, quyê as uyê).
void AfterQu(const char* vowels, char* out) {
  std::size_t o = 0;
  if (vowels[0] == 'a' || vowels[0] == 'w' || vowels[0] == 'e') {
    out[o++] = 'o';
  } else if (vowels[0] == 'i') {
    out[o++] = 'u';
    out[o++] = 'y';
    ++vowels;
  } else {
    out[o++] = 'u';
  }
  for (; *vowels && o < 4; ++vowels) out[o++] = *vowels;
  out[o] = 0;
}

// The key of a syllable for the table of common ones: each letter with its
// hat, breve, horn or stroke in a byte, the tone above them.
std::uint64_t SyllableKey(const Glyph* word, std::size_t n) {
  std::uint64_t key = 0;
  unsigned tone = kLevel;
  for (std::size_t i = 0; i < n; ++i) {
    key |= static_cast<std::uint64_t>((word[i].base - 'a' + 1) | word[i].mod << 5) << (8 * i);
    if (word[i].tone != kLevel) tone = word[i].tone;
  }
  return key | static_cast<std::uint64_t>(tone) << 56;
}

struct Common {
  std::vector<std::uint64_t> keys;
  Common() {
    Glyph word[kLongestWord];
    std::size_t len = 0;
    auto end_word = [&] {
      if (len > 0 && len <= 7) keys.push_back(SyllableKey(word, len));
      len = 0;
    };
    const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(kCommonSyllables);
    for (utf8proc_ssize_t i = 0; s[i];) {
      utf8proc_int32_t c = 0;
      const utf8proc_ssize_t step = utf8proc_iterate(s + i, -1, &c);
      if (step <= 0) break;
      i += step;
      if (c == ' ') end_word();
      else if (len < kLongestWord) word[len++] = GlyphOfChar(static_cast<char32_t>(c));
    }
    end_word();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
};

const Common& TheCommon() {
  static const Common common;
  return common;
}

// How the onset joins the vowels after it: qu and gi (before a vowel) are
// read with their u and i.
enum Joined { kPlain, kQu, kGi };

// k, gh and ngh go before i, e, ê and y; c, g and ng not before e and ê
// (nor c and ng before i and y). v: the first vowel's code.
bool OnsetFitsVowel(const char* onset, Joined joined, char v) {
  const bool front = joined == kPlain && (v == 'i' || v == 'e' || v == 'E' || v == 'y');
  const unsigned o = ConsonantKey(onset);
  const bool before_front = o == ConsonantKey("k") || o == ConsonantKey("gh") || o == ConsonantKey("ngh");
  if (joined == kPlain && before_front && !front) return false;
  if (front && (o == ConsonantKey("c") || o == ConsonantKey("ng"))) return false;
  if (front && o == ConsonantKey("g") && v != 'i') return false;
  return true;
}

// Whether the tone may stand where it does: toned, the vowel of the
// nucleus (k vowels' codes) that carries it (-1: none), and tone, which; a
// stop coda (c, p, t) takes only the acute or the dot below; the tone sits
// on a vowel with a hat, breve or horn when there is one (the second of
// ươ), and never on the glide that ends an open nucleus.
bool ToneFits(const char* nucleus, std::size_t k, int toned, int tone, char coda, bool open_nucleus) {
  const bool stop = coda == 'c' || coda == 'p' || coda == 't';
  if (stop && (toned < 0 || (tone != kAcute && tone != kDot))) return false;
  if (toned < 0) return true;
  int marked = -1;
  for (std::size_t m = 0; m < k; ++m)
    if (nucleus[m] == 'A' || nucleus[m] == 'w' || nucleus[m] == 'E' || nucleus[m] == 'O' ||
        nucleus[m] == 'P' || nucleus[m] == 'U')
      marked = static_cast<int>(m);
  if (marked >= 0) return toned == marked;
  if (open_nucleus && k >= 2) return toned != static_cast<int>(k) - 1;
  return true;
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
  if (!CaseAsWritten(word, n)) return false;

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
  Joined joined = kPlain;
  if (onset[0] == 'q' && onset[1] == 0) {
    if (word[i].base != 'u' || word[i].mod != kNone || word[i].tone != kLevel) return false;
    ++i;  // qu
    joined = kQu;
  } else if (onset[0] == 'g' && onset[1] == 0 && word[i].base == 'i' && word[i].tone == kLevel &&
             i + 1 < n && IsVowelLetter(word[i + 1].base)) {
    ++i;  // gi before a vowel
    joined = kGi;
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
  const char v = nucleus[0];
  if (!OnsetFitsVowel(onset, joined, v)) return false;

  // The rhyme: the nucleus, as it sounds after qu or gi (giê as iê), and
  // what may follow it.
  char sounded[5];
  if (joined == kQu) {
    AfterQu(nucleus, sounded);
  } else if (joined == kGi && v == 'E') {
    sounded[0] = 'i';
    std::copy(nucleus, nucleus + 4, sounded + 1);
  } else {
    std::copy(nucleus, nucleus + 4, sounded);
    sounded[4] = 0;
  }
  if (std::char_traits<char>::length(sounded) > 3) return false;
  const Rhyme& rhyme = spelling.nucleus[NucleusKey(sounded)];
  if (!rhyme.known) return false;
  if (coda[0] == 0 ? !rhyme.open : (spelling.coda[ConsonantKey(coda)] & rhyme.codas) == 0) return false;
  const int tone = toned < 0 ? -1 : word[first + static_cast<std::size_t>(toned)].tone;
  return ToneFits(nucleus, k, toned, tone, coda[0], rhyme.codas == 0);
}

SyllableKind ReadSyllable(const Glyph* word, std::size_t n) {
  if (!IsSyllable(word, n)) return SyllableKind::kNone;
  // A capital letter alone is an initial, not a word.
  if (n == 1 && word[0].upper) return SyllableKind::kRare;
  const std::vector<std::uint64_t>& keys = TheCommon().keys;
  return std::binary_search(keys.begin(), keys.end(), SyllableKey(word, n)) ? SyllableKind::kCommon
                                                                           : SyllableKind::kRare;
}

}  // namespace kopran
