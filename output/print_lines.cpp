#include "output/print_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "text/translate.h"

namespace kopran::print_lines {

const PrintTables kTables;
const PrintTables kFormFeedTables(true);

// Translate, with the code that stops a run (a carriage return's) for
// kExtended, and for the form feed when form feeds make pages.
struct StopAt {
  unsigned char table[256];
  explicit StopAt(bool form_feed) {
    std::memcpy(table, Translate, sizeof table);
    table[kExtended] = '\r';
    if (form_feed) table[kLayoutFf] = '\r';
  }
};
const RunTables kRuns(StopAt(false).table);
const RunTables kFormFeedRuns(StopAt(true).table);

namespace {

// Room for the commands of one character beyond VISCII.
constexpr std::size_t kExtraRoom = 32;

// A VISCII byte's font code, with the shift to its font first.
unsigned char* PutViscii(unsigned char* o, unsigned char b, int& font) {
  const unsigned char c = Translate[b];
  const int kind = c & 0x60 ? 0 : 1;
  if (font != kind) *o++ = static_cast<unsigned char>(0x0F - kind);
  font = kind;
  *o++ = kind ? static_cast<unsigned char>(c | 0x20) : c;
  return o;
}

unsigned char* PutText(unsigned char* o, const char* s) {
  const std::size_t n = std::strlen(s);
  std::memcpy(o, s, n);
  return o + n;
}

// ESC ( 0 X: from an extra font back to the primary.
unsigned char* CloseExtra(unsigned char* o, int& font) {
  if (IsExtraFont(font)) {
    o = PutText(o, "\033(0X");
    font = 0;
  }
  return o;
}

// ESC ( # X of a font ID (a number of at most five digits).
unsigned char* PutSelect(unsigned char* o, int id) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + id % 10);
    id /= 10;
  } while (id > 0 && n < 7);
  *o++ = 0x1B;
  *o++ = '(';
  while (n > 0) *o++ = static_cast<unsigned char>(digits[--n]);
  *o++ = 'X';
  return o;
}

// Character c (no VISCII byte) from its extra font; the columns it takes.
unsigned char* PutExtra(unsigned char* o, char32_t c, int& font, int& columns) {
  columns = ExtendedWidth(c);
  const int id = ExtraFontId(c, columns == 2);
  if (font != id) {
    if (font == 1) *o++ = 0x0F;
    o = PutSelect(o, id);
    font = id;
  }
  if (columns == 0) *o++ = 0x08;
  const auto code = static_cast<unsigned char>(c & 0xFF);
  if (code < 0x20) o = PutText(o, "\033&p1X");
  *o++ = code;
  return o;
}

// A character in the four-byte form at p: its commands into r, its columns
// added to column, and itself to r.extras.
void PutForm(const unsigned char* p, int& font, int& column, PrintedLines& r) {
  const char32_t c = ExtendedAt(p);
  unsigned char* const o = RoomIn(r.out, r.size, kExtraRoom);
  unsigned char* end;
  if (c == kExtended) {
    end = PutViscii(CloseExtra(o, font), kExtended, font);
    ++column;
  } else {
    int columns = 0;
    end = PutExtra(o, c, font, columns);
    column += columns;
    const auto line = static_cast<std::uint32_t>(r.lines.size());
    if (r.extras.empty() || r.extras.back().line != line || r.extras.back().c != c) r.extras.push_back({line, c});
  }
  r.size += static_cast<std::size_t>(end - o);
}

}  // namespace

