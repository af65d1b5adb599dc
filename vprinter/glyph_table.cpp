/*
 * Turns a printed raster into the index of a stored glyph, adding one when no equal glyph is
 * there. Index tries the serial map first; on a miss it crops the raster, hashes the ink with its
 * text and advance, and compares the candidates in full. Only a new glyph is traced into an
 * outline. Each refusal returns before the entries, maps or byte count change.
 */
#include "vprinter/glyph_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "vprinter/outline.h"

namespace kopran::pcl {

Bitmap Cropped(const Bitmap& b) {
  Bitmap c;
  if (b.rows.empty()) return c;
  int y0 = b.height, y1 = -1, x0 = b.width, x1 = -1;
  const std::size_t stride = static_cast<std::size_t>(b.stride);
  for (int y = 0; y < b.height; ++y) {
    const std::uint8_t* row = &b.rows[y * stride];
    int first = -1, last = -1;
    for (int i = 0; i < b.stride; ++i)
      if (row[i]) {
        if (first < 0) first = i;
        last = i;
      }
    if (first < 0) continue;
    y0 = std::min(y0, y), y1 = y;
    // The byte widens to 32 bits, hence the 24: for 0x10, clz gives 27, so the first ink is at bit
    // 3 from the left; ctz gives 4, and 7 - 4 is 3 too.
    x0 = std::min(x0, first * 8 + __builtin_clz(row[first]) - 24);
    x1 = std::max(x1, last * 8 + 7 - __builtin_ctz(row[last]));
  }
  if (y1 < 0) return c;
  c.width = x1 - x0 + 1;
  c.height = y1 - y0 + 1;
  c.left = b.left + x0;
  c.top = b.top - y0;
  c.stride = (c.width + 7) / 8;
  c.rows.assign(static_cast<std::size_t>(c.stride) * c.height, 0);
  // With x0 = 11, each output byte joins the low 5 bits of one source byte, from byte 1 on, to the
  // top 3 bits of the next.
  const int shift = x0 & 7, first = x0 >> 3;
  const auto edge = static_cast<std::uint8_t>(c.width % 8 ? 0xFF << (8 - c.width % 8) : 0xFF);
  for (int y = 0; y < c.height; ++y) {
    const std::uint8_t* from = &b.rows[(y0 + y) * stride];
    std::uint8_t* to = &c.rows[static_cast<std::size_t>(y) * c.stride];
    for (int i = 0; i < c.stride; ++i) {
      const int at = first + i;
      unsigned v = static_cast<unsigned>(from[at]) << shift;
      if (shift && at + 1 < b.stride) v |= from[at + 1] >> (8 - shift);
      to[i] = static_cast<std::uint8_t>(v);
    }
    // Clears bits beyond the width, which the shift may have brought in; Index compares whole
    // rows, so stray bits would make equal glyphs differ.
    to[c.stride - 1] &= edge;
  }
  return c;
}

bool GlyphTable::Index(const Bitmap& bm, char32_t text, double advance, unsigned long* index) {
  const SerialKey key{bm.serial, text, advance};
  if (bm.serial != 0) {
    auto it = by_serial_.find(key);
    if (it != by_serial_.end()) {
      *index = it->second;
      return true;
    }
  }
  // The budget is tested with all that the raster adds to the table: its
  // serial's record, and the glyph when it is a new one.
  const std::size_t record = bm.serial != 0 ? kSerialRecord : 0;
  // Keeps the unsigned subtractions here and below from wrapping: bytes_ stays below budget_ past
  // this point.
  if (bytes_ >= budget_ || budget_ - bytes_ < record) return false;
  Bitmap ink = Cropped(bm);
  const std::size_t hash = InkHash(ink, text, advance);
  bool found = false;
  for (auto [it, end] = by_ink_.equal_range(hash); it != end && !found; ++it) {
    const GlyphEntry& e = entries_[it->second];
    if (e.text == text && e.advance == advance && e.bitmap.left == ink.left && e.bitmap.top == ink.top &&
        e.bitmap.width == ink.width && e.bitmap.height == ink.height && e.bitmap.rows == ink.rows) {
      *index = it->second;
      found = true;
    }
  }
  std::size_t cost = record;
  if (!found) {
    // The raster, its outline and the table's own records.
    cost += ink.rows.size() + 256;
    if (entries_.size() >= kMaxGlyphs || cost > budget_ - bytes_) return false;
    std::string outline;
    // Only kTooBig refuses the glyph. With kTooManyPoints the outline comes back empty and the
    // entry is still stored, which is how Image() knows it.
    if (DotCharstring(ink, kUnitsPerDot, budget_ - bytes_ - cost, &outline) == Traced::kTooBig) return false;
    cost += outline.size();
    entries_.push_back(GlyphEntry{std::move(ink), advance, text, std::move(outline)});
    *index = entries_.size() - 1;
    by_ink_.emplace(hash, *index);
  }
  // A raster matched by its ink is recorded too, so its next printing ends at the serial look-up.
  if (bm.serial != 0) by_serial_.emplace(key, *index);
  bytes_ += cost;
  return true;
}

std::size_t GlyphTable::SerialHash::operator()(const SerialKey& k) const {
  std::uint64_t a;
  std::memcpy(&a, &k.advance, sizeof a);
  std::uint64_t h = k.serial * 0x9E3779B97F4A7C15ull;
  h ^= (static_cast<std::uint64_t>(k.text) << 32) ^ a;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

std::size_t GlyphTable::InkHash(const Bitmap& b, char32_t text, double advance) {
  std::size_t h = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(b.rows.data()), b.rows.size()));
  const std::size_t more[] = {static_cast<std::size_t>(b.width), static_cast<std::size_t>(b.height),
                              static_cast<std::size_t>(b.left), static_cast<std::size_t>(b.top),
                              static_cast<std::size_t>(text), std::hash<double>{}(advance)};
  // Multiplying after each xor makes the order count, so swapped width and height hash
  // differently.
  for (std::size_t m : more) h = (h ^ m) * 0x100000001B3ull;
  return h;
}

}  // namespace kopran::pcl
