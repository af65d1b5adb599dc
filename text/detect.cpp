#include "text/detect.h"

#include <iconv.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "text/viscii.h"

namespace kopran {

namespace {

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

Glyph GlyphOf(char32_t c) {
  Glyph g;
  if (c < 0x80) {
    g.ascii = true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      g.kind = kLetter;
      g.base = static_cast<unsigned char>(c | 0x20);
    } else {
      g.kind = kSeparator;
    }
    return g;
  }
  if (c == 0x0110 || c == 0x0111) {
    g.kind = kLetter;
    g.base = 'd';
    g.mod = kStroke;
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
    g.kind = c == 0xA0 ? kSeparator : kSign;
    return g;
  }
  g.kind = kForeign;
  if (n < 1 || n > 3) return g;
  const char32_t base = static_cast<char32_t>(parts[0]);
  if (!((base >= 'a' && base <= 'z') || (base >= 'A' && base <= 'Z'))) return g;
  Glyph marked;
  for (utf8proc_ssize_t i = 1; i < n; ++i)
    if (!MarkOf(static_cast<char32_t>(parts[i]), marked)) return g;
  marked.kind = kLetter;
  marked.base = static_cast<unsigned char>(base | 0x20);
  return marked;
}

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

struct Tables {
  Glyph glyph[kEightBitCount][256];
  Tables() {
    for (int e = 0; e < kEightBitCount; ++e) {
      char32_t chars[256];
      if (e == static_cast<int>(EightBit::kViscii)) {
        for (int b = 0; b < 256; ++b) chars[b] = VisciiToUnicode[b];
      } else {
        ReadByIconv(EightBitName(static_cast<EightBit>(e)), chars);
      }
      for (int b = 0; b < 256; ++b) {
        glyph[e][b] = chars[b] == 0xFFFF ? Glyph{} : GlyphOf(chars[b]);
      }
    }
  }
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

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

constexpr std::size_t kLongestWord = 12;

// True when word[0..n) (letters with their marks gathered) is a syllable
// that Vietnamese spelling allows.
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

}  // namespace

const char* EightBitName(EightBit e) {
  switch (e) {
    case EightBit::kViscii: return "VISCII";
    case EightBit::kTcvn: return "TCVN5712-1";
    case EightBit::kCp1258: return "CP1258";
  }
  return "VISCII";
}

Score ScoreReading(EightBit e, const unsigned char* s, std::size_t n) {
  const Glyph* table = TheTables().glyph[static_cast<int>(e)];
  Score score;
  Glyph word[kLongestWord];
  std::size_t len = 0;
  bool beyond_ascii = false, broken = false;
  auto end_word = [&] {
    if (beyond_ascii) {
      if (!broken && IsSyllable(word, len)) ++score.syllables;
      else ++score.faults;
    }
    len = 0;
    beyond_ascii = broken = false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Glyph& g = table[s[i]];
    switch (g.kind) {
      case kLetter:
        if (!g.ascii) beyond_ascii = true;
        if (len == kLongestWord) broken = true;
        else word[len++] = g;
        break;
      case kMark:
        // A combining mark goes on the letter before it, which must take it.
        beyond_ascii = true;
        if (len == 0) {
          broken = true;
        } else if (g.tone != kLevel) {
          if (word[len - 1].tone != kLevel) broken = true;
          word[len - 1].tone = g.tone;
        } else {
          if (word[len - 1].mod != kNone) broken = true;
          word[len - 1].mod = g.mod;
        }
        break;
      case kForeign:
        beyond_ascii = broken = true;
        break;
      case kSeparator:
        end_word();
        break;
      case kSign:
      case kUndefined:
        end_word();
        ++score.faults;
        break;
    }
  }
  end_word();
  return score;
}

namespace {

// The reading that is clearly best by these scores, or -1: it beats the
// next by three words and a fifth of its syllables, and most of its words
// are syllables.
int ClearlyBest(const Score (&scores)[kEightBitCount], long* lead) {
  int best = 0;
  for (int e = 1; e < kEightBitCount; ++e)
    if (scores[e].net() > scores[best].net()) best = e;
  long second = -(1L << 40);
  for (int e = 0; e < kEightBitCount; ++e)
    if (e != best && scores[e].net() > second) second = scores[e].net();
  const Score& b = scores[best];
  *lead = b.net() - second;
  const long margin = std::max<long>(3, static_cast<long>(b.syllables) / 5);
  if (*lead >= margin && b.syllables >= 4 * static_cast<std::uint64_t>(b.faults)) return best;
  return -1;
}

}  // namespace

EightBit ChooseEightBit(const unsigned char* s, std::size_t n) {
  // In pieces of about 8 KB, each ended at a blank so that no word is cut.
  // Once one reading is clearly best and leads by this many words, the
  // rest of the window could overturn the choice only in a file that
  // changes its encoding part way, so it is not read.
  constexpr std::size_t kPiece = 8192;
  constexpr long kSettled = 200;
  Score scores[kEightBitCount];
  long lead = 0;
  for (std::size_t at = 0; at < n;) {
    std::size_t end = std::min(n, at + kPiece);
    while (end < n && s[end] != ' ' && s[end] != '\n' && end < at + kPiece + 64) ++end;
    for (int e = 0; e < kEightBitCount; ++e) {
      const Score piece = ScoreReading(static_cast<EightBit>(e), s + at, end - at);
      scores[e].syllables += piece.syllables;
      scores[e].faults += piece.faults;
    }
    at = end;
    const int best = ClearlyBest(scores, &lead);
    if (best >= 0 && lead >= kSettled && at < n) return static_cast<EightBit>(best);
  }
  const int best = ClearlyBest(scores, &lead);
  return best >= 0 ? static_cast<EightBit>(best) : EightBit::kViscii;
}

bool NotTextIn(EightBit e, const unsigned char* head, std::size_t n) {
  std::size_t controls = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = head[i];
    if (b < 0x20 && !IsTextControl(b) && !IsC0Letter(EightBit::kViscii, b) && !IsC0Letter(e, b))
      ++controls;
  }
  return TooManyControls(controls, n);
}

const char* ByteOrderMark(const unsigned char* s, std::size_t n, std::size_t* len) {
  if (n >= 4 && s[0] == 0xFF && s[1] == 0xFE && s[2] == 0 && s[3] == 0) {
    *len = 4;
    return "UTF-32LE";
  }
  if (n >= 4 && s[0] == 0 && s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF) {
    *len = 4;
    return "UTF-32BE";
  }
  if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
    *len = 2;
    return "UTF-16LE";
  }
  if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
    *len = 2;
    return "UTF-16BE";
  }
  *len = 0;
  return nullptr;
}

}  // namespace kopran
