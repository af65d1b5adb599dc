// The glyphs that one PDF file draws from: each distinct raster, with its
// text and advance, is one glyph. Entries are never changed or removed;
// once the table's byte budget is spent, it takes no more, and further
// rasters are drawn as images. Each file has a table of its own, so that
// what one job printed neither fills the budget of the next nor stays in
// memory after it.
//
// A raster is found by its serial first, so that a character printed again
// costs one look-up; a raster not seen before is compared by its ink with
// the glyphs already there (the same font downloaded again by the job).
//
// Each glyph's outline is traced once, when it enters the table, and its
// bytes count in the budget, as do the table's records of it: the table
// never holds more than its budget. A raster of more corners than a glyph's
// outline may have (dots in a fine pattern over thousands of rows) is
// drawn as an image wherever it is printed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vprinter/pcl.h"

namespace kopran::pcl {

// The glyphs' font: glyph units to a dot, and the size that the pages set
// it at (text space is in dots), so that the em of 1,000 units is
// kFontSize dots.
constexpr int kUnitsPerDot = 20;
constexpr int kFontSize = 1000 / kUnitsPerDot;
constexpr std::size_t kMaxGlyphs = (1u << 16) - 1;  // CIDs of two bytes, from 1

// The raster cut down to its ink, with the offsets moved to match: the
// same dots in fewer bytes. A blank raster becomes one of no size.
Bitmap Cropped(const Bitmap& b);

struct GlyphEntry {
  Bitmap bitmap;  // cut to its ink
  double advance;
  char32_t text;
  std::string outline;  // its charstring; empty when drawn as an image
};

class GlyphTable {
 public:
  static constexpr std::size_t kBudget = 32u << 20;
  // What the look-up of a raster by its serial costs in the budget.
  static constexpr std::size_t kSerialRecord = 64;

  explicit GlyphTable(std::size_t budget = kBudget) : budget_(budget) {}

  // The glyph index of a raster printed as text with this advance; false
  // when the table has no room for it.
  bool Index(const Bitmap& bm, char32_t text, double advance, unsigned long* index);

  const GlyphEntry& Entry(unsigned long index) const { return entries_[index]; }
  std::size_t Bytes() const { return bytes_; }
  // A glyph without ink.
  bool Blank(unsigned long index) const { return entries_[index].bitmap.width == 0; }
  // A glyph drawn as an image.
  bool Image(unsigned long index) const { return entries_[index].outline.empty(); }

 private:
  struct SerialKey {
    std::uint64_t serial;
    char32_t text;
    double advance;
    bool operator==(const SerialKey&) const = default;
  };
  struct SerialHash {
    std::size_t operator()(const SerialKey& k) const;
  };

  static std::size_t InkHash(const Bitmap& b, char32_t text, double advance);

  std::size_t budget_;
  std::vector<GlyphEntry> entries_;
  std::unordered_map<SerialKey, unsigned long, SerialHash> by_serial_;
  std::unordered_multimap<std::size_t, unsigned long> by_ink_;
  std::size_t bytes_ = 0;
};

}  // namespace kopran::pcl
