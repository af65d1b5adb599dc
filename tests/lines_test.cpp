// The setting lines: their texts and the centimetre and inch figures.
#include "console/prompt.h"
#include "harness.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"
#include "shell/menu_lines.h"
#include "text/viscii.h"

namespace kopran::test {
namespace {

class LinesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    NormalBackground();
    ConClear();
  }
};

// Each case sets some settings and names the lines it expects. The figures
// were worked out by hand from the layout rules: inches of a column are
// c*w/1200 + 0.1969; centimetres on line 1 are c*w*2.54/1200 + 0.5, elsewhere
// the single-precision inches times 2.54; the top margin is (top-1)*v/48 +
// 0.5 inch; the bottom margin (T/v - bottom)*v/48 + 0.5 inch.
TEST_F(LinesTest, NonDefaultSettings) {
  struct Case {
    const char* name;
    void (*set)();
    int row;
    const char* text;
  } cases[] = {
      {"left offset 0", [] { MenuSettings().left_offset = 0; }, 9, "1)  Left edge offset     = 0.5 cm (0.2\")"},
      {"left offset 0 at Pica", [] { MenuSettings().left_offset = 0; MenuSettings().pitch = 0; }, 9,
       "1)  Left edge offset     = 0.5 cm (0.2\")"},
      {"left offset 95 at Pica", [] { MenuSettings().left_offset = 95; MenuSettings().pitch = 0; }, 9,
       "1)  Left edge offset     = 24.6 cm (9.7\")"},
      {"left offset 95 at Elite", [] { MenuSettings().left_offset = 95; }, 9,
       "1)  Left edge offset     = 20.6 cm (8.1\")"},
      {"top line 1", [] { MenuSettings().top_margin = 1; }, 14,
       "6)  Top margin           = 1.3 cm (0.5\") (Top line = 1)"},
      {"bottom line 60 on Letter", [] { MenuSettings().bottom_margin = 60; }, 15,
       "7)  Bottom margin        = 1.3 cm (0.5\") (Bottom line = 60)"},
      {"5 lines/inch, bottom line 50", [] { MenuSettings().spacing = 1; MenuSettings().bottom_margin = 50; }, 15,
       "7)  Bottom margin        = 1.7 cm (0.7\") (Bottom line = 50)"},
      {"3 lines/inch on Exec, bottom 28", [] { MenuSettings().spacing = 3; MenuSettings().paper = 3; MenuSettings().bottom_margin = 28; }, 15,
       "7)  Bottom margin        = 1.7 cm (0.7\") (Bottom line = 28)"},
      {"10 mm spacing, top line 4", [] { MenuSettings().spacing = 4; MenuSettings().top_margin = 4; }, 14,
       "6)  Top margin           = 4.3 cm (1.7\") (Top line = 4)"},
      {"negative bottom line", [] { MenuSettings().bottom_margin = -11; }, 15,
       "7)  Bottom margin        = 31.3 cm (12.3\") (Bottom line = -11)"},
      {"page number at Pica column 70, offset 10", [] { MenuSettings().pitch = 0; MenuSettings().page_num_column = 70; }, 17,
       "9)  Page-number position = 20.8 cm (8.2\") from left edge"},
      {"start page 1 is first", [] { MenuSettings().starting_page = 1; }, 11, "3)  Start at page        = first"},
      {"start page 2", [] { MenuSettings().starting_page = 2; }, 11, "3)  Start at page        = 2"},
      {"start page 0", [] { MenuSettings().starting_page = 0; }, 11, "3)  Start at page        = 0"},
      {"end page 9998", [] { MenuSettings().ending_page = 9998; }, 12, "4)  End after page       = 9998"},
      {"negative first page", [] { MenuSettings().first_page = -3; }, 13, "5)  First page number    = -3"},
      {"numbering on", [] { MenuSettings().paging = 1; }, 16, "8)  Print page numbers   = yes"},
      {"numbering 2 shows no", [] { MenuSettings().paging = 2; }, 16, "8)  Print page numbers   = no"},
      {"Legal", [] { MenuSettings().paper = 2; }, 18, "0)  Paper size           = Legal (8.5 x 14\")"},
      {"A4", [] { MenuSettings().paper = 1; }, 18, "0)  Paper size           = A4 (210 x 297mm)"},
      {"Pica", [] { MenuSettings().pitch = 0; }, 8, "I)  Pitch                = Pica (10 characters/inch)"},
      {"compressed", [] { MenuSettings().pitch = kCompressedPitch; }, 8,
       "I)  Pitch                = Compressed (16.67 characters/inch)"},
      {"14 compressed columns", [] { MenuSettings().pitch = kCompressedPitch; MenuSettings().left_offset = 14; }, 9,
       "1)  Left edge offset     = 2.6 cm (1.0\")"},
      {"2.5 lines/inch", [] { MenuSettings().spacing = 4; }, 10, "2)  Line spacing         = 10 mm (2.5 lines/inch)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    c.set();
    ConClear();
    for (Int i = kFirstMenuLine; i <= kLastSettingLine; ++i) NormalMenu(i);
    EXPECT_EQ(RowFrom(c.row, 15), c.text);
  }
}

TEST_F(LinesTest, LayoutQuantities) {
  // Exec at 3 lines per inch: 28.5 lines, 28 whole lines, a 31-line sheet.
  MenuSettings().paper = 3;
  MenuSettings().spacing = 3;
  EXPECT_FLOAT_EQ(TextAreaLines(MenuSettings()), 28.5f);
  EXPECT_EQ(WholeTextAreaLines(MenuSettings()), 28);
  EXPECT_EQ(SheetLines(MenuSettings()), 31);
  // Letter at 5 lines per inch: MaxLines a little above 50.8; 55 lines a
  // sheet (55.88 truncated).
  ResetSettings();
  MenuSettings().spacing = 1;
  EXPECT_GT(TextAreaLines(MenuSettings()), 50.8f);
  EXPECT_LT(TextAreaLines(MenuSettings()), 50.81f);
  EXPECT_EQ(SheetLines(MenuSettings()), 55);
  EXPECT_EQ(MaxPageNumColumn(MenuSettings()), 85);
  MenuSettings().pitch = 0;
  EXPECT_EQ(MaxPageNumColumn(MenuSettings()), 70);
  EXPECT_EQ(RescaleColumns(10, 100, 120), 8);
  EXPECT_EQ(RescaleColumns(39, 100, 120), 33);
  EXPECT_EQ(RescaleColumns(33, 120, 100), 40);
  EXPECT_EQ(RescaleColumns(95, 120, 100), 114);
}

TEST_F(LinesTest, RestOfTheRowIsBlankInTheNormalColoursAfterAHighlight) {
  ConGoto(kMenuColumn, MenuRow(kLeftOffsetLine));
  ConWrite("1)  Left edge offset     = 99999999999999999999999999999999999999999999");
  HiLiteSelection(kLeftOffsetLine);
  const std::string text = "1)  Left edge offset     = 2.6 cm (1.0\")";
  EXPECT_EQ(RowFrom(9, 15), text);
  EXPECT_EQ(AttrAt(15, 9), kReverseAttr);
  EXPECT_EQ(AttrAt(15 + text.size() - 1, 9), kReverseAttr);
  for (int col = 15 + text.size(); col <= 80; ++col) EXPECT_EQ(AttrAt(col, 9), kNormalAttr);
  EXPECT_EQ(ConCol(), 15 + static_cast<int>(text.size()));
  EXPECT_EQ(Screen.attr, kNormalAttr);
}

}  // namespace
}  // namespace kopran::test

