// The glyph source of OpenGlyphSource (source.h): the job's own face first,
// then the system's other faces, every answer kept.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "glyph/face_record.h"
#include "glyph/cell_draw.h"
#include "glyph/fallback.h"
#include "glyph/source.h"

namespace kopran::glyph {

class FaceSource final : public GlyphSource {
 public:
  FaceSource(const FaceRecord* own, bool other_faces, int cell_width = kCellWidth);
  ~FaceSource() override;

  // Answers a character asked before without a lock: a table of 256-code
  // blocks, each made when a character of it is first asked. A new
  // character waits for the lock, which keeps fontconfig and FreeType to
  // one thread.
  Coverage Covers(char32_t c) const override;
  bool Draw(char32_t c, CellGlyph& out) const override;

  // Whether fontconfig has been started: not before a character that the
  // own face lacks is asked.
  bool OtherFacesStarted() const;

 private:
  static constexpr std::size_t kBlocks = 0x110000 >> 8;
  // Where a character is drawn from: -1 the own face, else the number of
  // another face (FallbackFaces).
  static constexpr int kOwn = -1;

  Coverage Decide(char32_t c) const;
  bool DrawFrom(int face, char32_t c, CellGlyph& out) const;
  Renderer* Own() const;
  Renderer* OwnPlain() const;
  double LetterSize(int face, Renderer& r) const;
  // The matching of other faces to the own font (fitting.cpp): the own
  // font's stems and heights, another face's stems at a size, the strokes
  // that bring them to the own font's, and the drawings that use them.
  void MeasureOwn() const;
  Stems StemsAt(int face, Renderer& r, double size) const;
  Stems StrokeFor(const Stems& other) const;
  void DrawOtherLetter(int face, Renderer& r, char32_t c, CellGlyph& out) const;
  bool DrawOtherSymbol(int face, Renderer& r, char32_t c, int cells, CellGlyph& out) const;
  void Remember(char32_t c, Coverage coverage) const;

  std::optional<FaceRecord> record_;  // drawn for the source's cell
  const bool otherFaces_;
  const int cell_;
  mutable std::mutex mutex_;
  mutable std::atomic<std::atomic<std::uint8_t>*> blocks_[kBlocks] = {};
  // Under mutex_:
  mutable bool ownOpened_ = false;
  mutable std::unique_ptr<Renderer> own_;
  mutable FallbackFaces others_;
  mutable std::unordered_map<char32_t, int> faceOf_;         // the other face each character comes from
  mutable std::unordered_map<char32_t, CellGlyph> drawn_;    // drawn by Covers, not yet handed to Draw
  mutable std::map<int, double> letterSizes_;               // each face's size for the letters
  mutable double capRows_ = 0;                               // the own face's capital H, in rows
  mutable double xRows_ = 0;                                 // its x, in rows
  mutable Stems ownStems_;                                   // its H's stems (none without the own face)
  mutable bool ownPlainOpened_ = false;
  mutable std::unique_ptr<Renderer> ownPlain_;               // the own face without kpfmake's strokes
  mutable std::map<std::pair<int, long>, Stems> stemsAt_;    // another face's H at a size (an eighth of a pixel)
};

}  // namespace kopran::glyph
