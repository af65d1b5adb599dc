#include "text/extended.h"

#include <utf8proc.h>

namespace kopran {

int ExtendedWidth(char32_t c) {
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  if (width >= 2) return 2;
  // utf8proc gives no width to the control characters; a control carried
  // this way prints as its VISCII byte, one column.
  if (width == 0 && c >= 0x20 &&
      utf8proc_category(static_cast<utf8proc_int32_t>(c)) != UTF8PROC_CATEGORY_CC)
    return 0;
  return 1;
}

}  // namespace kopran
