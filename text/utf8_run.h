// The vector way through the common characters of Vietnamese UTF-8, on
// processors with AVX2 (sys/cpu.h).
#pragma once
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#define KOPRAN2_DECODER_AVX2 1
#endif

#ifdef KOPRAN2_DECODER_AVX2
namespace kopran {

// The common characters of Vietnamese UTF-8 from in[i], 32 bytes at a
// time: plain ASCII, the two-byte letters (lead bytes C3 to C6) and the
// three-byte ones (E1 BA, E1 BB) that are VISCII letters, one byte out
// each, and the marks of Vietnamese (CC xx) after one of them, composed
// with it, up to the first byte of anything else (which the caller decodes
// the long way) or to the last 32 bytes. Writes up to 40 bytes past what it
// puts out. Returns where it stopped, always at a character's start. With
// forms (decoding with a coverage) US is no plain ASCII: it stops there.
__attribute__((target("avx2,bmi,popcnt"))) std::size_t VietnameseRun(const unsigned char* in,
                                                                      std::size_t i, std::size_t n,
                                                                      char*& o, bool forms);

}  // namespace kopran
#endif
