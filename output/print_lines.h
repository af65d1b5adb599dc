// The print job's lines: what the job does with each text byte, the runs
// of plain characters, and the lines of text made into the bytes that print
// them, by the job's own loop and ahead of it on other threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/settings.h"
#include "output/ahead.h"
#include "output/runs.h"
#include "printer/channel.h"
#include "printer/extra_fonts.h"
#include "text/extended.h"
#include "text/layout.h"
#include "text/translate.h"

namespace kopran::print_lines {

// What the print job does with each text byte: kinds 0 and 1 print the
// byte's font code from the primary or the secondary font; the others are
// the line feed, the carriage return, the tab, when form feeds make pages,
// the form feed, and kExtended, which begins a character beyond VISCII
// (text/extended.h) in a text that carries them.
constexpr int kKindLf = 2, kKindCr = 3, kKindTab = 4, kKindFf = 5, kKindExtended = 6;

struct PrintTables {
  unsigned char kind[256];
  explicit PrintTables(bool form_feed_pages = false) {
    for (int b = 0; b < 256; ++b) {
      const unsigned char c = Translate[b];
      kind[b] = c == 10 ? kKindLf : c == 13 ? kKindCr : c == kTabCode ? kKindTab : (c & 0x60 ? 0 : 1);
      if (form_feed_pages && b == kLayoutFf) kind[b] = kKindFf;
    }
    kind[kExtended] = kKindExtended;
  }
};
extern const PrintTables kTables;
extern const PrintTables kFormFeedTables;

// The runs of the job's lines stop at kExtended too: their table is
// Translate with a carriage return's code for it, which costs the run
// kernels nothing (the TANU conversion keeps Translate as it is).
extern const RunTables kRuns;

// The runs when form feeds make pages: the form feed ends a run too (its
// code in the table is a carriage return's, as kExtended's is).
extern const RunTables kFormFeedRuns;

// A chunk of plain characters makes at most two bytes each.
constexpr std::size_t kChunk = 4096;

// The text is read ahead of a long job in parts of this size (of text).
constexpr std::size_t kPart = 1 << 17;

// Lines of text made into the bytes that print them, ahead of the job:
// each line's characters with their font shifts and tabs, and each line end
// as the job sends it between two lines of a page (the carriage return and
// line feed, an SI when the line ends in the secondary font, and the left
// offset's blanks). The job sends them as they are, and at a page end
// sends the page's end in place of that line end.
// The first bytes of a character in the four-byte form that a piece of
// text ends with, before the rest of it in the next piece.
struct FormBegun {
  unsigned char bytes[kExtendedSize - 1] = {};
  std::uint8_t size = 0;
};

// A character beyond VISCII on a line (lines[line], or the text after the
// last line feed when line is lines.size()).
struct ExtraChar {
  std::uint32_t line;
  char32_t c;
};

// The font selected after text: 0 the primary, 1 the secondary, or the ID
// of an extra font selected as the primary (printer/extra_fonts.h), which
// ESC ( 0 X returns from, as a line ends or other characters follow.
inline bool IsExtraFont(int font) { return font >= kExtraFontBase; }

struct PrintedLines {
  struct Line {
    std::uint32_t end;   // where the line's line end begins in out
    std::uint32_t in_end;  // where the text after it begins in the input
    std::uint8_t shift;  // the font selected in front of it
    bool cut;            // the line is longer than the page is wide
    bool form_feed;      // it ends with a form feed that makes a page (no line end is made)
  };
  std::vector<unsigned char> out;  // bytes [0, size) are made
  std::size_t size = 0;
  std::vector<Line> lines;
  // The characters beyond VISCII of the lines, in order (on each line each
  // one once where it comes again at once), for the job to download first.
  std::vector<ExtraChar> extras;
  int font = 0, column = 0;  // where the text after the last line feed leaves off
  FormBegun form;            // a character the text ends inside
  bool tail = false;         // there is text after the last line feed
};

// What making lines needs of the job's settings.
struct LineMaker {
  int tab_stop = 0;
  int cut_past = 0;
  bool form_feeds = false;  // a form feed ends the page
  std::string line_end[2];  // by the font in front of the line end
  // The text carries characters beyond VISCII in the four-byte form (it
  // was decoded for a job that can draw them); else kExtended is the VISCII
  // byte 0x1F like any other.
  bool forms = false;

