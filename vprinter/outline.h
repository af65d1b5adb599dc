// Glyph outlines traced from printer dots, and the compact font program
// (CFF, CID-keyed) that holds them. An outline runs along the edges of the
// dots, so that filled at the printer's resolution it covers exactly the
// dots of the raster, and drawn at any other it is a shape, not a scaled
// image.
#pragma once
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

// A CID-keyed CFF font program named `name` whose glyph g (from 1) draws
// charstrings[g - 1] and has CID g; glyph 0 is the empty .notdef. The
// em is 1,000 glyph units.
std::string CidFontProgram(std::string_view name, const std::vector<std::string>& charstrings);

}  // namespace kopran::pcl
