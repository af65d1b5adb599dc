// paper/: the papers the program prints on, in one table that the menu, the
// print job, the virtual printer and the CUPS filter all read. The lowest
// wing: it includes nothing.
//
// Adding a paper is one row here (and its tests); the row's place is the
// number KOPRAN.PAR keeps for it, so rows are only ever added at the end.
// The menu's choices, its checks of KOPRAN.PAR, the CUPS filter's names and
// messages and the printer models all come from this table.
#pragma once
#include <cstddef>
#include <cstring>

namespace kopran {

struct Paper {
  // The virtual printer's name for it, and the PPD's PageSize choice.
  const char* name;
  // The paper-size line of the menu shows menu_name; its selection box
  // shows choice_name, where the capital letter is the hot key.
  const char* menu_name;
  const char* choice_name;
  char hot_key;       // upper case; the lower case letter works too
  int choice_row;     // where choice_name stands in the selection box (the
  int choice_column;  // prompt area's rows 24 and 25)
  // The height of the text area, in 1/48 inch: what the page length sent to
  // the printer and the lines that fit are figured from.
  float text_length;
  // The printer's logical page: its width in 1/1200 inch (the columns that
  // fit across), and the sheet around it at 300 dpi, portrait, with the
  // distance from the sheet's left edge to the logical page.
  int logical_width;
  int width;   // dots
  int height;  // dots
  int offset;  // dots
  // In landscape, the distance from the long edge to the logical page
  // (dots); the rest of the landscape page follows from the portrait one
  // (LandscapeOf).
  int landscape_offset;
  int pcl_code;      // the value of the paper-size command (ESC & l # A)
  const char* pwg;   // the PWG self-describing name (media=)
  const char* ppd;   // the PPD's name for it, as PageSize and in *PaperDimension
};

// Index i is the paper-size number i of KOPRAN.PAR and of the menu.
inline constexpr Paper kPapers[] = {
    {"Letter", "Letter (8.5 x 11\")", "Letter (8.5 x 11\")", 'L', 25, 2, 480.0f, 9600, 2550, 3300, 75, 60, 2,
     "na_letter_8.5x11in", "Letter"},
    {"A4", "A4 (210 x 297mm)", "A4 (210 x 297mm)", 'A', 25, 23, 513.0f, 9352, 2480, 3507, 71, 59, 26,
     "iso_a4_210x297mm", "A4"},
    {"Legal", "Legal (8.5 x 14\")", "leGal (8.5 x 14\")", 'G', 25, 42, 624.0f, 9600, 2550, 4200, 75, 60, 3,
     "na_legal_8.5x14in", "Legal"},
    {"Executive", "Exec (7.25 x 10.5\")", "Exec (7.25 x 10.5\")", 'E', 25, 61, 456.0f, 8100, 2175, 3150,
     75, 60, 1, "na_executive_7.25x10.5in", "Executive"},
};
inline constexpr int kPaperCount = static_cast<int>(sizeof kPapers / sizeof kPapers[0]);

// The row of index, or Letter's for an index out of the table.
inline const Paper& PaperAt(int index) {
  return kPapers[index >= 0 && index < kPaperCount ? index : 0];
}

// The same paper turned a quarter for landscape: the sheet as the text
// reads on it (width and height swapped), the logical page across its
// long side within the landscape offset at both ends, and a text area
// that loses what the sheet loses in height.
constexpr Paper LandscapeOf(const Paper& p) {
  Paper turned = p;
  turned.width = p.height;
  turned.height = p.width;
  turned.offset = p.landscape_offset;
  turned.logical_width = (p.height - 2 * p.landscape_offset) * 4;
  turned.text_length = p.text_length - static_cast<float>(p.height - p.width) * 48.0f / 300.0f;
  return turned;
}

// The papers in landscape, row for row those of kPapers.
inline constexpr auto kLandscapePapers = [] {
  struct Table {
    Paper rows[kPaperCount];
  } table{};
  for (int i = 0; i < kPaperCount; ++i) table.rows[i] = LandscapeOf(kPapers[i]);
  return table;
}();

// The row of index in landscape, or Letter's for an index out of the table.
inline const Paper& LandscapeAt(int index) {
  return kLandscapePapers.rows[index >= 0 && index < kPaperCount ? index : 0];
}

// The index of the paper with this PCL paper-size code, or -1.
inline int PaperOfPclCode(int code) {
  for (int i = 0; i < kPaperCount; ++i)
    if (kPapers[i].pcl_code == code) return i;
  return -1;
}

// The index of the paper whose hot key is c, in either case, or -1.
inline int PaperOfHotKey(char c) {
  const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  for (int i = 0; i < kPaperCount; ++i)
    if (kPapers[i].hot_key == upper) return i;
  return -1;
}

// The size of the sheet in PostScript points (1/72 inch), to the nearest.
inline int PaperWidthPoints(const Paper& p) { return (p.width * 72 + 150) / 300; }
inline int PaperHeightPoints(const Paper& p) { return (p.height * 72 + 150) / 300; }

}  // namespace kopran
