#include "vprinter/pcl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace kopran::pcl {

namespace {

const Paper& kLetter = kPapers[0];
const Paper& kA4 = kPapers[1];
const Paper& kLegal = kPapers[2];
const Paper& kExecutive = kPapers[3];

constexpr int kDefaultHmi = 30;          // Courier, 10 characters per inch
constexpr double kMaxValue = 32767.0;    // the largest parameter value
constexpr std::size_t kMaxBlock = 32767; // the largest data block
constexpr int kMaxCharDots = 4096;       // width or height of a character
constexpr std::size_t kMaxRaw = 1 << 20; // one character's download data
constexpr std::size_t kFontMemory = 64u << 20;  // all soft fonts' rasters
// Room for a font of each ID that this program sends (its two fonts and
// two for each block of 256 code points) and a thousand more.
constexpr std::size_t kMaxFonts = 1024 + 2 * (0x110000 >> 8);
constexpr std::size_t kMaxPageGlyphs = 1000000;

int U16(const std::vector<std::uint8_t>& d, std::size_t at) {
  return (d[at] << 8) | d[at + 1];
}
int S16(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(U16(d, at)));
}
int Dot(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

std::uint64_t Bitmap::NewSerial() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

BitmapRef UprightOf(const Bitmap& landscape) {
  // The landscape raster's row r is column width - 1 - r of the upright
  // character, read from its top down.
  auto up = std::make_shared<Bitmap>();
  up->width = landscape.height;
  up->height = landscape.width;
  up->left = landscape.top - landscape.height;
  up->top = -landscape.left;
  up->stride = (up->width + 7) / 8;
  up->rows.assign(static_cast<std::size_t>(up->stride) * up->height, 0);
  for (int r = 0; r < landscape.height; ++r) {
    const int x = up->width - 1 - r;
    for (int y = 0; y < up->height; ++y)
      if (landscape.Dot(y, r))
        up->rows[static_cast<std::size_t>(y) * up->stride + (x >> 3)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
  up->serial = Bitmap::NewSerial();
  return up;
}

bool Bitmap::Blank() const {
  return std::all_of(rows.begin(), rows.end(), [](std::uint8_t b) { return b == 0; });
}

const Paper& PaperLetter() { return kLetter; }
const Paper& PaperLegal() { return kLegal; }
const Paper& PaperExecutive() { return kExecutive; }
const Paper& PaperA4() { return kA4; }

Interpreter::Interpreter(TextMap text_map) : text_map_(std::move(text_map)) { PowerOn(); }
Interpreter::~Interpreter() = default;

void Interpreter::PowerOn() {
  fonts_.clear();
  bitmap_bytes_ = 0;
  page_open_ = false;
  front_held_ = false;
  front_ = page_ = Printed{};
  back_next_ = false;
  state_ = State::Text;
  Reset();
}

bool Interpreter::HasFont(int id) const { return fonts_.count(id) != 0; }
bool Interpreter::FontPermanent(int id) const {
  auto it = fonts_.find(id);
  return it != fonts_.end() && it->second.permanent;
}
std::size_t Interpreter::FontCharCount(int id) const {
  auto it = fonts_.find(id);
  return it == fonts_.end() ? 0 : it->second.chars.size();
}
BitmapRef Interpreter::FontChar(int id, int code) const {
  auto it = fonts_.find(id);
  if (it == fonts_.end()) return nullptr;
  auto c = it->second.chars.find(code);
  return c == it->second.chars.end() ? nullptr : c->second;
}

const Paper& Interpreter::Page() const {
  return orientation_ == 1 ? LandscapeAt(static_cast<int>(paper_ - kPapers)) : *paper_;
}

BitmapRef Interpreter::Printable(SoftFont& font, int code, const BitmapRef& raster) {
  if (raster->orientation != 1) return raster;
  auto& turned = font.upright[code];
  if (turned.second && turned.first == raster->serial) return turned.second;
  if (!Spend(raster->rows.size())) return nullptr;
  turned = {raster->serial, UprightOf(*raster)};
  return turned.second;
}

BitmapRef Interpreter::PrintableChar(int id, int code) {
  SoftFont* f = FontById(id);
  if (f == nullptr) return nullptr;
  auto c = f->chars.find(code);
  return c == f->chars.end() ? nullptr : Printable(*f, code, c->second);
}

Interpreter::SoftFont* Interpreter::FontById(int id) {
  auto it = fonts_.find(id);
  return it == fonts_.end() ? nullptr : &it->second;
}

void Interpreter::AddBytes(long delta) {
  bitmap_bytes_ = static_cast<std::size_t>(static_cast<long>(bitmap_bytes_) + delta);
}

namespace {
std::size_t FontBytes(const std::map<int, BitmapRef>& chars) {
  std::size_t n = 0;
  for (const auto& [code, bm] : chars) n += bm->rows.size();
  return n;
}
}  // namespace

// Printer reset: the partial page is printed, temporary soft fonts are
// deleted, and the page, margins, spacing and font selection return to
// their defaults. Permanent soft fonts stay.
void Interpreter::Reset() {
  if (page_open_) Eject();
  EndSheet();
  duplex_ = 0;
  copies_ = 1;
  for (auto it = fonts_.begin(); it != fonts_.end();) {
    if (!it->second.permanent) {
      AddBytes(-static_cast<long>(FontBytes(it->second.chars)));
      it = fonts_.erase(it);
    } else {
      ++it;
    }
  }
  font_id_ = 0;
  char_code_ = 0;
  primary_ = Designation{};
  secondary_ = Designation{};
  shifted_ = false;
  pending_ = Pending{};
  vmi_ = 50;
  perf_skip_ = true;
  left_margin_ = 0;
  hmi_set_ = 0;
  line_termination_ = 0;
  orientation_ = 0;
  SelectPaper(kLetter);
  x_ = 0;
}

// A new page size or length: default top margin of half an inch and a text
// length of a whole number of lines ending half an inch above the bottom.
void Interpreter::SelectPaper(const Paper& paper) {
  paper_ = &paper;
  top_margin_ = kDpi / 2;
  double lines = std::floor((Page().height - kDpi) / vmi_ + 1e-9);
  text_length_ = std::max(1.0, lines) * vmi_;
  Home();
}

// The cursor to the first line of the text area: its baseline lies three
// quarters of a line below the top margin.
void Interpreter::Home() { y_ = top_margin_ + 0.75 * vmi_; }

Interpreter::SoftFont* Interpreter::Active(int* id_out) {
  const Designation& d = shifted_ ? secondary_ : primary_;
  SoftFont* f = FontById(d.id);
  if (f == nullptr || f->serial != d.serial) return nullptr;
  if (id_out) *id_out = d.id;
  return f;
}

double Interpreter::Hmi() {
  if (hmi_set_ > 0) return hmi_set_;
  SoftFont* f = Active(nullptr);
  return f ? f->pitch_qd / 4.0 : kDefaultHmi;
}

void Interpreter::MarkPage() {
  if (page_open_) return;
  if (!(duplex_ != 0 && back_next_)) ++sheets_;
  side_ = Side{sheets_, duplex_ != 0 && back_next_, duplex_, 1};
  page_.paper = &Page();
  page_.back = side_.back;
  page_.glyphs.clear();  // its room stays for the next page
  if (device_) device_->BeginPage(Page());
  page_open_ = true;
  page_glyphs_ = 0;
  page_short_ = false;
}

// The page goes out, and its copies: at once in simplex, after the back
// side in duplex.
void Interpreter::Eject() {
  MarkPage();
  if (device_) device_->EndPage();
  page_open_ = false;
  ++pages_printed_;
  ++tally_.pages_asked;
  if (!page_short_) ++tally_.pages_whole;
  if (duplex_ == 0) {
    PrintCopies(&page_, nullptr);
  } else if (!side_.back) {
    front_ = std::move(page_);
    front_held_ = true;
    back_next_ = true;
    return;
  } else {
    PrintCopies(front_held_ ? &front_ : nullptr, &page_);
    front_held_ = false;
    front_ = Printed{};
    back_next_ = false;
  }
  page_.glyphs.clear();
}

// The sheet ends where it is: a front waiting for its back goes out with
// its copies, and the next page starts a new sheet.
void Interpreter::EndSheet() {
  if (front_held_) PrintCopies(&front_, nullptr);
  front_held_ = false;
  front_ = Printed{};
  back_next_ = false;
}

// The copies after the first of a sheet's pages (one or two), each copy of
// the sheet in the pages' order. Each copy is paid for from the work
// allowance, so that no count of copies makes the printer work without
// bound; the copies stop where the allowance does.
void Interpreter::PrintCopies(const Printed* first, const Printed* second) {
  const Printed* pages[2] = {first, second};
  const Side printed = side_;
  const int sides = (first != nullptr) + (second != nullptr);
  if (copies_ > 1) tally_.pages_asked += static_cast<std::uint64_t>(copies_ - 1) * sides;
  for (int copy = 2; copy <= copies_; ++copy) {
    for (const Printed* page : pages) {
      if (page == nullptr) continue;
      if (!Spend(kCopyPageWork)) return;
      side_ = Side{printed.sheet, page->back, printed.duplex, copy};
      if (device_) device_->BeginPage(*page->paper);
      bool spent = false;
      for (const Placed& g : page->glyphs) {
        const BitmapRef glyph = PrintableChar(g.font_id, g.code);
        if (!Spend(std::max<std::uint64_t>(glyph ? glyph->rows.size() : 0, kCopyGlyphWork))) {
          spent = true;
          break;
        }
        if (device_ && glyph && glyph->serial == g.serial) device_->Glyph(glyph, g.x, g.y, g.text, g.advance);
      }
      if (device_) device_->EndPage();
      ++pages_printed_;
      if (spent) return;
      ++tally_.pages_whole;
    }
  }
}

void Interpreter::EjectPartialPage() {
  if (page_open_) {
    Eject();
    Home();
  }
  EndSheet();
}

// ESC & a # G in duplex: the page being printed goes out and the next one
// goes on the next side (0), on the front of a new sheet (1), or on a back
// (2), skipping a front where the next side would be one. In simplex the
// page only goes out.
void Interpreter::SelectSide(int side) {
  if (side < 0 || side > 2) return;
  if (page_open_) NewPage();
  if (duplex_ == 0) return;
  if (side == 1 && back_next_) EndSheet();
  if (side == 2 && !back_next_) {
    EndSheet();
    ++sheets_;  // its front stays blank
    back_next_ = true;
  }
}

void Interpreter::NewPage() {
  Eject();
  Home();
}

void Interpreter::CarriageReturn() { x_ = left_margin_; }

void Interpreter::LineFeed() {
  y_ += vmi_;
  if (perf_skip_) {
    if (y_ > top_margin_ + text_length_ + 1e-6) NewPage();
  } else if (y_ > Page().height) {
    NewPage();
  }
}

void Interpreter::FormFeed() { NewPage(); }

bool Interpreter::Spend(std::size_t units) {
  if (work_ + units > WorkAllowed()) {
    ++tally_.refused;
    return false;
  }
  work_ += units;
  return true;
}

std::string CutReport(const Interpreter::Tally& before, const Interpreter::Tally& after) {
  if (after.refused == before.refused) return {};
  const std::string why = "more work than the printer allows a stream of this size";
  const std::uint64_t asked = after.pages_asked - before.pages_asked;
  const std::uint64_t whole = after.pages_whole - before.pages_whole;
  if (whole == asked) return "render cut: characters left out, needing " + why;
  return "render cut: " + std::to_string(whole) + " of " + std::to_string(asked) +
         " pages rendered whole, the rest needing " + why;
}

// The allowance grows with each byte as it is read, never with bytes that
// came in the same call but lie further on: what the stream prints then does
// not depend on how it is split into calls.
void Interpreter::Feed(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t i = 0;
  while (i < n) {
    if (state_ == State::Data && data_kind_ != DataKind::Transparent) {
      std::size_t take = std::min(data_left_, n - i);
      if (data_kind_ != DataKind::Skip) data_.insert(data_.end(), p + i, p + i + take);
      i += take;
      fed_ += take;
      data_left_ -= take;
      if (data_left_ == 0) FinishData();
      continue;
    }
    ++fed_;
    Byte(p[i++]);
  }
}

void Interpreter::Byte(std::uint8_t b) {
  switch (state_) {
    case State::Text:
      if (b == 0x1B) {
        state_ = State::Esc;
      } else if (b < 0x20) {
        Control(b);
      } else {
        PrintCode(b);
      }
      return;
    case State::Esc:
      if (b >= 0x21 && b <= 0x2F) {
        param_char_ = b;
        group_char_ = 0;
        state_ = State::Param;
      } else if (b >= 0x30 && b <= 0x7E) {
        state_ = State::Text;
        TwoCharEscape(b);
      } else {
        // Not an escape sequence: the byte is taken afresh.
        state_ = State::Text;
        Byte(b);
      }
      return;
    case State::Param:
    case State::Value: {
      const bool fresh = state_ == State::Param || (!value_signed_ && value_digits_ == 0 && !value_frac_);
      if (state_ == State::Param) {
        value_ = 0;
        value_neg_ = value_frac_ = value_signed_ = false;
        value_digits_ = 0;
        frac_scale_ = 1;
        if (group_char_ == 0 && b >= 0x60 && b <= 0x7E) {
          group_char_ = b;
          state_ = State::Value;
          return;
        }
        state_ = State::Value;
      }
      if ((b == '+' || b == '-') && fresh) {
        value_signed_ = true;
        value_neg_ = b == '-';
      } else if (b >= '0' && b <= '9') {
        if (value_frac_) {
          frac_scale_ /= 10;
          if (frac_scale_ > 1e-9) value_ += (b - '0') * frac_scale_;
        } else if (value_ < 1e9) {
          value_ = value_ * 10 + (b - '0');
        }
        ++value_digits_;
      } else if (b == '.' && !value_frac_) {
        value_frac_ = true;
      } else if (b >= 0x40 && b <= 0x7E) {
        Parameter(b);
      } else {
        // Malformed: the sequence ends and the byte is taken afresh.
        state_ = State::Text;
        Byte(b);
      }
      return;
    }
    case State::Data:
      // Transparent print data: every byte is a character.
      PrintCode(b);
      if (--data_left_ == 0) FinishData();
      return;
  }
}

void Interpreter::Control(std::uint8_t b) {
  switch (b) {
    case 0x0D:
      CarriageReturn();
      if (line_termination_ == 1 || line_termination_ == 3) LineFeed();
      break;
    case 0x0A:
      if (line_termination_ >= 2) CarriageReturn();
      LineFeed();
      break;
    case 0x0C:
      if (line_termination_ >= 2) CarriageReturn();
      FormFeed();
      break;
    case 0x08:
      x_ = std::max(left_margin_, x_ - Hmi());
      break;
    case 0x09: {
      double hmi = Hmi();
      double col = std::floor((x_ - left_margin_) / hmi + 1e-9);
      x_ = left_margin_ + (std::floor(col / 8) + 1) * 8 * hmi;
      break;
    }
    case 0x0E:
      shifted_ = true;
      break;
    case 0x0F:
      shifted_ = false;
      break;
    default:
      break;
  }
}

void Interpreter::PrintCode(int code) {
  int id = -1;
  SoftFont* f = Active(&id);
  double hmi = Hmi();
  if (f != nullptr) {
    bool printable;
    switch (f->type) {
      case 0: printable = code >= 32 && code <= 127; break;
      case 1: printable = (code >= 32 && code <= 127) || code >= 160; break;
      default: printable = true; break;
    }
    if (!printable) return;
  }
  MarkPage();
  // The right edge of the logical page: a character placed at it or beyond
  // is not printed, and the cursor stays there. One placed before it prints
  // whole, even where it runs past the edge, and the cursor then stops at
  // the edge. (So a LaserJet prints: a line's last character is the last one
  // that starts inside the logical page.)
  const Paper& page = Page();
  const double right = page.logical_width / 4.0;  // 1/1200 inch to dots
  if (x_ > right - 1e-6) return;
  if (f != nullptr) {
    auto it = f->chars.find(code);
    if (it != f->chars.end() && device_ != nullptr && page_glyphs_ < kMaxPageGlyphs) {
      int x = page.offset + Dot(x_);
      int y = Dot(y_);
      const bool near = x > -kMaxCharDots && x < page.width + kMaxCharDots && y > -kMaxCharDots &&
                        y < page.height + kMaxCharDots;
      const BitmapRef glyph = near ? Printable(*f, code, it->second) : nullptr;
      if (near && (!glyph || !Spend(glyph->rows.size()))) {
        page_short_ = true;
      } else if (near) {
        ++page_glyphs_;
        const char32_t text = text_map_ ? text_map_(id, code) : 0;
        device_->Glyph(glyph, x, y, text, hmi);
        page_.glyphs.push_back(Placed{id, code, glyph->serial, x, y, text, hmi});
      }
    }
  }
  x_ = std::min(x_ + hmi, right);
}

void Interpreter::TwoCharEscape(std::uint8_t b) {
  if (b == 'E') Reset();
  // Others (display functions, end of line wrap, ...) are not used here.
}

// A parameterized sequence's parameter is complete: its value is read, the
// parser set for what follows, and the command carried out by its family.
void Interpreter::Parameter(std::uint8_t term) {
  const bool last = term >= 0x40 && term <= 0x5E;
  const Command c = TakeCommand(last ? term : static_cast<std::uint8_t>(term - 0x20));
  // The next parameter of a chained sequence starts afresh.
  state_ = last ? State::Text : State::Value;
  if (StartBlock(c, last)) return;

  const std::uint8_t pc = param_char_, gc = group_char_;
  if (pc == '*' && gc == 'c') {
    FontManagement(c);
  } else if ((pc == '(' || pc == ')') && gc == 0 && c.t == 'X') {
    SelectFont(pc == '(' ? primary_ : secondary_, c.iv);
  } else if (pc == '&' && gc == 'l') {
    PageControl(c);
  } else if (pc == '&' && gc == 'k') {
    if (c.t == 'G' && c.iv >= 0 && c.iv <= 3) line_termination_ = c.iv;
    if (c.t == 'H' && c.v >= 0) hmi_set_ = c.v * kDpi / 120.0;
  } else if ((pc == '&' && gc == 'a') || (pc == '*' && gc == 'p')) {
    MoveCursor(pc, c);
  }
}

// The value gathered so far as the command of terminator t; the value's
// state is cleared for the next parameter.
Interpreter::Command Interpreter::TakeCommand(std::uint8_t t) {
  Command c;
  c.t = t;
  c.v = std::min(value_, kMaxValue);
  if (value_neg_) c.v = -c.v;
  c.rel = value_signed_;
  c.iv = static_cast<int>(c.v);
  value_ = 0;
  value_neg_ = value_frac_ = value_signed_ = false;
  value_digits_ = 0;
  frac_scale_ = 1;
  return c;
}

// The commands followed by a block of data (W, and transparent print data):
// the parser goes on to read the block. False for any other command.
bool Interpreter::StartBlock(const Command& c, bool last) {
  const std::uint8_t pc = param_char_, gc = group_char_;
  if (c.t == 'W') {
    data_.clear();
    if (pc == ')' && gc == 's') {
      data_kind_ = DataKind::FontHeader;
    } else if (pc == '(' && gc == 's') {
      data_kind_ = DataKind::CharData;
    } else {
      data_kind_ = DataKind::Skip;
    }
  } else if (pc == '&' && gc == 'p' && c.t == 'X') {
    data_kind_ = DataKind::Transparent;
  } else {
    return false;
  }
  data_left_ = std::min(static_cast<std::size_t>(std::max(0, c.iv)), kMaxBlock);
  data_resumes_chain_ = !last;
  state_ = State::Data;
  if (data_left_ == 0) FinishData();
  return true;
}

// ESC * c: the font ID, the character code and font control.
void Interpreter::FontManagement(const Command& c) {
  switch (c.t) {
    case 'D': font_id_ = std::max(0, c.iv); break;
    case 'E': char_code_ = std::clamp(c.iv, 0, 65535); break;
    case 'F': FontControl(c.iv); break;
    default: break;
  }
}

// ESC ( # X and ESC ) # X: the soft font of that ID, when there is one,
// becomes the primary or the secondary font.
void Interpreter::SelectFont(Designation& which, int id) {
  SoftFont* f = FontById(id);
  if (f == nullptr) return;
  which = Designation{id, f->serial};
  hmi_set_ = 0;
}

// The paper that a page length of `lines` lines asks for: the shortest that
// holds it, or the tallest when none does; in landscape the length is the
// sheet's width, and of two papers as wide the one in use stays.
const Paper& Interpreter::PaperForLength(int lines) const {
  const double want = lines * vmi_;
  const auto length = [this](const Paper& p) { return orientation_ == 1 ? p.width : p.height; };
  const Paper* best = &kPapers[0];
  for (const Paper& p : kPapers)
    if (length(p) > length(*best)) best = &p;
  for (const Paper& p : kPapers)
    if (length(p) >= want - 0.5 &&
        (length(p) < length(*best) || (length(p) == length(*best) && &p == paper_)))
      best = &p;
  return *best;
}

// ESC & l: line spacing, the paper, the margins and text length, the
// perforation skip.
void Interpreter::PageControl(const Command& c) {
  const double v = c.v;
  const int iv = c.iv;
  switch (c.t) {
    case 'C':  // vertical motion index, 1/48 inch
      if (v >= 0 && v <= 126) vmi_ = v * kDpi / 48.0;
      break;
    case 'D':  // lines per inch
      if (v > 0 && v <= 48) vmi_ = kDpi / v;
      break;
    case 'P':  // page length in lines
      if (iv <= 0 || vmi_ <= 0) break;
      if (page_open_) Eject();
      if (&PaperForLength(iv) != paper_) EndSheet();  // a back side is of the front's paper
      SelectPaper(PaperForLength(iv));
      break;
    case 'A': {  // paper size
      const int row = PaperOfPclCode(iv);
      if (row < 0) break;
      if (page_open_) Eject();
      if (&kPapers[row] != paper_) EndSheet();
      SelectPaper(kPapers[row]);
      break;
    }
    case 'O':  // orientation: the page turned, its margins and text length anew
      if (iv < 0 || iv > 1) break;
      if (page_open_) Eject();
      orientation_ = iv;
      left_margin_ = 0;
      SelectPaper(*paper_);
      break;
    case 'E':  // top margin in lines
      if (iv >= 0 && iv * vmi_ < Page().height) {
        top_margin_ = iv * vmi_;
        double lines = std::floor((Page().height - top_margin_ - kDpi / 2) / vmi_ + 1e-9);
        text_length_ = std::max(1.0, lines) * vmi_;
      }
      break;
    case 'F':  // text length in lines
      if (iv > 0 && vmi_ > 0) text_length_ = iv * vmi_;
      break;
    case 'L':
      if (iv == 0 || iv == 1) perf_skip_ = iv == 1;
      break;
    case 'S':  // simplex or duplex: the page goes out, a new sheet begins
      if (iv < 0 || iv > 2) break;
      if (page_open_) NewPage();
      EndSheet();
      duplex_ = iv;
      break;
    case 'X':  // number of copies
      if (iv >= 1) copies_ = iv;
      break;
    default:
      break;
  }
}

// ESC & a (columns, rows, decipoints; the left margin) and ESC * p (dots):
// absolute, or relative to where the cursor is when the value has a sign.
void Interpreter::MoveCursor(std::uint8_t pc, const Command& c) {
  const double v = c.v;
  const bool rel = c.rel;
  if (pc == '&') {
    switch (c.t) {
      case 'L': left_margin_ = std::max(0, c.iv) * Hmi(); break;
      case 'C': x_ = std::max(0.0, (rel ? x_ : 0) + v * Hmi()); break;
      case 'H': x_ = std::max(0.0, (rel ? x_ : 0) + v * kDpi / 720.0); break;
      case 'R': y_ = std::max(0.0, rel ? y_ + v * vmi_ : top_margin_ + (v + 0.75) * vmi_); break;
      case 'V': y_ = std::max(0.0, (rel ? y_ : top_margin_) + v * kDpi / 720.0); break;
      case 'G': SelectSide(c.iv); break;
      default: break;
    }
    y_ = std::min(y_, 1e7);
    x_ = std::min(x_, 1e7);
  } else {
    if (c.t == 'X') x_ = std::clamp((rel ? x_ : 0) + v, 0.0, 1e7);
    if (c.t == 'Y') y_ = std::clamp((rel ? y_ : top_margin_) + v, 0.0, 1e7);
  }
}

void Interpreter::FinishData() {
  DataKind kind = data_kind_;
  state_ = data_resumes_chain_ ? State::Value : State::Text;
  data_resumes_chain_ = false;
  if (kind == DataKind::FontHeader) FontHeader(data_);
  if (kind == DataKind::CharData) CharDownload(data_);
  data_.clear();
  data_.shrink_to_fit();
}

// Font descriptor for the current font ID: the font is created afresh,
// temporary, replacing one with the same ID.
void Interpreter::FontHeader(const std::vector<std::uint8_t>& d) {
  if (d.size() < 26) return;
  auto old = fonts_.find(font_id_);
  if (old != fonts_.end()) {
    AddBytes(-static_cast<long>(FontBytes(old->second.chars)));
    fonts_.erase(old);
  } else if (fonts_.size() >= kMaxFonts) {
    return;
  }
  SoftFont f;
  f.serial = next_serial_++;
  f.type = d[3];
  f.baseline = U16(d, 6);
  f.cell_width = U16(d, 8);
  f.cell_height = U16(d, 10);
  f.pitch_qd = U16(d, 16);
  if (f.pitch_qd == 0) f.pitch_qd = 120;
  fonts_[font_id_] = std::move(f);
}

void Interpreter::CharDownload(const std::vector<std::uint8_t>& d) {
  if (d.size() < 2) return;
  if (d[1] != 0) {  // continuation of the character before
    if (!pending_.open) return;
    SoftFont* f = FontById(pending_.font_id);
    BitmapRef* held = nullptr;
    if (f != nullptr && f->serial == pending_.serial) {
      auto c = f->chars.find(pending_.code);
      if (c != f->chars.end() && c->second.get() == pending_.bm.get()) held = &c->second;
    }
    if (held == nullptr) {
      // The font or the character went away in between.
      pending_ = Pending{};
      return;
    }
    if (pending_.bm.use_count() > 2) {
      // Someone else holds the raster as it was: go on in a copy.
      if (!Spend(pending_.bm->rows.size())) return;
      pending_.bm = std::make_shared<Bitmap>(*pending_.bm);
      *held = pending_.bm;
    }
    AddPendingData(d.data() + 2, d.size() - 2);
    return;
  }
  pending_ = Pending{};
  if (d[0] != 4 || d.size() < 16) return;
  const int cls = d[3];
  if (cls != 1 && cls != 2) return;
  SoftFont* f = FontById(font_id_);
  if (f == nullptr) return;
  auto bm = std::make_shared<Bitmap>();
  bm->orientation = d[4];
  bm->left = S16(d, 6);
  bm->top = S16(d, 8);
  bm->width = U16(d, 10);
  bm->height = U16(d, 12);
  if (bm->width > kMaxCharDots || bm->height > kMaxCharDots) return;
  bm->stride = (bm->width + 7) / 8;
  const std::size_t size = static_cast<std::size_t>(bm->stride) * bm->height;
  std::size_t old_bytes = 0;
  auto old = f->chars.find(char_code_);
  if (old != f->chars.end()) old_bytes = old->second->rows.size();
  if (bitmap_bytes_ - old_bytes + size > kFontMemory) return;  // memory full
  if (!Spend(size)) return;
  bm->rows.assign(size, 0);
  bm->serial = Bitmap::NewSerial();
  AddBytes(static_cast<long>(size) - static_cast<long>(old_bytes));
  f->chars[char_code_] = bm;
  pending_.open = true;
  pending_.font_id = font_id_;
  pending_.serial = f->serial;
  pending_.code = char_code_;
  pending_.cls = cls;
  pending_.bm = std::move(bm);
  const std::size_t start = 2 + std::max<std::size_t>(d[2], 14);
  if (start < d.size()) AddPendingData(d.data() + start, d.size() - start);
}

// Adds data to the character being downloaded, where the data before left
// off: each byte is looked at once.
void Interpreter::AddPendingData(const std::uint8_t* data, std::size_t n) {
  Pending& p = pending_;
  Bitmap& b = *p.bm;
  n = std::min(n, kMaxRaw - std::min(kMaxRaw, p.taken));
  p.taken += n;
  if (n == 0 || b.rows.empty()) return;
  b.serial = Bitmap::NewSerial();  // the raster changes
  const std::size_t stride = static_cast<std::size_t>(b.stride);
  const auto edge = static_cast<std::uint8_t>(b.width % 8 ? 0xFF << (8 - b.width % 8) : 0xFF);
  if (p.cls == 1) {
    const std::size_t take = std::min(n, b.rows.size() - p.at);
    if (take == 0) return;
    std::memcpy(&b.rows[p.at], data, take);
    // The bits beyond the width in each row's last byte are not part of it.
    if (edge != 0xFF)
      for (std::size_t last = (p.at / stride) * stride + stride - 1; last < p.at + take; last += stride)
        b.rows[last] &= edge;
    p.at += take;
    return;
  }
  // Run lengths: per row a repeat count, then alternating white and black
  // runs starting with white, adding up to the width; the row is then
  // copied into the repeat rows below it.
  auto copy_row = [&] {
    const int rows = std::min(p.repeat, b.height - 1 - p.row);
    if (rows <= 0 || !Spend(static_cast<std::size_t>(rows) * stride)) return;
    const std::uint8_t* line = &b.rows[static_cast<std::size_t>(p.row) * stride];
    for (int r = 1; r <= rows; ++r) std::memcpy(&b.rows[static_cast<std::size_t>(p.row + r) * stride], line, stride);
  };
  std::size_t pos = 0;
  while (p.row < b.height && pos < n) {
    if (p.repeat < 0) {
      p.repeat = data[pos++];
      p.x = 0;
      p.black = false;
      continue;
    }
    std::uint8_t* line = &b.rows[static_cast<std::size_t>(p.row) * stride];
    while (p.x < b.width && pos < n) {
      const int end = std::min(b.width, p.x + data[pos++]);
      if (p.black && end > p.x) {
        int k = p.x;
        for (; k < end && (k & 7); ++k) line[k >> 3] |= static_cast<std::uint8_t>(0x80 >> (k & 7));
        for (; k + 8 <= end; k += 8) line[k >> 3] = 0xFF;
        for (; k < end; ++k) line[k >> 3] |= static_cast<std::uint8_t>(0x80 >> (k & 7));
      }
      p.x = end;
      p.black = !p.black;
    }
    if (p.x >= b.width) {
      copy_row();
      p.row += 1 + p.repeat;
      p.repeat = -1;
    }
  }
  // A row cut off by the end of the data so far prints in its repeats too.
  if (p.repeat >= 0 && p.row < b.height) copy_row();
}

void Interpreter::FontControl(int v) {
  switch (v) {
    case 0:  // delete all soft fonts
      fonts_.clear();
      bitmap_bytes_ = 0;
      pending_ = Pending{};
      break;
    case 1:  // delete all temporary soft fonts
      for (auto it = fonts_.begin(); it != fonts_.end();) {
        if (!it->second.permanent) {
          AddBytes(-static_cast<long>(FontBytes(it->second.chars)));
          it = fonts_.erase(it);
        } else {
          ++it;
        }
      }
      break;
    case 2: {  // delete the font with the current ID
      auto it = fonts_.find(font_id_);
      if (it != fonts_.end()) {
        AddBytes(-static_cast<long>(FontBytes(it->second.chars)));
        fonts_.erase(it);
      }
      break;
    }
    case 3: {  // delete the current character of the current font
      if (SoftFont* f = FontById(font_id_)) {
        auto c = f->chars.find(char_code_);
        if (c != f->chars.end()) {
          AddBytes(-static_cast<long>(c->second->rows.size()));
          f->chars.erase(c);
        }
      }
      break;
    }
    case 4:
    case 5:
      if (SoftFont* f = FontById(font_id_)) f->permanent = v == 5;
      break;
    case 6: {  // copy the active font as a temporary font with the current ID
      SoftFont* src = Active(nullptr);
      if (src == nullptr || FontById(font_id_) == src) break;
      SoftFont copy = *src;
      copy.serial = next_serial_++;
      copy.permanent = false;
      const std::size_t size = FontBytes(copy.chars);
      auto it = fonts_.find(font_id_);
      std::size_t old_bytes = it != fonts_.end() ? FontBytes(it->second.chars) : 0;
      if (it == fonts_.end() && fonts_.size() >= kMaxFonts) break;
      if (bitmap_bytes_ - old_bytes + size > kFontMemory) break;
      // The rasters are shared, but counted as the printer's copy.
      AddBytes(static_cast<long>(size) - static_cast<long>(old_bytes));
      fonts_[font_id_] = std::move(copy);
      break;
    }
    default:
      break;
  }
}

}  // namespace kopran::pcl
