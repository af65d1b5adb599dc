// The 256 glyph records of a font file, as kpfmake draws them from a face:
// the characters each font code holds, and the records drawn from a face
// record for a cell of any width, so that the print job can draw a font's
// glyphs for the compressed pitch from the face the font was made from.
#pragma once
#include <vector>

#include "glyph/face_record.h"

namespace kopran::glyph {

// The character that each font code holds: code Translate[b] holds the
// character of VISCII byte b. Where a control byte and a letter share a
// code the letter wins; codes that no printable character reaches, the
// tab code among them, are 0 (blank).
std::vector<char32_t> FontCodeCharacters();

// The kFontGlyphBytes bytes of glyph records of the font whose face and
// options record holds, drawn for a cell cell_width dots wide at the
// record's size for that cell (SizeForCell): what kpfmake --cell-width
// makes of the same face and options. Characters the face lacks stay
// blank. Throws RenderError when the face cannot be used.
std::vector<unsigned char> DrawFontGlyphs(const FaceRecord& record, int cell_width);

}  // namespace kopran::glyph
