// A PCL 5 interpreter for the LaserJet family: the text and soft-font part
// of the language (reset, soft-font download and management, primary and
// secondary fonts, vertical motion, page length, margins, perforation skip,
// cursor motion, duplex and copies), rendering every page onto a Device at
// 300 dots per inch.
//
// The interpreter streams: it keeps only the printer's state and the state
// of the page being printed, and hands every glyph to the device as soon as
// it is placed. Bytes may arrive in chunks of any size; an escape sequence
// or a data block split across calls is continued on the next call.
// Unknown escape sequences are parsed by the language's syntax and skipped,
// binary blocks included; no stream makes it read outside its buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "paper/papers.h"

namespace kopran::pcl {

constexpr int kDpi = 300;

// One character's raster as downloaded. Immutable once handed to a device;
// serial names this raster's content for the whole process (no two
// rasters that differ share one), so a device may key what it keeps by it.
struct Bitmap {
  std::uint64_t serial = 0;
  int width = 0;      // dots
  int height = 0;     // dot rows
  int left = 0;       // dots from the reference point to the left edge
  int top = 0;        // dots from the baseline up to the top row
  int stride = 0;     // bytes per row: (width + 7) / 8
  // 0: upright on a portrait page; 1: a landscape character, its raster in
  // the sheet's rows, the character turned a quarter counterclockwise (its
  // left and top in the sheet's directions too).
  int orientation = 0;
  std::vector<std::uint8_t> rows;  // PCL order: bit 7 of byte 0 is leftmost

