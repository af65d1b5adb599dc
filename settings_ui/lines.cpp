#include "settings_ui/lines.h"

#include <utf8proc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/prompt.h"
#include "job/names.h"
#include "job/setting_rows.h"
#include "shell/menu_lines.h"
#include "text/extended.h"
#include "text/viscii.h"

namespace kopran {

namespace {

void StartLine(Int menu_line, const SettingRow& row) {
  ConGoto(kMenuColumn, MenuRow(menu_line));
  ConWrite(row.label);
}

void EndLine() {
  NormalBackground();
  ConClearEol();
}

// The value of a setting that is a row of its table.
const char* ChoiceText(const SettingRow& row, const JobSettings& s) {
  return row.choices[row.get(s)].menu;
}

}  // namespace

float InchesPerLine(const JobSettings& s) { return static_cast<float>(VmiOf(s.spacing) / 48.0); }

float ColumnInches(const JobSettings& s, Int column) {
  return static_cast<float>(static_cast<double>(column) * PitchWidthOf(s) / 1200.0 + 0.1969);
}

float InchesToCm(float inches) { return static_cast<float>(inches * 2.54); }

float TopMarginInches(const JobSettings& s) {
  const Int lines = static_cast<Int>(s.top_margin - 1);
  return static_cast<float>(lines * static_cast<double>(InchesPerLine(s)) + 0.5);
}

float BottomMarginInches(const JobSettings& s) {
  return static_cast<float>((static_cast<double>(TextAreaLines(s)) - s.bottom_margin) *
                                static_cast<double>(InchesPerLine(s)) +
                            0.5);
}

// The label of a row that shows a name, then the rest of the row cleared
// (so that a name that fills it leaves the next row alone) and the label's
// colours again for the name; the columns the name may take, the row's
// rest less reserve.
static int StartNameLine(Int menu_line, const SettingRow& row, int reserve) {
  StartLine(menu_line, row);
  text_info info;
  ConTextInfo(&info);
  const int room = kScreenCols - ConCol() + 1 - reserve;
  NormalBackground();
  ConClearEol();
  ConSetAttr(info.attribute);
  return room;
}

// The label, then the name in the label's colours within the rest of the
// row less reserve columns, cut to end in "…" when it is longer.
static void PrintNameLine(Int menu_line, const SettingRow& row, const std::string& name, int reserve) {
  const int room = StartNameLine(menu_line, row, reserve);
  const int length = static_cast<int>(name.size());
  const int shown = length <= room ? length : room - 1;
  for (int i = 0; i < shown; ++i) ConPutc(static_cast<unsigned char>(name[i]));
  if (shown < length && room > 0) ConPutEllipsis();
  NormalBackground();
}

namespace {

// A character of a file's name as the menu shows it: a VISCII byte, or a
// character VISCII lacks with the columns it takes.
struct NameCell {
  int byte;  // -1: the character c
  char32_t c;
  int width;
};

// The name as itself: its UTF-8 (stray bytes written out as \xNN) composed
// to NFC, so that a decomposed name shows its letters whole. A mark that
// composes with nothing, and a control VISCII lacks, show as "?".
std::vector<NameCell> NameCells(const std::string& name) {
  std::string text = NameTitle(name);
  if (utf8proc_uint8_t* nfc = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str()))) {
    text = reinterpret_cast<const char*>(nfc);
    std::free(nfc);
  }
  std::vector<NameCell> cells;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0, n = text.size(); i < n;) {
    char32_t c = '?';
    const int len = DecodeUtf8(p + i, n - i, &c);
    i += len > 0 ? static_cast<std::size_t>(len) : 1;
    const int b = UnicodeToViscii(c);
    const int width = ExtendedWidth(c);
    if (b >= 0) cells.push_back({b, 0, 1});
    else if (c < 0xA0 || width == 0) cells.push_back({'?', 0, 1});
    else cells.push_back({-1, c, width});
  }
  return cells;
}

void PutNameCell(const NameCell& cell) {
  if (cell.byte >= 0) ConPutc(static_cast<unsigned char>(cell.byte));
  else ConPutCharacter(cell.c, cell.width == 2);
}

}  // namespace

