// The decoder's tables of characters: what each character is to it (a
// VISCII byte, another character, or one that joins the one before it),
// the letters that VISCII's letters compose to with the marks of
// Vietnamese, and VISCII's letters by their canonical decomposition.
#pragma once
#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kopran {

// True when a character joins the one before it in composition: a
// combining mark, or a Hangul vowel or final jamo.
inline bool Joins(char32_t c) {
  if (c < 0x300) return false;
  if ((c >= 0x1161 && c <= 0x1175) || (c >= 0x11A8 && c <= 0x11C2)) return true;
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class != 0;
}

// What each character below U+1F00 is to the decoder: its VISCII byte
// (0 to 255), another character, or one that joins the one before it.
// VISCII has nothing above.
inline constexpr char32_t kTableLimit = 0x1F00;
inline constexpr short kOther = -1, kJoiner = -2;
//
// And for the combining marks of Vietnamese, the VISCII byte that each
// VISCII character composes to with one of them (NFC), -1 when it composes
// to none: decomposed text then composes a mark at a time. (NFC depends
// only on what is canonically the same, so a letter composed so far and
// the marks after it compose as the whole sequence does.)
inline constexpr char32_t kVietnameseMarks[] = {0x0300, 0x0301, 0x0303, 0x0309,
                                                0x0323, 0x0302, 0x0306, 0x031B};
inline constexpr int kMarkCount = 8;
inline int MarkIndex(char32_t c) {
  switch (c) {
    case 0x0300: return 0;
    case 0x0301: return 1;
    case 0x0303: return 2;
    case 0x0309: return 3;
    case 0x0323: return 4;
    case 0x0302: return 5;
    case 0x0306: return 6;
    case 0x031B: return 7;
    default: return -1;
  }
}
struct InfoTable {
  short info[kTableLimit];
  short compose[256][kMarkCount];
  InfoTable();
};
// Built the first time a text is read as Unicode, not at every start.
inline const InfoTable& Info() {
  static const InfoTable table;
  return table;
}

inline int InfoOf(char32_t c, const InfoTable& table) {
  if (c < kTableLimit) return table.info[c];
  return Joins(c) ? kJoiner : kOther;
}
inline int InfoOf(char32_t c) { return InfoOf(c, Info()); }

// VISCII's letters by their canonical decomposition (a letter and one or
// two marks, in canonical order), so that decomposed text needs no general
// composition.
class Decomposed {
 public:
  Decomposed();
  // The VISCII byte of c[0..n) (n is 2 or 3), -1 when it is not one.
  int Find(const char32_t* c, std::size_t n) const {
    const std::uint64_t key = Key(c, n);
    const Entry* e = std::lower_bound(entries_, entries_ + count_, key,
                                      [](const Entry& a, std::uint64_t k) { return a.key < k; });
    return e != entries_ + count_ && e->key == key ? e->byte : -1;
  }

 private:
  static std::uint64_t Key(const char32_t* c, std::size_t n) {
    return (std::uint64_t{c[0]} << 42) | (std::uint64_t{c[1]} << 21) | (n > 2 ? c[2] : 0);
  }
  struct Entry {
    std::uint64_t key;
    unsigned char byte;
  };
  Entry entries_[256];
  int count_ = 0;
};
inline const Decomposed& DecomposedLetters() {
  static const Decomposed table;
  return table;
}

}  // namespace kopran
