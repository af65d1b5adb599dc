// The program's int: 16-bit signed, as the settings, the page and line
// numbers and the editors' entries are kept. A header of its own, so that
// the line editors (console/) reach it without the settings.
#pragma once
#include <cstdint>

namespace kopran {

using Int = std::int16_t;

}  // namespace kopran
