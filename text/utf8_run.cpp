#include "text/utf8_run.h"

#ifdef KOPRAN2_DECODER_AVX2
#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/compose.h"

namespace kopran {

namespace {

// The tables of the vector way through UTF-8, built from the decoder's
// table of characters so that both ways give the same byte: the VISCII
// byte of each letter of two bytes (lead bytes C3 to C6: U+00C0 to U+01BF)
// and of three (E1 BA and E1 BB: U+1E80 to U+1EFF) by the low six bits of
// its last two bytes (those of the first in the low byte of the index, as
// a little-endian load of the two has them), 0 for a character that is no
// VISCII letter; the letter that each VISCII byte and mark of Vietnamese
// (by the low six bits of its second byte, CC xx) compose to, 0 for none;
// and for each pattern of kept bytes among eight, the shuffle that packs
// them to the front.
struct VectorTables {
  unsigned char letter[0x4000];
  unsigned char composed[256][kMarkCount + 1];  // (the last: no mark of Vietnamese)
  unsigned char mark[64];  // the mark's index by the low six bits of its second byte (CC xx)
  alignas(16) unsigned char pack[256][16];
  explicit VectorTables(const InfoTable& table) : letter(), composed() {
    for (int k = 0; k < 64; ++k) {
      for (int high = 3; high <= 6; ++high) {
        const int info = table.info[high << 6 | k];
        letter[k << 8 | high] = info > 0 ? static_cast<unsigned char>(info) : 0;
      }
      for (int high = 0x3A; high <= 0x3B; ++high) {
        const int info = table.info[0x1000 | high << 6 | k];
        letter[k << 8 | high] = info > 0 ? static_cast<unsigned char>(info) : 0;
      }
      const int m = MarkIndex(0x300 + static_cast<char32_t>(k));
      mark[k] = static_cast<unsigned char>(m < 0 ? kMarkCount : m);
    }
    for (int b = 0; b < 256; ++b)
      for (int m = 0; m < kMarkCount; ++m)
        composed[b][m] = table.compose[b][m] > 0 ? static_cast<unsigned char>(table.compose[b][m]) : 0;
    for (int m = 0; m < 256; ++m) {
      int j = 0;
      for (int b = 0; b < 8; ++b)
        if (m >> b & 1) pack[m][j++] = static_cast<unsigned char>(b);
      while (j < 16) pack[m][j++] = 0x80;
    }
  }
};
const VectorTables& Vectors() {
  static const VectorTables tables(Info());
  return tables;
}

#define KOPRAN2_DECODER_INLINE __attribute__((target("avx2,bmi,popcnt"), always_inline)) inline

KOPRAN2_DECODER_INLINE std::uint64_t Mask(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

// Eight bytes of out with the kept ones packed to the front, onto o.
KOPRAN2_DECODER_INLINE void Pack(const VectorTables& t, __m128i bytes, unsigned kept, char*& o) {
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(t.pack[kept]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, shuffle));
  o += __builtin_popcount(kept);
}

// The kept bytes of the 32 in x (bit i for byte i) packed onto o.
KOPRAN2_DECODER_INLINE void PackKept(const VectorTables& t, __m256i x, std::uint64_t kept, char*& o) {
  const __m128i first = _mm256_castsi256_si128(x), second = _mm256_extracti128_si256(x, 1);
  Pack(t, first, static_cast<unsigned>(kept & 0xFF), o);
  Pack(t, _mm_srli_si128(first, 8), static_cast<unsigned>(kept >> 8 & 0xFF), o);
  Pack(t, second, static_cast<unsigned>(kept >> 16 & 0xFF), o);
  Pack(t, _mm_srli_si128(second, 8), static_cast<unsigned>(kept >> 24 & 0xFF), o);
}

// The bytes of x that are plain ASCII, each its own VISCII byte (bit i for
// byte i): those below 0x80 but the six letters of VISCII below 0x20 (and
// the bytes that letter_low marks besides: US, decoding with a coverage).
KOPRAN2_DECODER_INLINE std::uint64_t PlainAsciiBytes(__m256i x, __m256i letter_low) {
  const __m256i letter_high = _mm256_setr_epi8(1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i letter =
      _mm256_and_si256(_mm256_shuffle_epi8(letter_low, _mm256_and_si256(x, nibble)),
                       _mm256_shuffle_epi8(letter_high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
  return ~Mask(x) & ~Mask(_mm256_cmpgt_epi8(letter, _mm256_setzero_si256())) & 0xFFFFFFFFu;
}

}  // namespace

__attribute__((target("avx2,bmi,popcnt"))) std::size_t VietnameseRun(const unsigned char* in,
                                                                      std::size_t i, std::size_t n,
                                                                      char*& o, bool forms) {
  const VectorTables& t = Vectors();
  // The six letters by their low digit (bit 0: high digit 0, bit 1: high
  // digit 1) and by their high digit; with forms US (low digit F, high 1)
  // as well.
  const char us = forms ? 2 : 0;
  const __m256i letter_low = _mm256_setr_epi8(0, 0, 1, 0, 2, 1, 1, 0, 0, 2, 0, 0, 0, 0, 2, us,
                                              0, 0, 1, 0, 2, 1, 1, 0, 0, 2, 0, 0, 0, 0, 2, us);
  const __m256i c3 = _mm256_set1_epi8(static_cast<char>(0xC3)), three = _mm256_set1_epi8(3);
  const __m256i e1 = _mm256_set1_epi8(static_cast<char>(0xE1));
  char* out = o;
  while (n - i >= 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const std::uint64_t ascii = PlainAsciiBytes(x, letter_low);
    if (ascii == 0xFFFFFFFFu) {  // all plain ASCII
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
      out += 32;
      i += 32;
      continue;
    }
    // Continuation bytes (0x80 to 0xBF are the signed bytes below -64),
    // lead bytes of two-byte letters, of three-byte ones (E1 before BA or
    // BB), where each character starts and where continuation bytes belong.
    const std::uint64_t cont = Mask(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), x));
    const __m256i d = _mm256_sub_epi8(x, c3);
    const std::uint64_t lead2 = Mask(_mm256_cmpeq_epi8(_mm256_min_epu8(d, three), d));
    const std::uint64_t middle = Mask(_mm256_cmpeq_epi8(
        _mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xFE))), _mm256_set1_epi8(static_cast<char>(0xBA))));
    const std::uint64_t lead3 = Mask(_mm256_cmpeq_epi8(x, e1)) & middle >> 1;
    const std::uint64_t marks = Mask(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xCC))));
    const std::uint64_t starts = ascii | lead2 | lead3 | marks;
    const std::uint64_t owed = lead2 << 1 | lead3 << 1 | lead3 << 2 | marks << 1;
    // Up to the first bad byte, without a character it cuts (nor one that
    // the end of the 32 bytes cuts).
    const std::uint64_t bad = ~((starts & ~owed) | (cont & owed)) & 0xFFFFFFFFu;
    // (Without branches: whether a character is cut differs from one step
    // to the next.)
    unsigned f = static_cast<unsigned>(std::countr_zero(bad | std::uint64_t{1} << 32));
    const unsigned back1 = static_cast<unsigned>((lead2 | lead3 | marks) << 1 >> f & 1);
    const unsigned back2 = static_cast<unsigned>(lead3 << 2 >> f & 1) & ~back1;
    unsigned k = f - back1 - 2 * back2;
    // The bytes kept (one a character, its last) packed onto the output,
    // then the letters' bytes written over their last bytes there, from
    // their last two bytes, and the marks of Vietnamese composed with the
    // letter before them, in the text's order. The first character that is
    // no VISCII letter, or a mark that composes with none, ends the run
    // (what was written for the characters after it is written over).
    const std::uint64_t letters = ascii | lead2 << 1 | lead3 << 2;
    const std::uint64_t kept = letters & ((std::uint64_t{1} << k) - 1);
    char* w = out;
    PackKept(t, x, kept, w);
    const std::uint64_t ends = (lead2 << 1 | lead3 << 2) & ((std::uint64_t{1} << k) - 1);
    auto put_letter = [&](unsigned q) {
      std::uint16_t two;
      std::memcpy(&two, in + i + q - 1, 2);
      const unsigned char v = t.letter[two & 0x3F3F];
      if (v == 0) {
        k = f = (lead2 >> (q - 1) & 1) ? q - 1 : q - 2;
        return false;
      }
      out[std::popcount(kept & ((std::uint64_t{1} << q) - 1))] = static_cast<char>(v);
      return true;
    };
    if (marks == 0) {
      for (std::uint64_t m = ends; m; m &= m - 1)
        if (!put_letter(static_cast<unsigned>(std::countr_zero(m)))) break;
    } else {
      for (std::uint64_t m = ends | (marks << 1 & ((std::uint64_t{1} << k) - 1)); m; m &= m - 1) {
        const unsigned q = static_cast<unsigned>(std::countr_zero(m));
        if (!(marks >> (q - 1) & 1)) {
          if (!put_letter(q)) break;
          continue;
        }
        const std::uint64_t before = letters & ((std::uint64_t{1} << (q - 1)) - 1);
        char* at = out + std::popcount(before) - 1;
        const unsigned char c =
            before ? t.composed[static_cast<unsigned char>(*at)][t.mark[in[i + q] & 0x3F]] : 0;
        if (c == 0) {
          k = f = q - 1;
          break;
        }
        *at = static_cast<char>(c);
      }
    }
    if (k == 0) break;
    out += std::popcount(kept & ((std::uint64_t{1} << k) - 1));
    i += k;
    if (f < 32) break;
  }
  o = out;
  return i;
}

}  // namespace kopran
#endif
