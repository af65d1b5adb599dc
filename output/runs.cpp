#include "output/runs.h"

#include <cstdint>
#include <cstring>

#include "sys/cpu.h"
#include "text/translate.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KOPRAN2_RUNS_AVX2 1
#endif

namespace kopran {

RunTables::RunTables(const unsigned char* table) {
  ascii_same = true;
  for (int b = 0x20; b < 0x80; ++b) ascii_same = ascii_same && table[b] == b;
  for (int b = 0; b < 256; ++b) {
    const unsigned char c = table[b];
    translate[b] = c;
    stop[b] = c == '\n' || c == '\r' || c == kTabCode;
    kind[b] = stop[b] ? 2 : (c & 0x60 ? 0 : 1);
    const unsigned char code = c & 0x60 ? c : static_cast<unsigned char>(c | 0x20);
    for (int f = 0; f < 2; ++f) same[f][b] = kind[b] == f ? code : 0;
    rows[b >> 4][b & 15] = c;
    rows[b >> 4][16 + (b & 15)] = c;
  }
}

PrintRunEnd PrintRunBytewise(const RunTables& t, const unsigned char* in, std::size_t n,
                             unsigned char* out, int font) {
  std::size_t i = 0;
  unsigned char* o = out;
  while (i < n) {
    // A run in the current font is a table look-up a byte.
    const unsigned char* const same = t.same[font];
    for (unsigned char c; i < n && (c = same[in[i]]) != 0; ++i) *o++ = c;
    if (i == n) break;
    const int kind = t.kind[in[i]];
    if (kind > 1) break;
    *o++ = static_cast<unsigned char>(0x0F - kind);
    font = kind;
  }
  return {i, static_cast<std::size_t>(o - out), font};
}

std::size_t CopyRunBytewise(const RunTables& t, const unsigned char* in, std::size_t n,
                            unsigned char* out) {
  std::size_t i = 0;
  for (; i < n && !t.stop[in[i]]; ++i) out[i] = t.translate[in[i]];
  return i;
}

#ifdef KOPRAN2_RUNS_AVX2
namespace {

// For each pattern of font shifts in front of eight characters (bit i: a
// shift before character i), the shuffle that puts each shift byte (lanes
// 8 to 15 of the source) in front of its character (lanes 0 to 7).
struct ExpandMasks {
  alignas(16) unsigned char of[256][16];
  ExpandMasks() {
    for (int m = 0; m < 256; ++m) {
      int k = 0;
      for (int i = 0; i < 8; ++i) {
        if (m >> i & 1) of[m][k++] = static_cast<unsigned char>(8 + i);
        of[m][k++] = static_cast<unsigned char>(i);
      }
      while (k < 16) of[m][k++] = 0x80;
    }
  }
};
const ExpandMasks kExpand;

#define KOPRAN2_AVX2 __attribute__((target("avx2,popcnt"), always_inline)) inline

// The table's values of 32 bytes: a look-up in each of the sixteen rows by
// the low digit, and the rows chosen by the bits of the high digit (vpblendvb
// chooses by the top bit of each byte, which the shifts bring each bit to).
// Written out as a tree so that it stays in registers.
KOPRAN2_AVX2 __m256i Row(const RunTables& t, int k, __m256i lo) {
  return _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(t.rows[k])), lo);
}
KOPRAN2_AVX2 __m256i Rows2(const RunTables& t, int k, __m256i lo, __m256i v) {
  return _mm256_blendv_epi8(Row(t, 2 * k, lo), Row(t, 2 * k + 1, lo), _mm256_slli_epi16(v, 3));
}
KOPRAN2_AVX2 __m256i Rows4(const RunTables& t, int k, __m256i lo, __m256i v) {
  return _mm256_blendv_epi8(Rows2(t, 2 * k, lo, v), Rows2(t, 2 * k + 1, lo, v), _mm256_slli_epi16(v, 2));
}
KOPRAN2_AVX2 __m256i Rows8(const RunTables& t, int k, __m256i lo, __m256i v) {
  return _mm256_blendv_epi8(Rows4(t, 2 * k, lo, v), Rows4(t, 2 * k + 1, lo, v), _mm256_slli_epi16(v, 1));
}
KOPRAN2_AVX2 __m256i LookUp(const RunTables& t, __m256i v) {
  const __m256i lo = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
  return _mm256_blendv_epi8(Rows8(t, 0, lo, v), Rows8(t, 1, lo, v), v);
}

// The same for a table that leaves the printable ASCII bytes (rows 2 to 7)
// as they are: ten rows are looked up, and the bytes 0x20 to 0x7F are kept.
KOPRAN2_AVX2 __m256i LookUpAsciiSame(const RunTables& t, __m256i v) {
  const __m256i lo = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
  const __m256i controls = Rows2(t, 0, lo, v);
  // As signed bytes, 0x20 to 0x7F are the ones above 0x1F.
  const __m256i ascii = _mm256_cmpgt_epi8(v, _mm256_set1_epi8(0x1F));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(controls, v, ascii), Rows8(t, 1, lo, v), v);
}

template <bool kAsciiSame>
KOPRAN2_AVX2 __m256i Codes(const RunTables& t, __m256i v) {
  return kAsciiSame ? LookUpAsciiSame(t, v) : LookUp(t, v);
}

