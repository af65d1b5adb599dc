// The glyph source of a print job (see source.h and face_source.h).
#include <utf8proc.h>

#include "glyph/cell_draw.h"
#include "glyph/face_source.h"

namespace kopran::glyph {

namespace {

// The answers as the table keeps them: 0 not asked yet.
std::uint8_t Stored(Coverage c) { return static_cast<std::uint8_t>(static_cast<int>(c) + 1); }
Coverage FromStored(std::uint8_t v) { return static_cast<Coverage>(v - 1); }

// The characters that are drawn blank: the spaces of every width.
bool IsSpace(char32_t c) { return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS; }

// The code points that are no printable character: controls, surrogates,
// and those beyond Unicode.
bool NeverDrawn(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
}

}  // namespace

std::unique_ptr<GlyphSource> OpenGlyphSource(const FaceRecord* own, bool other_faces, int cell_width) {
  return std::make_unique<FaceSource>(own, other_faces, cell_width);
}

FaceSource::FaceSource(const FaceRecord* own, bool other_faces, int cell_width)
    : otherFaces_(other_faces), cell_(cell_width), others_(own ? own->render.hinting : "auto", cell_width) {
  if (own) {
    record_ = *own;
    record_->size = SizeForCell(own->size, own->render.cellWidth, cell_width);
    record_->render.cellWidth = cell_width;
  }
}

FaceSource::~FaceSource() {
  for (auto& b : blocks_) delete[] b.load();
}

bool FaceSource::OtherFacesStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return others_.Started();
}

Coverage FaceSource::Covers(char32_t c) const {
  if (NeverDrawn(c)) return Coverage::kNone;
  if (const auto* block = blocks_[c >> 8].load(std::memory_order_acquire)) {
    if (const std::uint8_t v = block[c & 0xFF].load(std::memory_order_relaxed)) return FromStored(v);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (const auto* block = blocks_[c >> 8].load(std::memory_order_acquire)) {
    if (const std::uint8_t v = block[c & 0xFF].load(std::memory_order_relaxed)) return FromStored(v);
  }
  const Coverage coverage = Decide(c);
  Remember(c, coverage);
  return coverage;
}

void FaceSource::Remember(char32_t c, Coverage coverage) const {
  auto* block = blocks_[c >> 8].load(std::memory_order_acquire);
  if (!block) {
    block = new std::atomic<std::uint8_t>[256]();
    blocks_[c >> 8].store(block, std::memory_order_release);
  }
  block[c & 0xFF].store(Stored(coverage), std::memory_order_relaxed);
}

bool FaceSource::Draw(char32_t c, CellGlyph& out) const {
  if (Covers(c) == Coverage::kNone) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = drawn_.find(c); it != drawn_.end()) {
    out = std::move(it->second);
    drawn_.erase(it);
    return true;
  }
  auto it = faceOf_.find(c);
  return DrawFrom(it == faceOf_.end() ? kOwn : it->second, c, out);
}

// The own face without kpfmake's strokes (the own face itself when it has
// none), for the shapes that the strokes would join.
Renderer* FaceSource::OwnPlain() const {
  Renderer* own = Own();
  if (!own || (own->options().strokeX == 0 && own->options().strokeY == 0)) return own;
  if (!ownPlainOpened_) {
    ownPlainOpened_ = true;
    RenderOptions plain = own->options();
    plain.strokeX = plain.strokeY = 0;
    try {
      ownPlain_ = std::make_unique<Renderer>(plain);
    } catch (const RenderError&) {
    }
  }
  return ownPlain_ ? ownPlain_.get() : own;
}

Renderer* FaceSource::Own() const {
  if (!ownOpened_) {
    ownOpened_ = true;
    if (record_) {
      try {
        own_ = std::make_unique<Renderer>(record_->render);
      } catch (const RenderError&) {
        // The face is gone or damaged: the other faces draw everything.
      }
    }
  }
  return own_.get();
}

// Where c is drawn from: the own face when it has the character and draws
// it (with ink, unless it is a space), else the first other face that
// does. The glyph drawn to tell is kept for Draw.
Coverage FaceSource::Decide(char32_t c) const {
  CellGlyph g;
  auto usable = [&](int face) {
    try {
      return DrawFrom(face, c, g) && (IsSpace(c) || HasInk(g));
    } catch (const RenderError&) {
      return false;
    }
  };
  if (Renderer* own = Own(); own && own->Has(c) && usable(kOwn)) {
    drawn_[c] = std::move(g);
    return Coverage::kOwnFace;
  }
  if (!otherFaces_) return Coverage::kNone;
  for (int face : others_.Candidates(c)) {
    Renderer* r = others_.Open(face);
    if (!r || !r->Has(c) || !usable(face)) continue;
    faceOf_[c] = face;
    drawn_[c] = std::move(g);
    return Coverage::kOtherFace;
  }
  return Coverage::kNone;
}

// The size that gives the letters of another face the own face's capital
// height: its H that many rows tall (a face without H: its em 1.4 times
// that).
double FaceSource::LetterSize(int face, Renderer& r) const {
  if (auto it = letterSizes_.find(face); it != letterSizes_.end()) return it->second;
  MeasureOwn();
  double size = capRows_ / 0.7;
  try {
    size = r.CapRowsSize(capRows_);
  } catch (const RenderError&) {
  }
  letterSizes_[face] = size;
  return size;
}

// The own face draws as kpfmake does; another face's symbols are fitted to
// the letters, its wide characters fill their two cells, and both and its
// letters are thickened to the own font's stems.
bool FaceSource::DrawFrom(int face, char32_t c, CellGlyph& out) const {
  Renderer* r = face == kOwn ? Own() : others_.Open(face);
  if (!r || !r->Has(c)) return false;
  const int cells = ExtendedWidth(c) == 2 ? 2 : 1;
  if (IsEdgeToEdge(c)) {
    DrawEdgeToEdge(*r, c, cells, out);
  } else if (face == kOwn && cells == 1) {
    DrawFittedApart(*r, *OwnPlain(), record_->size, c, out);
  } else if (face != kOwn && DrawOtherSymbol(face, *r, c, cells, out)) {
  } else if (cells == 2) {
    DrawWide(*r, c, out);
    MeasureOwn();
    ThickenWide(out, StrokeFor(MeasureStems(out)));
  } else {
    DrawOtherLetter(face, *r, c, out);
  }
  return true;
}

}  // namespace kopran::glyph
