// The other faces of the system, for the characters that the job's own
// face lacks: found with fontconfig, monospaced faces first, opened with
// FreeType when first used. Nothing is started before the first question:
// a job of VISCII text never loads fontconfig's configuration.
#pragma once
#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "glyph/renderer.h"

namespace kopran::glyph {

class FallbackFaces {
 public:
  // hinting: how the faces' outlines are hinted (RenderOptions::hinting);
  // cell_width: the cell they are drawn for (RenderOptions::cellWidth).
  explicit FallbackFaces(std::string hinting, int cell_width = kRenderCellWidth)
      : hinting_(std::move(hinting)), cellWidth_(cell_width) {}
  ~FallbackFaces();
  FallbackFaces(const FallbackFaces&) = delete;
  FallbackFaces& operator=(const FallbackFaces&) = delete;

  // Whether fontconfig has been started (the first Candidates call).
  bool Started() const { return started_; }

  // The faces whose character set holds c, in the order fontconfig
  // prefers them for monospaced text (as numbers for Open).
  std::vector<int> Candidates(char32_t c);

  // The face of a candidate, opened with the hinting; nullptr when FreeType
  // cannot use it (no outlines, no Unicode map, a damaged file).
  Renderer* Open(int face);
  // The same face drawn with kpfmake's strokes (RenderOptions::strokeX and
  // strokeY), opened when first asked; Open(face) for no strokes.
  Renderer* Open(int face, int strokeX, int strokeY);
  const std::string& File(int face) const { return faces_[face].file; }

 private:
  struct Face {
    std::string file;
    int index = 0;
    FcCharSet* chars = nullptr;
    std::unique_ptr<Renderer> renderer;
    std::map<std::pair<int, int>, std::unique_ptr<Renderer>> stroked;
    bool failed = false;
  };
  void Start();

  std::string hinting_;
  int cellWidth_;
  bool started_ = false;
  FcConfig* config_ = nullptr;
  std::vector<Face> faces_;
};

}  // namespace kopran::glyph
