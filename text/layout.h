// The text-layout settings and the line layout of a print job: VISCII text
// (one byte is one character, its marks included, so a line never parts a
// letter from its marks) laid out into printed lines of a given width.
//
// The layout streams: it holds at most one printed line, whatever the size
// of the text. What it writes is VISCII again, with every line end a bare
// line feed, carriage returns dropped, tabs turned into blanks and, when
// form feeds make pages, a form feed byte for each page break.
//
// Text decoded with a coverage holds characters beyond VISCII in their
// four-byte forms (text/extended.h): each is one character of
// ExtendedWidth columns there. A wide one that does not fit the line's last
// column begins the next line (or is cut); one of no width, a combining
// mark, stays with the character before it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kopran {

struct LayoutSettings {
  bool wrap = false;        // long lines wrapped (true) or cut at the right edge
  int tab_stop = 0;         // 0: a tab is eight blanks; 2 to 16: stops every N columns
  bool header = false;      // a header line and a blank line on top of every page
  bool form_feeds = false;  // a form feed starts a new page (else it prints as a character)
  int right = 0;            // 0: lines reach the page's edge; else at most this many columns
  // The page: turned a quarter (landscape), and two pages side by side on a
  // landscape sheet (two_up, which is landscape whatever landscape says).
  bool landscape = false;
  bool two_up = false;

  // True when every setting has its default: the print job then works as
  // it always has, without the layout.
  bool IsDefault() const {
    return !wrap && tab_stop == 0 && !header && !form_feeds && right == 0 && !landscape && !two_up;
  }
  bool operator==(const LayoutSettings&) const = default;
};

constexpr int kMinTabStop = 2, kMaxTabStop = 16;

// The width of a printed line in columns: the right margin where it is
// set and lies within fit (the columns that fit after the left offset),
// else fit; at least 1.
int LayoutWidth(const LayoutSettings& settings, int fit);

// VISCII bytes the layout looks at.
constexpr unsigned char kLayoutTab = 0x09, kLayoutLf = 0x0A, kLayoutFf = 0x0C, kLayoutCr = 0x0D,
                        kLayoutBlank = 0x20;

class LineLayout {
 public:
  // width: the columns of a printed line (LayoutWidth). forms: the text
  // holds four-byte forms (it was decoded with a coverage); without them a
  // US byte is a character like any other.
  LineLayout(const LayoutSettings& settings, int width, bool forms = false);

  // The room in bytes that one step of the layout needs in its output.
  std::size_t MaxPerByte() const { return per_byte_; }

  // Lays out bytes of in[0..n) while out has room for MaxPerByte() more
  // bytes below cap; returns how many bytes of in it took (at least one
  // when there is that room), and adds what it wrote to *written.
  std::size_t Feed(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t cap,
                   std::size_t* written);

  // The end of the text: the line still held, without a line end of its
  // own. A form feed at the very end makes no page of its own (the end of
  // the text ends the page as it is) and is dropped. Writes at most
  // width + 1 bytes; with forms, at most MaxPerByte().
  std::size_t Finish(unsigned char* out);

  // Lines of the text that did not fit: those wrapped onto one or more
  // further lines, and those cut at the right edge.
  long wrapped() const { return wrapped_; }
  long cut() const { return cut_; }

 private:
  void RunCut(const unsigned char* p, std::size_t k, unsigned char*& out);
  void Form(const unsigned char* p, unsigned char*& out);
  void FormWrap(const unsigned char* p, int w, unsigned char*& out);
  std::size_t Pending(const unsigned char* in, std::size_t n, unsigned char*& out);
  void Recount();
  void RunWrap(const unsigned char* p, std::size_t k, unsigned char*& out);
  void Overflow(unsigned char next, unsigned char*& out);
  void Emit(std::size_t n, unsigned char*& out);
  void EndLine(unsigned char*& out);
  void Tab(unsigned char*& out);
  void Wrapped();

  LayoutSettings settings_;
  int width_;
  bool forms_;
  std::size_t per_byte_;
  bool special_[256];               // the bytes that end a run of characters
  std::vector<unsigned char> line_;  // wrapping: the printed line not yet written
  int len_ = 0;                      // wrapping: its length in bytes
  int cols_ = 0;                     // ... and in columns (the same without forms)
  unsigned char pending_[4] = {};    // a form that the end of the input cut
  std::size_t pending_len_ = 0;
  int column_ = 0;                   // cutting: the column of the next character
  bool this_wrapped_ = false, this_cut_ = false;
  bool ff_pending_ = false;
  long wrapped_ = 0, cut_ = 0;
};

// The header line of a page, at most width columns: the name on the left,
// the date and "page N" on the right, at least two blanks between. A name
// too long for that is shortened: its start, "...", then its last part
// (after the last "/") when that still fits, else "..." and the name's end.
// VISCII has no one-character ellipsis, so three full stops stand for it.
// The date is the file's modification date, as "2026-12-24". The name may
// hold four-byte forms: they count their columns, and a shortening keeps or
// drops each whole (a combining mark with its character).
std::string HeaderLine(const std::string& name, const std::string& date, int page, int width);

}  // namespace kopran