// Eight characters and the shift bytes in front of those that need one.
KOPRAN2_AVX2 unsigned char* Expand(unsigned char* o, __m128i group, unsigned shifts) {
  const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kExpand.of[shifts]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(group, mask));
  return o + 8 + __builtin_popcount(shifts);
}

// The stops among 32 values of the table.
KOPRAN2_AVX2 std::uint32_t Stops(__m256i c) {
  const __m256i s = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(c, _mm256_set1_epi8('\r'))),
      _mm256_cmpeq_epi8(c, _mm256_set1_epi8(static_cast<char>(kTabCode))));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(s));
}

KOPRAN2_AVX2 __m256i Load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool kAsciiSame>
__attribute__((target("avx2,popcnt"))) PrintRunEnd PrintRunAvx2(const RunTables& t, const unsigned char* in,
                                                                  std::size_t n, unsigned char* out,
                                                                  int font) {
  std::size_t i = 0;
  unsigned char* o = out;
  const __m256i x60 = _mm256_set1_epi8(0x60), x20 = _mm256_set1_epi8(0x20);
  const __m256i si = _mm256_set1_epi8(0x0F);
  // Whole steps of 32 bytes; the last few bytes one at a time, which reads
  // nothing past the input.
  while (n - i >= 32) {
    __m256i c = Codes<kAsciiSame>(t, Load(in + i));
    const std::uint32_t stops = Stops(c);
    const __m256i secondary = _mm256_cmpeq_epi8(_mm256_and_si256(c, x60), _mm256_setzero_si256());
    c = _mm256_or_si256(c, _mm256_and_si256(secondary, x20));
    const std::uint32_t fonts = static_cast<std::uint32_t>(_mm256_movemask_epi8(secondary));
    const std::uint32_t shifts = fonts ^ (fonts << 1 | static_cast<std::uint32_t>(font));
    const unsigned take = stops ? static_cast<unsigned>(__builtin_ctz(stops)) : 32;
    const std::uint32_t kept = take == 32 ? ~0u : (1u << take) - 1;
    if ((shifts & kept) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), c);
      o += take;
    } else {
      // SI is 0x0F and SO 0x0E: 0x0F plus the secondary mask (-1).
      const __m256i shift_bytes = _mm256_add_epi8(si, secondary);
      const __m256i even = _mm256_unpacklo_epi64(c, shift_bytes);  // groups 0 and 2
      const __m256i odd = _mm256_unpackhi_epi64(c, shift_bytes);   // groups 1 and 3
      unsigned char* g = Expand(o, _mm256_castsi256_si128(even), shifts & 0xFF);
      g = Expand(g, _mm256_castsi256_si128(odd), shifts >> 8 & 0xFF);
      g = Expand(g, _mm256_extracti128_si256(even, 1), shifts >> 16 & 0xFF);
      Expand(g, _mm256_extracti128_si256(odd, 1), shifts >> 24);
      o += take + static_cast<unsigned>(__builtin_popcount(shifts & kept));
    }
    if (take > 0) font = static_cast<int>(fonts >> (take - 1) & 1);
    i += take;
    if (take < 32) return {i, static_cast<std::size_t>(o - out), font};
  }
  const PrintRunEnd rest = PrintRunBytewise(t, in + i, n - i, o, font);
  return {i + rest.read, static_cast<std::size_t>(o - out) + rest.written, rest.font};
}

template <bool kAsciiSame>
__attribute__((target("avx2,popcnt"))) std::size_t CopyRunAvx2(const RunTables& t, const unsigned char* in,
                                                          std::size_t n, unsigned char* out) {
  if (n < 32) return CopyRunBytewise(t, in, n, out);
  std::size_t i = 0;
  for (;;) {
    // The last step ends at the end of the input and overlaps the one
    // before: it writes the same codes again where they overlap.
    const std::size_t at = n - i >= 32 ? i : n - 32;
    const __m256i c = Codes<kAsciiSame>(t, Load(in + at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), c);
    const std::uint32_t stops = Stops(c) >> (i - at);
    if (stops) return i + static_cast<unsigned>(__builtin_ctz(stops));
    i = at + 32;
    if (i == n) return n;
  }
}

const bool kHasAvx2 = HasAvx2();

}  // namespace
#endif

PrintRunEnd PrintRun(const RunTables& tables, const unsigned char* in, std::size_t n,
                     unsigned char* out, int font) {
#ifdef KOPRAN2_RUNS_AVX2
  if (kHasAvx2)
    return tables.ascii_same ? PrintRunAvx2<true>(tables, in, n, out, font)
                             : PrintRunAvx2<false>(tables, in, n, out, font);
#endif
  return PrintRunBytewise(tables, in, n, out, font);
}

std::size_t CopyRun(const RunTables& tables, const unsigned char* in, std::size_t n,
                    unsigned char* out) {
#ifdef KOPRAN2_RUNS_AVX2
  if (kHasAvx2)
    return tables.ascii_same ? CopyRunAvx2<true>(tables, in, n, out) : CopyRunAvx2<false>(tables, in, n, out);
#endif
  return CopyRunBytewise(tables, in, n, out);
}

}  // namespace kopran
