// job/: a print job as a value (JobSettings), what a running job tells and
// asks (JobEvents), and the layout rules that derive one setting from
// another. A wing below the program: it includes only paper/ and text/, and the menu, the print job, the soft font and the CUPS
// filter all build on it.
//
// A job reads nothing but its JobSettings: the menu takes a snapshot of its
// own settings, the batch modes and the filter build one of their own.
#pragma once
#include <string>

#include "job/int.h"
#include "job/page_selection.h"
#include "paper/papers.h"
#include "text/layout.h"
#include "vprinter/document_info.h"

namespace kopran {

// The line spacings the printer is set to, in the menu's order: the
// vertical motion index as the decimal text sent to the printer (1/48 inch
// a line), and the lines from the bottom text line down to the page number.
struct Spacing {
  const char* vmi;
  Int bot_margin;
};
inline constexpr Spacing kSpacings[] = {{"8", 3}, {"9.4488", 2}, {"11.3386", 2}, {"16", 1}, {"18.8976", 1}};
inline constexpr int kSpacingCount = static_cast<int>(sizeof kSpacings / sizeof kSpacings[0]);

// The pitches, in the menu's order: the width of a character in 1/1200 inch
// (Pica, Elite and the compressed 16.67 characters an inch).
inline constexpr int kPitchWidths[] = {120, 100, 72};
inline constexpr int kPitchCount = 3;
inline constexpr int kCompressedPitch = 2;

// The width in dots at 300 dpi of the cell a font's glyphs are drawn in:
// the advance of a character, but no more than the 25 dots of the font
// files (Pica sets the 25-dot glyphs 30 dots apart); 18 at 16.67
// characters an inch.
inline constexpr int kFontCellWidth = 25;
inline constexpr int CellWidthOfPitch(int width) { return width / 4 < kFontCellWidth ? width / 4 : kFontCellWidth; }

// The fonts the menu offers by name, in its order; row 4 is "others", a
// font named by the user.
inline constexpr const char* kFontNames[] = {"Courier", "Chancery", "Palatino", "Prestige"};
inline constexpr int kNamedFonts = 4;
inline constexpr int kOtherFont = 4;

// The last page the program numbers; as the end page, the end of the text.
inline constexpr Int kLastPage = 9999;

// Everything a print job reads, and the settings the menu keeps with them
// (job/setting_rows.h has a row for each). The values a JobSettings starts
// with are the settings' defaults.
struct JobSettings {
  // The page layout, in the menu's units (columns of the pitch, lines of
  // the spacing counted from 1 at the top of the text area).
  Int left_offset = 10;
  Int starting_page = 1;
  Int ending_page = kLastPage;
  Int first_page = 1;
  Int top_margin = 3;
  Int bottom_margin = 57;
  Int paging = 0;  // 1: page numbers
  Int page_num_column = 39;
  int spacing = 0;  // row of kSpacings
  int pitch = 1;    // row of kPitchWidths
  int paper = 0;    // row of kPapers

  int font = 0;           // row of kFontNames, or kOtherFont
  std::string font_name = kFontNames[0];  // VISCII, as the menu shows it
  std::string font_file;  // the font file found for it; empty when none
  // The name the menu keeps for its "others" font while a named one is
  // chosen (VISCII); a job reads font_name.
  std::string other_font;
  std::string encoding = "auto";  // what the text is read as (CheckTextEncoding's names)
  // The text file's name: the file system's bytes, as given, opened as they
  // are (job/names.h shows it).
  std::string text_file = "none";
  JobMetadata metadata;   // what the job tells the printer of itself: its title (UTF-8)

  // How the text is laid out: long lines, tabs, a header, form feeds and
  // the right margin; the defaults print as the job always has.
  LayoutSettings layout;