  bool Dot(int x, int y) const {
    return (rows[static_cast<std::size_t>(y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  bool Blank() const;
  static std::uint64_t NewSerial();
};
using BitmapRef = std::shared_ptr<const Bitmap>;

// The papers are the program's own table: name, sheet size in dots
// (portrait) and the logical page's offset from the sheet's left edge.
using ::kopran::Paper;
const Paper& PaperLetter();
const Paper& PaperLegal();
const Paper& PaperExecutive();
const Paper& PaperA4();

// The raster of a landscape character (orientation 1) turned back upright:
// what it looks like on the landscape page.
BitmapRef UprightOf(const Bitmap& landscape);

// Where pages go. A page is given as the text reads on it: a landscape
// page is a paper of kLandscapePapers (wider than high), its glyphs upright.
class Device {
 public:
  virtual ~Device() = default;
  virtual void BeginPage(const Paper& paper) = 0;
  // A glyph whose reference point (on its baseline, at its left offset's
  // origin) is at dot (x, y) from the paper's top-left corner. text is the
  // character it stands for, 0 when unknown; advance is the distance to the
  // next character, in dots.
  virtual void Glyph(const BitmapRef& glyph, int x, int y, char32_t text,
                     double advance) = 0;
  virtual void EndPage() = 0;
};

// The character that code `code` of soft font `font_id` stands for, 0 when
// unknown. Used for the text of a rendered page.
using TextMap = std::function<char32_t(int font_id, int code)>;

class Interpreter {
 public:
  explicit Interpreter(TextMap text_map = {});
  ~Interpreter();

  // Pages from now on go to device (nullptr: discarded). The printer's
  // state, fonts included, is unchanged.
  void SetDevice(Device* device) { device_ = device; }

  void Feed(const void* data, std::size_t n);

  // Ejects the page being printed, if anything was put on it, and finishes
  // the sheet (a duplex sheet's copies wait for its back side); what a
  // printer does when a job ends.
  void EjectPartialPage();

  // Where a page lands. Each side printed is one page for the device, copies
  // included; a side left blank (the back of a duplex job's last sheet, a
  // side skipped by ESC & a # G) is not a page. The number of copies in
  // effect when a page is ejected (ESC & l # X) is how many times it
  // prints: in simplex each page so many times in a row; in duplex each
  // sheet, front and back, so many times, as the printer repeats the sheet.
  struct Side {
    int sheet = 0;     // counted from 1 since power-on
    bool back = false;
    int duplex = 0;    // 0 simplex, 1 long-edge binding, 2 short-edge binding
    int copy = 1;      // 1, then 2 and on for the page's copies
  };
  // The side of the page being printed (from the device's BeginPage to its
  // EndPage), or of the last one.
  const Side& PageSide() const { return side_; }
  int Copies() const { return copies_; }
  int DuplexMode() const { return duplex_; }

  // Power-on state: no soft fonts at all.
  void PowerOn();

  // Observers, for tests and the tools.
  int PagesPrinted() const { return pages_printed_; }
  bool HasFont(int id) const;
  bool FontPermanent(int id) const;
  std::size_t FontCharCount(int id) const;
  // The glyph of code in soft font id, or nullptr.
  BitmapRef FontChar(int id, int code) const;
  // Raster held by all soft fonts, in bytes.
  std::size_t FontMemory() const { return bitmap_bytes_; }
  // Work done on rasters so far (bytes built, copied or printed), and the
  // most that the bytes read so far allow: a stream gets a fixed allowance
  // per byte, so that no stream makes the printer work without bound. A
  // byte's allowance is there from the moment it is read, whichever call
  // brought it.
  std::uint64_t WorkDone() const { return work_; }
  std::uint64_t WorkAllowed() const { return kWorkBank + kWorkPerByte * fed_; }
  static constexpr std::uint64_t kWorkPerByte = 4096;
  static constexpr std::uint64_t kWorkBank = 64u << 20;
  // What each copy costs: a page, and each glyph at least this much.
  static constexpr std::uint64_t kCopyPageWork = 64u << 10;
  static constexpr std::uint64_t kCopyGlyphWork = 64;
  // What the stream asked for and what the allowance let through, counted
  // since the interpreter was made: the pages asked for (each side of each
  // copy), those printed whole, and the pieces of work refused (a character
  // not built, a glyph not printed, a copy not made or cut short).
  struct Tally {
    std::uint64_t pages_asked = 0;
    std::uint64_t pages_whole = 0;
    std::uint64_t refused = 0;
  };
  const Tally& Counted() const { return tally_; }

 private:
  struct SoftFont {
    std::uint64_t serial = 0;
    bool permanent = false;
    int type = 1;           // 0: 7-bit, 1: 8-bit, 2: PC-8
    int pitch_qd = 120;     // quarter-dots per character (fixed spacing)
    int baseline = 0;
    int cell_width = 0;
    int cell_height = 0;
    std::map<int, BitmapRef> chars;
    // Landscape characters turned upright as they were printed, by code:
    // the serial of the raster turned, and the upright one.
    std::map<int, std::pair<std::uint64_t, BitmapRef>> upright;
  };
  struct Designation {
    int id = -1;
    std::uint64_t serial = 0;
  };
  enum class State { Text, Esc, Param, Value, Data };
  enum class DataKind { Skip, FontHeader, CharData, Transparent };

  void Reset();
  void PageDefaults();
  void Byte(std::uint8_t b);
  void Control(std::uint8_t b);
  void PrintCode(int code);
  void TwoCharEscape(std::uint8_t b);
  // A command of a parameterized sequence: its terminator (upper case),
  // its value, the value as a whole number, and whether it had a sign.
  struct Command {
    std::uint8_t t = 0;
    double v = 0;
    int iv = 0;
    bool rel = false;
  };
  void Parameter(std::uint8_t term);
  Command TakeCommand(std::uint8_t t);
  bool StartBlock(const Command& c, bool last);
  void FontManagement(const Command& c);
  void SelectFont(Designation& which, int id);
  const Paper& PaperForLength(int lines) const;
  // The logical page as the orientation lays it on the paper.
  const Paper& Page() const;
  // The raster that prints for a character: upright, landscape ones turned
  // (once, and kept). nullptr when the work allowance refuses the turn.
  BitmapRef Printable(SoftFont& font, int code, const BitmapRef& raster);
  BitmapRef PrintableChar(int id, int code);
  void PageControl(const Command& c);
  void MoveCursor(std::uint8_t pc, const Command& c);
  void FinishData();
  void FontHeader(const std::vector<std::uint8_t>& d);
  void CharDownload(const std::vector<std::uint8_t>& d);
  void AddPendingData(const std::uint8_t* data, std::size_t n);
  bool Spend(std::size_t units);
  void FontControl(int v);

  SoftFont* Active(int* id_out);
  SoftFont* FontById(int id);
  double Hmi();
  void LineFeed();
  void CarriageReturn();
  void FormFeed();
  void NewPage();
  void Eject();
  void MarkPage();
  // The glyphs of a page as given to the device, for its copies: each by
  // its font, code and raster's serial, so that keeping the page costs no
  // reference to the raster. A copy takes the raster from the font again;
  // one deleted or changed before the page went out is left out of it.
  struct Placed {
    int font_id, code;
    std::uint64_t serial;
    int x, y;
    char32_t text;
    double advance;
  };
  struct Printed {
    const Paper* paper = nullptr;
    bool back = false;
    std::vector<Placed> glyphs;
  };
  void PrintCopies(const Printed* first, const Printed* second);
  void EndSheet();
  void SelectSide(int side);
  void SelectPaper(const Paper& paper);
  void Home();
  void AddBytes(long delta);

  Device* device_ = nullptr;
  TextMap text_map_;
  int pages_printed_ = 0;

  // Parser.
  State state_ = State::Text;
  std::uint8_t param_char_ = 0, group_char_ = 0;
  bool value_neg_ = false, value_frac_ = false, value_signed_ = false;
  double value_ = 0, frac_scale_ = 1;
  int value_digits_ = 0;
  DataKind data_kind_ = DataKind::Skip;
  std::size_t data_left_ = 0;
  std::vector<std::uint8_t> data_;
  bool data_resumes_chain_ = false;

  // Fonts.
  std::map<int, SoftFont> fonts_;
  std::uint64_t next_serial_ = 1;
  std::size_t bitmap_bytes_ = 0;  // raster held by all soft fonts
  int font_id_ = 0;
  int char_code_ = 0;
  Designation primary_, secondary_;
  bool shifted_ = false;  // SO: the secondary font is active
  // The character being downloaded, kept for continuation blocks: its
  // raster as the font holds it, and where its data has got to.
  struct Pending {
    bool open = false;
    int font_id = 0;
    std::uint64_t serial = 0;
    int code = 0;
    int cls = 1;
    std::shared_ptr<Bitmap> bm;
    std::size_t taken = 0;   // data bytes received
    // Uncompressed data: the next byte of the raster.
    std::size_t at = 0;
    // Run-length data: the row being decoded, its repeat count (-1: not
    // read yet), the dot reached and the colour of the next run.
    int row = 0, repeat = -1, x = 0;
    bool black = false;
  } pending_;
  std::uint64_t work_ = 0;
  std::uint64_t fed_ = 0;
  Tally tally_;
  bool page_short_ = false;  // a glyph of the page being printed was refused

  // Page state, in dots from the logical page's top-left corner.
  const Paper* paper_ = nullptr;  // the sheet, a row of kPapers
  int orientation_ = 0;    // 0 portrait, 1 landscape (ESC & l # O)
  double vmi_ = 50;        // dots per line
  double top_margin_ = 150;
  double text_length_ = 3000;  // dots below the top margin
  bool perf_skip_ = true;
  double left_margin_ = 0;
  double hmi_set_ = 0;     // 0: from the font's pitch
  int line_termination_ = 0;
  double x_ = 0, y_ = 0;   // y: the baseline of the current line
  bool page_open_ = false;
  std::size_t page_glyphs_ = 0;

  // Sheets and copies.
  int duplex_ = 0;
  int copies_ = 1;
  Side side_;
  int sheets_ = 0;
  bool back_next_ = false;  // duplex: the next page goes on the sheet's back
  Printed page_;            // the page being printed
  Printed front_;           // duplex: the sheet's front, until the sheet is done
  bool front_held_ = false;
};

// What the work allowance left out between two tallies of one interpreter
// (a job's start and end), in the words that the printer's user is told:
// how many pages were rendered whole of how many asked for, and why. ""
// when nothing was left out.
std::string CutReport(const Interpreter::Tally& before, const Interpreter::Tally& after);

}  // namespace kopran::pcl
