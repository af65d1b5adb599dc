#include "printer/extra_fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "text/extended.h"
#include "text/translate.h"

namespace kopran {

namespace {

constexpr int kFontIds = 2 * (0x110000 >> 8);

void Put16(unsigned char* at, int v) {
  at[0] = static_cast<unsigned char>(v >> 8 & 0xFF);
  at[1] = static_cast<unsigned char>(v & 0xFF);
}

void Number(PrinterChannel& ch, const char* head, int v, char term) {
  char s[24];
  const int n = std::snprintf(s, sizeof s, "%s%d%c", head, v, term);
  ch.FastPrint(s, n);
}

}  // namespace

bool ExtraWide(char32_t c) { return ExtendedWidth(c) == 2; }

std::array<unsigned char, kExtraHeaderSize> ExtraFontHeader(int id, int pitch, bool landscape) {
  const bool wide = (id - kExtraFontBase) & 1;
  const int cells = wide ? 2 : 1;
  const int cell = CellWidthOfPitch(pitch);
  std::array<unsigned char, kExtraHeaderSize> h{};
  Put16(&h[0], kExtraHeaderSize);
  h[2] = 0;  // format 0, bitmap
  h[3] = 2;  // font type 2: every code of the 256 prints
  // The cell and baseline of the job's own fonts (softfont.cpp).
  Put16(&h[6], 42);
  Put16(&h[8], cell * cells);
  Put16(&h[10], glyph::kCellHeight);
  h[kFontOrientationAt] = landscape ? 1 : 0;
  h[13] = 0;  // fixed spacing
  Put16(&h[14], 0x0115);
  Put16(&h[16], pitch * cells);
  Put16(&h[18], 200);
  h[25] = 3;
  Put16(&h[36], 0);
  Put16(&h[38], 255);
  char name[24];
  const unsigned block = static_cast<unsigned>((id - kExtraFontBase) >> 1) << 8;
  int n = std::snprintf(name, sizeof name, "KOPRAN2 U+%04X", block);
  if (wide) n += std::snprintf(name + n, sizeof name - static_cast<std::size_t>(n), n + 2 <= 16 ? " W" : "W");
  std::memset(&h[48], ' ', 16);
  std::memcpy(&h[48], name, static_cast<std::size_t>(std::min(n, 16)));
  return h;
}

void ExtraFonts::Begin(int pitch, bool reset, bool landscape) {
  pitch_ = pitch;
  landscape_ = landscape;
  clean_ = reset;
  bits_.assign(kBits / 64, 0);
  held_.clear();
  headers_.clear();
  header_sent_.assign(kFontIds, false);
  drawn_.clear();
}

void ExtraFonts::Need(char32_t c) {
  if (c >= kBits || Holds(c)) return;
  if (bits_.empty()) Begin(pitch_, clean_, landscape_);
  const bool wide = ExtraWide(c);
  const int id = ExtraFontId(c, wide);
  if (!clean_) {
    ch_.FastPrint("\033*c1F", 5);
    clean_ = true;
  }
  if (!header_sent_[static_cast<std::size_t>(id - kExtraFontBase)]) SendHeader(id);
  SendGlyph(c, id, wide);
  bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
  held_.push_back(c);
}

void ExtraFonts::NeedIn(const std::string& viscii) {
  const auto* p = reinterpret_cast<const unsigned char*>(viscii.data());
  for (std::size_t i = 0; i + kExtendedSize <= viscii.size(); ++i) {
    if (p[i] != kExtended) continue;
    const char32_t c = ExtendedAt(p + i);
    if (c != kExtended) Need(c);
    i += kExtendedSize - 1;
  }
}

void ExtraFonts::PageStart() {
  if (held_.size() <= kHeldGlyphs) return;
  ch_.FastPrint("\033*c1F", 5);
  for (char32_t c : held_) bits_[c >> 6] = 0;
  held_.clear();
  for (int id : headers_) header_sent_[static_cast<std::size_t>(id - kExtraFontBase)] = false;
  headers_.clear();
}

void ExtraFonts::SendHeader(int id) {
  const auto header = ExtraFontHeader(id, pitch_, landscape_);
  Number(ch_, "\033*c", id, 'D');
  Number(ch_, "\033)s", static_cast<int>(header.size()), 'W');
  ch_.FastPrint(header.data(), static_cast<int>(header.size()));
  header_sent_[static_cast<std::size_t>(id - kExtraFontBase)] = true;
  headers_.push_back(id);
}

// The glyph in the font's cells: the source's dots, cut or filled to the
// font's width; else the job's "?" in the first cell.
// The rows of c's glyph in cells cells of cell dots, as drawn (the font's
// "?" when the source cannot draw it). Kept for the glyphs a page start
// has freed, so that a later page sends them again without drawing them
// again (up to kKeptDrawings of them).
std::vector<unsigned char> ExtraFonts::RowsOf(char32_t c, int cell, int cells) {
  if (auto it = drawn_.find(c); it != drawn_.end()) return it->second;
  const int width = cell * cells, stride = (width + 7) / 8;
  std::vector<unsigned char> rows(static_cast<std::size_t>(stride) * glyph::kCellHeight, 0);
  glyph::CellGlyph drawn;
  if (glyphs_ && glyphs_->Draw(c, drawn) && drawn.width > 0 && !drawn.rows.empty()) {
    const int from = (drawn.width + 7) / 8, take = std::min(from, stride);
    const int height = std::min({drawn.height, glyph::kCellHeight, static_cast<int>(drawn.rows.size()) / from});
    for (int y = 0; y < height; ++y)
      std::memcpy(&rows[static_cast<std::size_t>(y * stride)], &drawn.rows[static_cast<std::size_t>(y * from)],
                  static_cast<std::size_t>(take));
    const int ink = std::min(drawn.width, width);
    const auto edge = static_cast<unsigned char>(ink % 8 ? 0xFF << (8 - ink % 8) : 0xFF);
    for (int y = 0; y < glyph::kCellHeight; ++y) {
      unsigned char* row = &rows[static_cast<std::size_t>(y * stride)];
      row[(ink - 1) / 8] &= edge;
      std::fill(row + (ink + 7) / 8, row + stride, 0);
    }
  } else {
    const auto& question = base_.glyphs[Translate[static_cast<unsigned char>('?')]];
    const int take = std::min(stride, (cell + 7) / 8);
    const auto edge = static_cast<unsigned char>(cell % 8 ? 0xFF << (8 - cell % 8) : 0xFF);
    for (int y = 0; y < glyph::kCellHeight; ++y) {
      std::memcpy(&rows[static_cast<std::size_t>(y * stride)], question[y], static_cast<std::size_t>(take));
      rows[static_cast<std::size_t>(y * stride + take - 1)] &= edge;  // the cell's dots
    }
  }
  if (drawn_.size() < kKeptDrawings) drawn_.emplace(c, rows);
  return rows;
}

void ExtraFonts::SendGlyph(char32_t c, int id, bool wide) {
  const int cells = wide ? 2 : 1;
  const int cell = CellWidthOfPitch(pitch_);
  const int width = cell * cells, stride = (width + 7) / 8;
  std::vector<unsigned char> rows = RowsOf(c, cell, cells);
  // The character descriptor of the job's own glyphs (CharDesc), of this
  // width and of cells times its advance (a narrower cell's own advance).
  unsigned char desc[16];
  std::memcpy(desc, CharDesc, sizeof desc);
  Put16(&desc[10], width);
  const int advance = cell < kFontCellWidth ? 4 * cell : CharDesc[14] << 8 | CharDesc[15];
  Put16(&desc[14], advance * cells);
  if (landscape_) {
    TurnDescriptor(desc);
    rows = TurnedRaster(rows.data(), width, glyph::kCellHeight, stride);
  }
  Number(ch_, "\033*c", id, 'D');
  Number(ch_, "\033*c", static_cast<int>(c & 0xFF), 'E');
  Number(ch_, "\033(s", static_cast<int>(sizeof desc + rows.size()), 'W');
  ch_.FastPrint(desc, sizeof desc);
  ch_.FastPrint(rows.data(), static_cast<int>(rows.size()));
}

}  // namespace kopran