  // The pages that go to the printer, counted from the document's first
  // page as 1 (every page unless a front end such as the CUPS filter
  // chooses), and the printer commands sent once, after the soft fonts and
  // before the first page (copies, sides).
  PageSelection pages;
  std::string setup_commands;
};

// The rows of a value, each kept within its table.
inline const Spacing& SpacingOf(const JobSettings& s) {
  return kSpacings[s.spacing >= 0 && s.spacing < kSpacingCount ? s.spacing : 0];
}
inline int PitchWidthOf(const JobSettings& s) {
  return kPitchWidths[s.pitch >= 0 && s.pitch < kPitchCount ? s.pitch : 0];
}
// The page is turned for landscape and for two pages a sheet.
inline bool LandscapeOf(const JobSettings& s) { return s.layout.landscape || s.layout.two_up; }
// The paper as the job's page lies on it: the row of kPapers, or of
// kLandscapePapers when the page is turned.
inline const Paper& PaperOf(const JobSettings& s) {
  return LandscapeOf(s) ? LandscapeAt(s.paper) : PaperAt(s.paper);
}

// The pitch that two pages a sheet turns to when the pitch is still the
// default one: the row of kPitchWidths that fits the most columns in half a
// landscape sheet.
inline constexpr int kTwoUpPitch = 2;  // 16.67 characters an inch: 80 columns fit
inline int CellWidthOf(const JobSettings& s) { return CellWidthOfPitch(PitchWidthOf(s)); }

// How a job ended.
enum PrintOutcome {
  PrintDone,
  PrintNoText,
  PrintNoFont,
  PrintBadFont,
  PrintNoPrinter,
  PrintNoRead,
  PrintNotText,  // the text file is no text (see HeadIsNotText)
  PrintNoPages,  // the page range has no page to print (see HasPagesToPrint)
};

// What a running job tells and asks. Every call has a default that does
// nothing (and a stop that is never wanted), so an observer overrides only
// what it shows.
class JobEvents {
 public:
  virtual ~JobEvents() = default;
  // The font is being read and sent: once before the font file is read,
  // once when its download begins; then a mark for each eighth of the
  // glyphs (and one before the first), and the end of the download.
  virtual void DownloadBegins() {}
  virtual void DownloadMark() {}
  virtual void DownloadEnds() {}
  // The pages begin to go out.
  virtual void Printing() {}
  // A page went out (its number in the document's numbering).
  virtual void PageDone(int /*page*/) {}
  // Asked at each page end but the last, and between the parts of the text
  // it reads: true ends the job at the next page end, or at the end of the
  // next part (the line and the page ended there) when none comes first.
  virtual bool StopWanted() { return false; }
  // The printer's word on its state changed while the job is sent or
  // waits on it, in plain words ("out of paper"; "" when it has none
  // again): an IPP printer's, which tells it.
  virtual void PrinterSays(const std::string& /*words*/) {}
  // A printed line reached beyond the page's width and was cut there
  // (its line number on its page).
  virtual void LineCut(int /*line*/) {}
  // The job failed, with the reason in the style "can't open FILE: no
  // such file" (UTF-8).
  virtual void Failed(PrintOutcome /*outcome*/, const std::string& /*reason*/) {}
};

// Whether the page range has a page to print. Not when the start page lies
// past the end page and past the first page number: the job would read past
// the end page looking for the start page. A start page at the first page
// number (or below it) past the end page prints the text's first page, as
// the first page printed is printed whatever the end page; the menu leaves
// such a range when the first page number is raised past the end page.
bool HasPagesToPrint(const JobSettings& s);

// The reason of a failed job in the one style of the program's messages:
// "can't open NAME: REASON", "can't find font file NAME.kpf", "printer not
// ready: REASON". detail is the system's reason where there is one.
std::string FailureReason(PrintOutcome outcome, const JobSettings& settings,
                          const std::string& detail = "");

// The layout conversions (1/48 inch for lengths, truncation toward zero).
double VmiOf(int spacing);              // the number written in kSpacings[spacing].vmi
float TextAreaLines(const JobSettings& s);   // T / v
Int WholeTextAreaLines(const JobSettings& s);  // trunc(T / v)
Int LastNumberedLine(const JobSettings& s);    // trunc(T / v - B): last bottom line with page numbers
Int SheetLines(const JobSettings& s);          // trunc((T + 48) / v): page length sent to the printer
Int MaxPageNumColumn(const JobSettings& s);    // trunc((8520 - 2^-26) / w)
Int MaxLeftOffset(const JobSettings& s);       // 95, or as far as 95 columns at 12 cpi where w is smaller
int ColumnsAcrossPage(const JobSettings& s);   // columns of the pitch across the logical page (half of it, two up)
Int RescaleColumns(Int column, int w_old, int w_new);  // trunc(c * w_old / w_new + 0.5)

// What a change of one setting does to the others, as the menu's editors
// and the filter both apply it: s already holds the new row, old is the row
// before the change.
void RescaleToPitch(JobSettings& s, int old_pitch);      // left offset and page-number column
void RescaleToLineSpacing(JobSettings& s, int old_spacing);  // top and bottom line
void RescaleToPaperSize(JobSettings& s, int old_paper);  // bottom line
// The page turned or not, or one or two pages a sheet: old is the text
// layout before the change. The bottom line moves with the lines the page
// gains or loses, kept within the page; two pages a sheet turned on at the
// default pitch take kTwoUpPitch.
void RescaleToOrientation(JobSettings& s, const LayoutSettings& old);
// Page numbers on: the bottom line moves up to leave room for the number.
// True when it moved.
bool TurnPagingOn(JobSettings& s);

}  // namespace kopran