void LineMaker::Make(const unsigned char* in, std::size_t n, int font, int column, PrintedLines& r,
                     FormBegun begun) const {
  r.size = 0;
  r.lines.clear();
  r.extras.clear();
  r.form = FormBegun();
  std::size_t at = 0;
  if (begun.size > 0) {
    // The rest of the character that the text before ended inside.
    unsigned char form[kExtendedSize];
    std::memcpy(form, begun.bytes, begun.size);
    const std::size_t rest = kExtendedSize - begun.size;
    at = std::min(n, rest);
    std::memcpy(form + begun.size, in, at);
    if (at < rest) {
      std::memcpy(r.form.bytes, form, begun.size + at);
      r.form.size = static_cast<std::uint8_t>(begun.size + at);
    } else {
      PutForm(form, font, column, r);
    }
  }
  const PrintTables& tables = form_feeds ? kFormFeedTables : kTables;
  while (at < n) {
    if (IsExtraFont(font) && in[at] != kExtended) {
      unsigned char* const o = RoomIn(r.out, r.size, kExtraRoom);
      r.size += static_cast<std::size_t>(CloseExtra(o, font) - o);
    }
    if (!IsExtraFont(font)) {
      const std::size_t limit = std::min(n, at + kChunk);
      unsigned char* const o = RoomIn(r.out, r.size, 2 * (limit - at) + kRunSlack);
      const PrintRunEnd run = PrintRun(form_feeds ? kFormFeedRuns : kRuns, in + at, limit - at, o, font);
      r.size += run.written;
      column += static_cast<int>(run.read);
      at += run.read;
      font = run.font;
      if (at == limit) continue;
    }
    const int kind = tables.kind[in[at++]];
    if (kind == kKindExtended) {
      if (!forms) {
        unsigned char* const o = RoomIn(r.out, r.size, kExtraRoom);
        r.size += static_cast<std::size_t>(PutViscii(o, kExtended, font) - o);
        ++column;
      } else if (n - at >= kExtendedSize - 1) {
        PutForm(in + at - 1, font, column, r);
        at += kExtendedSize - 1;
      } else {
        // The text ends inside the character: the next piece has the rest.
        r.form.size = static_cast<std::uint8_t>(n - at + 1);
        std::memcpy(r.form.bytes, in + at - 1, r.form.size);
        at = n;
      }
      continue;
    }
    if (kind == kKindTab) {
      const int blanks = tab_stop > 0 ? tab_stop - column % tab_stop : 8;
      unsigned char* o = RoomIn(r.out, r.size, 1 + static_cast<std::size_t>(blanks));
      if (font == 1) {
        *o++ = 0x0F;
        ++r.size;
        font = 0;
      }
      std::memset(o, ' ', static_cast<std::size_t>(blanks));
      r.size += static_cast<std::size_t>(blanks);
      column += blanks;
      continue;
    }
    if (kind == kKindCr) continue;
    const bool form_feed = kind == kKindFf;
    r.lines.push_back({static_cast<std::uint32_t>(r.size), static_cast<std::uint32_t>(at),
                       static_cast<std::uint8_t>(font), column > cut_past, form_feed});
    column = 0;
    if (form_feed) {
      font = 0;  // the next page begins in the primary font
      continue;
    }
    const std::string& piece = line_end[font];
    std::memcpy(RoomIn(r.out, r.size, piece.size()), piece.data(), piece.size());
    r.size += piece.size();
    font = 0;
  }
  r.font = font;
  r.column = column;
  r.tail = (n > 0 && kTables.kind[in[n - 1]] != kKindLf) || (n == 0 && begun.size > 0);
}

std::size_t NeedExtras(ExtraFonts& fonts, const PrintedLines& r, std::size_t lines, std::size_t from) {
  for (; from < r.extras.size() && r.extras[from].line < lines; ++from) fonts.Need(r.extras[from].c);
  return from;
}

void BackToPrimary(PrinterChannel& channel, int& font) {
  if (font == 1) channel.PutByte(0x0F);
  if (IsExtraFont(font)) channel.FastPrint("\033(0X", 4);
  font = 0;
}

void SendViscii(PrinterChannel& channel, int& font, const std::string& viscii, bool forms) {
  const auto* in = reinterpret_cast<const unsigned char*>(viscii.data());
  std::string out(2 * viscii.size() + kRunSlack, '\0');
  unsigned char* const o = reinterpret_cast<unsigned char*>(out.data());
  if (IsExtraFont(font)) BackToPrimary(channel, font);
  std::size_t at = 0;
  while (at < viscii.size()) {
    const PrintRunEnd run = PrintRunBytewise(kRuns, in + at, viscii.size() - at, o, font);
    channel.PutBytes(out.data(), run.written);
    font = run.font;
    at += run.read;
    if (at == viscii.size()) break;
    if (in[at] == kExtended) {
      unsigned char form[kExtraRoom];
      unsigned char* end = form;
      if (!forms || viscii.size() - at < kExtendedSize) {
        end = PutViscii(form, kExtended, font);
        ++at;
      } else {
        // Each character by itself: a header is short.
        const char32_t c = ExtendedAt(in + at);
        int columns = 0;
        end = c == kExtended ? PutViscii(form, kExtended, font) : CloseExtra(PutExtra(form, c, font, columns), font);
        at += kExtendedSize;
      }
      channel.PutBytes(form, static_cast<std::size_t>(end - form));
      continue;
    }
    if (font == 1) channel.PutByte(0x0F);
    font = 0;
    channel.PutByte(' ');
    ++at;
  }
}

const unsigned char* NextLineEnd(const unsigned char* from, const unsigned char* to, bool form_feeds) {
  if (!form_feeds) return static_cast<const unsigned char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
  while (from < to && *from != '\n' && *from != kLayoutFf) ++from;
  return from < to ? from : nullptr;
}

