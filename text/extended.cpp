#include "text/extended.h"

#include <utf8proc.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kopran {

namespace {

int WidthOf(char32_t c) {
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  if (width >= 2) return 2;
  // utf8proc gives no width to the control characters; a control carried
  // this way prints as its VISCII byte, one column.
  if (width == 0 && c >= 0x20 &&
      utf8proc_category(static_cast<utf8proc_int32_t>(c)) != UTF8PROC_CATEGORY_CC)
    return 0;
  return 1;
}

// The widths of the basic plane, each block of 256 looked up on its first
// character: the line maker and the layout ask for every character beyond
// VISCII of a text, on several threads.
struct PlaneWidths {
  std::array<std::once_flag, 256> filled;
  std::array<std::uint8_t, 0x10000> of{};
  int At(char32_t c) {
    const std::size_t block = c >> 8;
    std::call_once(filled[block], [this, block] {
      for (std::size_t k = 0; k < 256; ++k) of[block << 8 | k] = static_cast<std::uint8_t>(WidthOf(static_cast<char32_t>(block << 8 | k)));
    });
    return of[c];
  }
};

}  // namespace

int ExtendedWidth(char32_t c) {
  static PlaneWidths plane;
  return c < 0x10000 ? plane.At(c) : WidthOf(c);
}

}  // namespace kopran