  // The lines of in[0, n), from font `font` at column `column`, into r;
  // begun: the bytes of a character that the text before in ended inside.
  // The one loop of the job's lines: the job makes each block of its text
  // with it, and each part read ahead (on a worker thread when the part
  // begins a line, else by the job, which knows the font and the column the
  // part begins at).
  //
  // A character beyond VISCII prints from its extra font: SI first when
  // the secondary font is active, ESC ( id X, BS when it takes no column
  // (it sits on the character before), its code (below 0x20 as transparent
  // print data, ESC & p 1 X), and ESC ( 0 X before whatever follows that is
  // not of the same font. It takes ExtendedWidth columns. Code point 0x1F
  // prints as the VISCII byte does.
  void Make(const unsigned char* in, std::size_t n, int font, int column, PrintedLines& r,
            FormBegun begun = {}) const;

  // The maker of a job's layout: lines longer than cut_past columns are
  // cut, and each line end is followed by the left offset's blanks; forms:
  // the text carries characters beyond VISCII.
  static LineMaker For(const LayoutSettings& layout, int cut_past, int left_offset, bool forms = false);
};

// The characters of r's lines up to lines (not included; r.lines.size() +
// 1 for all, the text after the last line feed too) from r.extras[from],
// downloaded (ExtraFonts::Need); returns where the next lines' begin.
std::size_t NeedExtras(ExtraFonts& fonts, const PrintedLines& r, std::size_t lines, std::size_t from);

// The font back to the primary: SI from the secondary, ESC ( 0 X from an
// extra font.
void BackToPrimary(PrinterChannel& channel, int& font);

// A part of the text read ahead, decoded, laid out when the job lays its
// text out, and made into lines. A part that begins in the middle of a line
// is laid out and made by the job itself, which knows the layout's state,
// the font and the column it begins at.
struct PrintPart : AheadPart {
  bool made = false;
  std::vector<unsigned char> laid;  // the laid-out text, [0, laid_size)
  std::size_t laid_size = 0;
  long wrapped = 0, cut = 0;              // lines the layout wrapped and cut in it
  std::optional<LineLayout> layout_after;  // a part that ends inside a line: the layout's state
  PrintedLines lines;
};

// A part's text through the layout into part.laid, ended as the text ends
// when the part ends a line (its last line feed has left nothing held).
void LayOut(LineLayout& layout, PrintPart& part);

// On a worker thread: a part (decoded) laid out (laid: the job's layout,
// nullptr when it lays out nothing, on lines of width columns) and made
// into lines when it begins one.
void PreparePart(const LineMaker& maker, const LayoutSettings* laid, int width, PrintPart& part);

// On the job's thread, in order: a part that begins inside a line is laid
// out from the layout's state there (layout; nullptr when the text is not
// laid out) and made into lines from the font and column where the part
// before left off; of one made ahead that ends inside a line, the layout's
// state is taken for the next.
void FinishPart(const LineMaker& maker, std::optional<LineLayout>* layout, int font, int column, PrintPart& part,
                FormBegun begun = {});

// The commands that begin a job's text, after the download: the setup
// commands of the settings, the line spacing (VMI) and the page length.
void SendJobStart(PrinterChannel& channel, const JobSettings& settings);

// A line of VISCII text onto the channel, from font `font` (moved along),
// with the font shifts it needs; a byte that is no plain character (a tab
// in a name) prints as a blank. forms: the line carries characters beyond
// VISCII (downloaded before), printed as Make prints them.
void SendViscii(PrinterChannel& channel, int& font, const std::string& viscii, bool forms = false);

// The first line end in [from, to): its line feed, or the form feed that
// ends a page when form feeds make pages; nullptr when there is none.
const unsigned char* NextLineEnd(const unsigned char* from, const unsigned char* to, bool form_feeds);

inline const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// How a job makes its lines, from its settings. The line layout, when
// lines are wrapped or end at a right margin, or form feeds make pages (one
// that ends the text makes none); else the text is read as it stands, and
// the job itself sets the tab stops. A header takes the first two lines of
// every page, the skipped ones included. Lines that reach beyond the page
// are cut there by the printer: the columns of the line being printed are
// counted, blanks of tabs included; the layout counts the lines it cuts
// itself.
struct JobLines {
  bool laid = false;  // the text goes through the line layout
  const PrintTables* tables = &kTables;
  Int first_line = 0;  // the first line of text on a page, below a header
  int fit = 0;         // the columns that fit after the left offset
  int width = 0;       // the width of a printed line (LayoutWidth)
  int cut_past = 0;    // the column past which the job counts a line cut
};
JobLines LinesOf(const JobSettings& s);

}  // namespace kopran::print_lines