void LayOut(LineLayout& layout, PrintPart& part) {
  const auto* in = reinterpret_cast<const unsigned char*>(part.text.text.data());
  const std::size_t n = part.text.text.size();
  const long wrapped = layout.wrapped(), cut = layout.cut();
  const std::size_t room = std::max<std::size_t>(1 << 16, 2 * layout.MaxPerByte());
  std::size_t written = 0;
  for (std::size_t at = 0; at < n || part.text.line_end;) {
    RoomIn(part.laid, written, room);
    if (at == n) {
      written += layout.Finish(part.laid.data() + written);
      break;
    }
    at += layout.Feed(in + at, n - at, part.laid.data(), part.laid.size(), &written);
  }
  part.laid_size = written;
  part.wrapped = layout.wrapped() - wrapped;
  part.cut = layout.cut() - cut;
}

LineMaker LineMaker::For(const LayoutSettings& layout, int cut_past, int left_offset, bool forms) {
  LineMaker maker;
  maker.forms = forms;
  maker.tab_stop = layout.tab_stop;
  maker.cut_past = cut_past;
  maker.form_feeds = layout.form_feeds;
  // A line end followed by the left offset's blanks is one piece made
  // beforehand, with and without the SI that returns to the primary font
  // first.
  const std::size_t offset = left_offset > 0 ? static_cast<std::size_t>(left_offset) : 0;
  maker.line_end[0] = "\r\n" + std::string(offset, ' ');
  maker.line_end[1] = "\r\n\x0F" + std::string(offset, ' ');
  return maker;
}

void PreparePart(const LineMaker& maker, const LayoutSettings* laid, int width, PrintPart& part) {
  TextPart& text = part.text;
  part.wrapped = part.cut = 0;
  part.made = text.line_start;
  if (!part.made) return;
  if (!laid) {
    maker.Make(Bytes(text.text), text.text.size(), 0, 0, part.lines);
    return;
  }
  LineLayout layout(*laid, width, maker.forms);
  LayOut(layout, part);
  if (!text.line_end) part.layout_after = layout;
  maker.Make(part.laid.data(), part.laid_size, 0, 0, part.lines);
}

void FinishPart(const LineMaker& maker, std::optional<LineLayout>* layout, int font, int column, PrintPart& part,
                FormBegun begun) {
  if (part.made) {
    if (layout && !part.text.line_end) *layout = part.layout_after;
    return;
  }
  const unsigned char* text = Bytes(part.text.text);
  std::size_t n = part.text.text.size();
  if (layout) {
    LayOut(**layout, part);
    text = part.laid.data();
    n = part.laid_size;
  }
  maker.Make(text, n, font, column, part.lines, begun);
}

void SendJobStart(PrinterChannel& ch, const JobSettings& s) {
  if (!s.setup_commands.empty()) ch.FastPrint(s.setup_commands.data(), static_cast<int>(s.setup_commands.size()));
  if (LandscapeOf(s)) {
    // The paper by its size, since its turned length would not tell Letter
    // from Legal; then the orientation, which sets the margins and the text
    // length for the turned page, so the line spacing and the text length
    // come after it.
    char command[32];
    int n = std::snprintf(command, sizeof command, "\033&l%dA\033&l1O\033&l", PaperOf(s).pcl_code);
    ch.FastPrint(command, n);
    ch.Write(SpacingOf(s).vmi);
    n = std::snprintf(command, sizeof command, "C\033&l%dF", static_cast<int>(WholeTextAreaLines(s)));
    ch.FastPrint(command, n);
    return;
  }
  ch.FastPrint("\033&l", 3);
  ch.Write(SpacingOf(s).vmi);
  ch.SendByte('C');
  char PageLengthStr[8];
  std::snprintf(PageLengthStr, sizeof PageLengthStr, "%d", SheetLines(s));
  ch.FastPrint("\033&l", 3);
  ch.Write(PageLengthStr);
  ch.SendByte('P');
}

JobLines LinesOf(const JobSettings& s) {
  const LayoutSettings& layout = s.layout;
  JobLines lines;
  // Two pages a sheet: the left page's lines are cut at its own edge, not
  // at the sheet's, which would run them into the right page.
  lines.laid = layout.wrap || layout.right > 0 || layout.form_feeds || layout.two_up;
  lines.tables = layout.form_feeds ? &kFormFeedTables : &kTables;
  lines.first_line = static_cast<Int>(s.top_margin + (layout.header ? 2 : 0));
  lines.fit = ColumnsAcrossPage(s) - (s.left_offset > 0 ? s.left_offset : 0);
  lines.width = LayoutWidth(layout, lines.fit);
  lines.cut_past = lines.laid ? std::numeric_limits<int>::max() : lines.fit;
  return lines;
}

}  // namespace kopran::print_lines
