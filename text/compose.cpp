/*
 * Builds two lookup tables from the 256 VISCII characters with utf8proc: one goes from a character
 * and a mark to the composed character's byte, the other from a canonical decomposition back to
 * its byte.
 */
#include "text/compose.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "text/viscii.h"

namespace kopran {

InfoTable::InfoTable() {
  for (char32_t c = 0; c < kTableLimit; ++c) info[c] = Joins(c) ? kJoiner : kOther;
  // Runs after the class loop so bytes overwrite classes, and before the pair loop, which reads
  // them.
  for (int b = 0; b < 256; ++b) info[VisciiToUnicode[b]] = static_cast<short>(b);
  for (int b = 0; b < 256; ++b) {
    for (int m = 0; m < kMarkCount; ++m) {
      compose[b][m] = -1;
      std::string pair;
      AppendUtf8(pair, VisciiToUnicode[b]);
      AppendUtf8(pair, kVietnameseMarks[m]);
      utf8proc_uint8_t* nfc = nullptr;
      const utf8proc_ssize_t n = utf8proc_map(
          reinterpret_cast<const utf8proc_uint8_t*>(pair.data()),
          static_cast<utf8proc_ssize_t>(pair.size()), &nfc,
          static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
      char32_t c = 0;
      // Decoding must consume all n bytes: a pair that stays two characters, or a negative n,
      // leaves -1.
      if (n > 0 && DecodeUtf8(nfc, static_cast<std::size_t>(n), &c) == n && c < kTableLimit &&
          info[c] >= 0)
        compose[b][m] = info[c];
      std::free(nfc);
    }
  }
}

Decomposed::Decomposed() {
  for (int b = 0; b < 256; ++b) {
    utf8proc_int32_t parts[4];
    int boundclass = 0;
    const utf8proc_ssize_t n = utf8proc_decompose_char(
        static_cast<utf8proc_int32_t>(VisciiToUnicode[b]), parts, 4, UTF8PROC_DECOMPOSE,
        &boundclass);
    // One part means nothing to decompose; U+1EA5 gives three: a, circumflex, acute.
    if (n < 2 || n > 3) continue;
    entries_[count_++] = {Key(reinterpret_cast<const char32_t*>(parts), static_cast<std::size_t>(n)),
                          static_cast<unsigned char>(b)};
  }
  // Entries were added in byte order; this orders them by key.
  std::sort(entries_, entries_ + count_,
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

}  // namespace kopran
