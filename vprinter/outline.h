// Glyph outlines traced from printer dots, and the compact font program
// (CFF, CID-keyed) that holds them. An outline runs along the edges of the
// dots, so that filled at the printer's resolution it covers exactly the
// dots of the raster, and drawn at any other it is a shape, not a scaled
// image.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vprinter/pcl.h"

namespace kopran::pcl {

// The Type 2 charstring of a raster's dots, units_per_dot glyph units to
// a dot, y up from the baseline, x from the reference point: one closed contour
// along each boundary between ink and paper, ink on its left (outer
// contours counter-clockwise, holes clockwise), so that the nonzero rule
// fills exactly the dots. A raster without ink gives a charstring that
// draws nothing. No width is given: the PDF's widths apply.
std::string DotCharstring(const Bitmap& b, int units_per_dot);

// The same into *out, unless the charstring would take more than `limit`
// bytes (kTooBig), or the outline has more points or contours than
// renderers surely take in one glyph (kTooManyPoints: more than
// kMaxOutlinePoints corners; FreeType's limit is about twice that); *out
// is then empty.
enum class Traced { kDone, kTooBig, kTooManyPoints };
constexpr std::size_t kMaxOutlinePoints = 16000;
Traced DotCharstring(const Bitmap& b, int units_per_dot, std::size_t limit, std::string* out);

// A CID-keyed CFF font program named `name` whose glyph g (from 1) draws
// charstrings[g - 1] and has CID g; glyph 0 is the empty .notdef. The
// em is 1,000 glyph units.
std::string CidFontProgram(std::string_view name, const std::vector<std::string>& charstrings);

}  // namespace kopran::pcl