// The file's name as itself, within the rest of the row less reserve
// columns; a longer one keeps its start and its end (where the file's own
// name is) with "…" between.
void PrintFileName(const JobSettings& s, int reserve) {
  const int room = StartNameLine(kFileNameLine, kTextFileRow, reserve);
  const std::vector<NameCell> cells = NameCells(s.text_file);
  int width = 0;
  for (const NameCell& cell : cells) width += cell.width;
  if (width <= room) {
    for (const NameCell& cell : cells) PutNameCell(cell);
  } else if (room > 0) {
    const int head = (room - 1) / 2;
    int tail = room - 1 - head;
    std::size_t first = 0;  // the cells shown from the start
    for (int used = 0; first < cells.size() && used + cells[first].width <= head; ++first)
      used += cells[first].width;
    std::size_t last = cells.size();  // the tail's first cell
    while (last > first && cells[last - 1].width <= tail) tail -= cells[--last].width;
    for (std::size_t i = 0; i < first; ++i) PutNameCell(cells[i]);
    ConPutEllipsis();
    for (std::size_t i = last; i < cells.size(); ++i) PutNameCell(cells[i]);
  }
  NormalBackground();
}

void PrintFontName(const JobSettings& s, int reserve) {
  PrintNameLine(kFontLine, kFontRow, s.font_name, reserve);
}

void PrintPitch(const JobSettings& s) {
  StartLine(kPitchLine, kPitchRow);
  ConWrite(ChoiceText(kPitchRow, s));
  EndLine();
}

void PrintLeftOffset(const JobSettings& s) {
  const float inches = ColumnInches(s, s.left_offset);
  const float cm = static_cast<float>(static_cast<double>(s.left_offset) * PitchWidthOf(s) * 2.54 / 1200.0 + 0.5);
  StartLine(kLeftOffsetLine, kLeftOffsetRow);
  ConPrintf("%1.1f cm (%1.1f\")", cm, inches);
  EndLine();
}

void PrintLineSpacing(const JobSettings& s) {
  StartLine(kSpacingLine, kSpacingRow);
  ConWrite(ChoiceText(kSpacingRow, s));
  EndLine();
}

// The page range's ends at the ends of their range are the text's own.
void PrintStartingPage(const JobSettings& s) {
  StartLine(kStartPageLine, kStartPageRow);
  if (s.starting_page == kStartPageRow.low)
    ConWrite("first");
  else
    ConPrintf("%d", s.starting_page);
  EndLine();
}

void PrintEndingPage(const JobSettings& s) {
  StartLine(kEndPageLine, kEndPageRow);
  if (s.ending_page == kEndPageRow.high)
    ConWrite("last");
  else
    ConPrintf("%d", s.ending_page);
  EndLine();
}

void PrintStartPageNum(const JobSettings& s) {
  StartLine(kFirstPageNumLine, kFirstPageRow);
  ConPrintf("%d", s.first_page);
  EndLine();
}

void PrintTopMargin(const JobSettings& s) {
  const float inches = TopMarginInches(s);
  StartLine(kTopMarginLine, kTopLineRow);
  ConPrintf("%1.1f cm (%1.1f\") (Top line = %d)", InchesToCm(inches), inches, s.top_margin);
  EndLine();
}

void PrintBottomMargin(const JobSettings& s) {
  const float inches = BottomMarginInches(s);
  StartLine(kBottomMarginLine, kBottomLineRow);
  ConPrintf("%1.1f cm (%1.1f\") (Bottom line = %d)", InchesToCm(inches), inches, s.bottom_margin);
  EndLine();
}

// Numbering on is 1; any other value shows as off.
void PrintPageNumCondition(const JobSettings& s) {
  StartLine(kPagingLine, kPagingRow);
  ConWrite(kPagingRow.choices[s.paging == 1 ? 1 : 0].menu);
  EndLine();
}

void PrintPageNumOffset(const JobSettings& s) {
  const float inches = ColumnInches(s, static_cast<Int>(s.left_offset + s.page_num_column));
  StartLine(kPageNumColumnLine, kPageNumColumnRow);
  ConPrintf("%1.1f cm (%1.1f\") from left edge", InchesToCm(inches), inches);
  EndLine();
}

void PrintPaperSize(const JobSettings& s) {
  StartLine(kPaperLine, kPaperRow);
  ConWrite(ChoiceText(kPaperRow, s));
  EndLine();
}

}  // namespace kopran