namespace kopran::test {
namespace {

// A name fills columns 42 to 80 of its row at most; a longer font name is
// cut to end in "…", a longer file name keeps its start and its end (the
// file's own name) with "…" between, and the next row is left alone. With
// room kept for a message, the cut comes earlier.
TEST_F(LinesTest, LongNamesAreCutToTheirRow) {
  struct Case {
    const char* name;
    int length;
    int reserve;
    int shown;     // characters of the name shown
    bool ellipsis;
  } cases[] = {
      {"38 characters", 38, 0, 38, false},
      {"39 characters fill the row", 39, 0, 39, false},
      {"40 characters", 40, 0, 38, true},
      {"79 characters", 79, 0, 38, true},
      {"26 characters beside a message", 26, 13, 26, false},
      {"27 characters beside a message", 27, 13, 25, true},
  };
  for (const auto& c : cases) {
    for (int line : {-2, -1}) {
      SCOPED_TRACE(std::string(c.name) + (line == -2 ? ", file name" : ", font name"));
      ConClear();
      const int next = line + 9;
      ConGoto(1, next);
      ConWrite("next row");
      std::string name;
      for (int i = 0; i < c.length; ++i) name += static_cast<char>('a' + i % 26);
      std::string& target = line == -2 ? MenuSettings().text_file : MenuSettings().font_name;
      target = name;
      if (line == -2) PrintFileName(MenuSettings(), c.reserve);
      else PrintFontName(MenuSettings(), c.reserve);
      const std::string row = Row(line + 8);
      // The file name's start takes half the row less the "…".
      const std::size_t head = line == -2 && c.ellipsis ? static_cast<std::size_t>(c.shown / 2)
                                                        : static_cast<std::size_t>(c.shown);
      const std::size_t tail = static_cast<std::size_t>(c.shown) - head;
      EXPECT_EQ(row.substr(41, head), name.substr(0, head));
      const int after = 42 + static_cast<int>(head);  // column after the start shown
      if (after <= 80) {
        EXPECT_EQ(Screen.cells[line + 7][after - 1].ellipsis, c.ellipsis);
        EXPECT_EQ(RowFrom(line + 8, after + (c.ellipsis ? 1 : 0)), name.substr(name.size() - tail));
      }
      EXPECT_EQ(RowFrom(next, 1), "next row");
      EXPECT_EQ(target, name);  // the name itself is unchanged
    }
  }
}

// What the file's line shows of its cells from column 42, as the terminal
// shows them: a VISCII byte as its character, a cell that shows another
// character as that one (the right half of a wide one as nothing), "…".
std::string ShownFrom42(int row) {
  std::string out;
  for (int col = 42; col <= 80; ++col) {
    const Cell& cell = Screen.cells[row - 1][col - 1];
    if (cell.ellipsis) out += "\u2026";
    else if (cell.shows == kWideRight) continue;
    else if (cell.shows != 0) AppendUtf8(out, cell.shows);
    else AppendUtf8(out, VisciiToUnicode[cell.ch]);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A file's name shows as itself: its VISCII letters as bytes, the other
// characters in cells of their own (two for a wide one), a decomposed name
// composed, stray bytes written out; a long one keeps both its ends.
TEST_F(LinesTest, AFileNameShowsAsItself) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;  // UTF-8
    int cells;          // the columns it takes
  } cases[] = {
      {"a typographic apostrophe", "Tom\u2019s notes.txt", "Tom\u2019s notes.txt", 15},
      {"a dash", "B\u00e1o c\u00e1o \u2013 b\u1ea3n cu\u1ed1i.txt", "B\u00e1o c\u00e1o \u2013 b\u1ea3n cu\u1ed1i.txt", 22},
      {"decomposed (NFD)", "Ba\xcc\x81o ca\xcc\x81o.txt", "B\u00e1o c\u00e1o.txt", 11},
      {"decomposed with a horn", "Ngu\xcc\x9bo\xcc\x9b\xcc\x80i.txt", "Ng\u01b0\u1eddi.txt", 9},
      {"Chinese, two columns a character", "\u4e2d\u6587.txt", "\u4e2d\u6587.txt", 8},
      {"an emoji", "\U0001F600 smile.txt", "\U0001F600 smile.txt", 12},
      {"a stray byte", "caf\xe9.txt", "caf\\xe9.txt", 11},
      {"a long Chinese name keeps its end",
       "\u6587\u4ef6/" + std::string(60, 'x') + "/\u62a5\u544a.txt",
       "\u6587\u4ef6/" + std::string(14, 'x') + "\u2026" + std::string(10, 'x') + "/\u62a5\u544a.txt", 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConClear();
    MenuSettings().text_file = c.name;
    PrintFileName(MenuSettings());
    EXPECT_EQ(ShownFrom42(kFileNameLine + 8), c.shown);
    int columns = 0;
    for (int col = 42; col <= 80; ++col) {
      const Cell& cell = Screen.cells[kFileNameLine + 7][col - 1];
      if (cell.ch != ' ' || cell.shows != 0) columns = col - 41;
    }
    EXPECT_EQ(columns, c.cells);
    EXPECT_EQ(MenuSettings().text_file, c.name);
  }
}

}  // namespace
}  // namespace kopran::test
