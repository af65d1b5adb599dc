#include "output/print_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "text/translate.h"

namespace kopran::print_lines {

const PrintTables kTables;
const PrintTables kFormFeedTables(true);
const RunTables kRuns(Translate);

RunTables FormFeedRuns() {
  RunTables runs(Translate);
  runs.stop[kLayoutFf] = true;
  runs.kind[kLayoutFf] = 2;
  runs.same[0][kLayoutFf] = runs.same[1][kLayoutFf] = 0;
  return runs;
}
const RunTables kFormFeedRuns = FormFeedRuns();

void LineMaker::Make(const unsigned char* in, std::size_t n, int font, int column, PrintedLines& r) const {
  r.size = 0;
  r.lines.clear();
  std::size_t at = 0;
  while (at < n) {
    const std::size_t limit = std::min(n, at + kChunk);
    unsigned char* const o = RoomIn(r.out, r.size, 2 * (limit - at) + kRunSlack);
    const PrintRunEnd run = form_feeds ? PrintRunBytewise(kFormFeedRuns, in + at, limit - at, o, font)
                                       : PrintRun(kRuns, in + at, limit - at, o, font);
    r.size += run.written;
    column += static_cast<int>(run.read);
    at += run.read;
    font = run.font;
    if (at == limit) continue;
    const int kind = (form_feeds ? kFormFeedTables : kTables).kind[in[at++]];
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
  r.tail = n > 0 && kTables.kind[in[n - 1]] != kKindLf;
}

void SendViscii(PrinterChannel& channel, int& font, const std::string& viscii) {
  const auto* in = reinterpret_cast<const unsigned char*>(viscii.data());
  std::string out(2 * viscii.size() + kRunSlack, '\0');
  std::size_t at = 0;
  while (at < viscii.size()) {
    const PrintRunEnd run =
        PrintRunBytewise(kRuns, in + at, viscii.size() - at, reinterpret_cast<unsigned char*>(out.data()), font);
    channel.PutBytes(out.data(), run.written);
    font = run.font;
    at += run.read;
    if (at < viscii.size()) {
      if (font == 1) channel.PutByte(0x0F);
      font = 0;
      channel.PutByte(' ');
      ++at;
    }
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

LineMaker LineMaker::For(const LayoutSettings& layout, int cut_past, int left_offset) {
  LineMaker maker;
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
  LineLayout layout(*laid, width);
  LayOut(layout, part);
  if (!text.line_end) part.layout_after = layout;
  maker.Make(part.laid.data(), part.laid_size, 0, 0, part.lines);
}

void FinishPart(const LineMaker& maker, std::optional<LineLayout>* layout, int font, int column, PrintPart& part) {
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
  maker.Make(text, n, font, column, part.lines);
}

void SendJobStart(PrinterChannel& ch, const JobSettings& s) {
  if (!s.setup_commands.empty()) ch.FastPrint(s.setup_commands.data(), static_cast<int>(s.setup_commands.size()));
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
  lines.laid = layout.wrap || layout.right > 0 || layout.form_feeds;
  lines.tables = layout.form_feeds ? &kFormFeedTables : &kTables;
  lines.first_line = static_cast<Int>(s.top_margin + (layout.header ? 2 : 0));
  lines.fit = ColumnsAcrossPage(s) - (s.left_offset > 0 ? s.left_offset : 0);
  lines.width = LayoutWidth(layout, lines.fit);
  lines.cut_past = lines.laid ? std::numeric_limits<int>::max() : lines.fit;
  return lines;
}

}  // namespace kopran::print_lines
