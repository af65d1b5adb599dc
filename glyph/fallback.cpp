// The system's other faces (see fallback.h).
#include "glyph/fallback.h"

namespace kopran::glyph {

FallbackFaces::~FallbackFaces() {
  for (Face& f : faces_)
    if (f.chars) FcCharSetDestroy(f.chars);
  faces_.clear();
  if (config_) FcConfigDestroy(config_);
}

// One sort of all the system's faces for a monospaced pattern, made once:
// fontconfig ranks the character set above the family, so the faces of
// this order that hold c come in the order that a sort for "monospace with
// c" would give them, and each character then costs a look at the faces'
// character sets instead of a sort of its own. Faces without outlines and
// colour faces (their glyphs are pictures) cannot give dots and are left
// out.
void FallbackFaces::Start() {
  started_ = true;
  config_ = FcInitLoadConfigAndFonts();
  if (!config_) return;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
  FcConfigSubstitute(config_, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(config_, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!set) return;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcChar8* file = nullptr;
    FcCharSet* chars = nullptr;
    int index = 0;
    FcBool scalable = FcTrue, color = FcFalse;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !chars) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
    FcPatternGetBool(font, FC_COLOR, 0, &color);
    if (!scalable || color) continue;
    Face f;
    f.file = reinterpret_cast<const char*>(file);
    f.index = index;
    f.chars = FcCharSetCopy(chars);
    faces_.push_back(std::move(f));
  }
  FcFontSetDestroy(set);
}

std::vector<int> FallbackFaces::Candidates(char32_t c) {
  if (!started_) Start();
  std::vector<int> out;
  for (std::size_t i = 0; i < faces_.size(); ++i)
    if (!faces_[i].failed && FcCharSetHasChar(faces_[i].chars, c)) out.push_back(static_cast<int>(i));
  return out;
}

Renderer* FallbackFaces::Open(int face) {
  Face& f = faces_[face];
  if (f.renderer || f.failed) return f.renderer.get();
  RenderOptions options;
  options.font = f.file;
  options.faceIndex = f.index;
  options.hinting = hinting_;
  options.cellWidth = cellWidth_;
  try {
    f.renderer = std::make_unique<Renderer>(options);
  } catch (const RenderError&) {
    f.failed = true;
  }
  return f.renderer.get();
}

Renderer* FallbackFaces::Open(int face, int strokeX, int strokeY) {
  Renderer* plain = Open(face);
  if (!plain || (strokeX == 0 && strokeY == 0)) return plain;
  std::unique_ptr<Renderer>& r = faces_[face].stroked[{strokeX, strokeY}];
  if (!r) {
    RenderOptions options = plain->options();
    options.strokeX = strokeX, options.strokeY = strokeY;
    try {
      r = std::make_unique<Renderer>(options);  // the face opened already: it opens again
    } catch (const RenderError&) {
      return plain;
    }
  }
  return r.get();
}

}  // namespace kopran::glyph
