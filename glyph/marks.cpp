// The marks of kpfmake's drawing (see renderer.h): a letter laid out as
// its body, the marks above it and a dot below, each with a blank row
// between, and the horns thickened.
#include "glyph/renderer.h"

#include <algorithm>
#include <cmath>

namespace kopran::glyph {

// The letter without its horn, for the letters with one: o for ơ and its
// marked forms, U for Ư and its forms; empty for the others.
std::u32string Renderer::HornOf(char32_t c) {
  static const std::u32string kForms[4] = {U"ơờớởỡợ", U"ưừứửữự", U"ƠỜỚỞỠỢ", U"ƯỪỨỬỮỰ"};
  static const char32_t kPlain[4] = {U'o', U'u', U'O', U'U'};
  for (int k = 0; k < 4; ++k)
    if (kForms[k].find(c) != std::u32string::npos) return std::u32string(1, kPlain[k]);
  return {};
}

// The dots of the horn of c in its body b: the dots of b at the upper
// right that the plain letter, laid out alike, lacks.
std::vector<std::pair<int, int>> Renderer::HornDots(char32_t c, const Raster& b, double size, double sx, double sy) {
  std::vector<std::pair<int, int>> horn;
  Raster plain;
  const int weight = opt_.hornWeight;
  opt_.hornWeight = 0;
  bool ok = Layout(HornOf(c)[0], size, sx, sy, 1.0, plain);
  opt_.hornWeight = weight;
  if (!ok || plain.Empty()) return horn;
  const int midX = (plain.minX + plain.maxX) / 2, midY = plain.maxY - 2;
  std::vector<std::pair<int, int>> have = plain.dots;
  std::sort(have.begin(), have.end());
  for (auto d : b.dots)
    if (d.first > midX && d.second > midY && !std::binary_search(have.begin(), have.end(), d)) horn.push_back(d);
  return horn;
}

// Thickens the given dots of r by the --horn-weight dots, to the right
// and upwards.
void Renderer::Embolden(Raster& r, const std::vector<std::pair<int, int>>& dots) {
  std::vector<std::pair<int, int>> have = r.dots;
  std::sort(have.begin(), have.end());
  for (auto [x, y] : dots)
    for (int a = 0; a <= opt_.hornWeight; ++a)
      for (int b = 0; b <= opt_.hornWeight; ++b) {
        std::pair<int, int> d{x + a, y + b};
        if (!std::binary_search(have.begin(), have.end(), d)) {
          have.insert(std::upper_bound(have.begin(), have.end(), d), d);
          Add(r, d.first, d.second);
        }
      }
}

// Lays out c at the size and scales: its body at its height, the part
// above the capitals' height and the part below the descent rows
// compressed into the cell, each mark above the body (and each layer of
// stacked marks above the one below) with at least one blank row between,
// marks shrunk upright down to min_mark_scale where the rows run out; a
// dot below stands under the body with a blank row between. False when
// the glyph cannot be laid out at these scales.
bool Renderer::Layout(char32_t c, double size, double sx, double sy, double minMarkScale, Raster& out) {
  out = Raster();
  std::vector<Contour> contours = Load(c, size, sx, sy);
  if (contours.empty()) return true;
  const char32_t base = BaseLetter(c);
  const bool marked = base != c;
  const bool upper = base >= 'A' && base <= 'Z';
  FT_Pos capTop = Top('O', size, sx, sy);
  if (!capTop) capTop = Top('H', size, sx, sy);
  FT_Pos ref = 0;
  if (marked && upper) ref = capTop;
  if (marked && !upper && !(ref = Top('o', size, sx, sy))) ref = Top('x', size, sx, sy);
  // A horn may rise above the body: the marks of a letter with a horn
  // stand above the letter with its horn.
  static const std::u32string kHorned[4] = {U"ờớởỡợ", U"ừứửữự", U"ỜỚỞỠỢ", U"ỪỨỬỮỰ"};
  static const char32_t kHorn[4] = {U'ơ', U'ư', U'Ơ', U'Ư'};
  for (int k = 0; k < 4; ++k)
    if (kHorned[k].find(c) != std::u32string::npos && Has(kHorn[k])) ref = std::max(ref, Top(kHorn[k], size, sx, sy));
  const auto em = static_cast<FT_Pos>(size * sy * 64);

  std::vector<const Contour*> body, above, below;
  for (const Contour& ct : contours) {
    if (marked && ref > 0 && ct.yMin >= ref - em * 6 / 100) above.push_back(&ct);
    else if (HasDotBelow(c) && ct.yMax <= em * 2 / 100) below.push_back(&ct);
    else body.push_back(&ct);
  }
  if (body.empty()) body.swap(above);

  Raster b;
  if (!LayoutBody(c, body, capTop, size, sx, sy, b)) return false;
  if (b.Empty()) return true;
  out = b;
  if (!above.empty() && !PlaceMarks(above, b, minMarkScale, out)) return false;
  return below.empty() || PlaceDotBelow(below, b, out);
}

// The body: the part above the capitals and below the descent rows
// compressed into the cell. False when it cannot fit.
bool Renderer::LayoutBody(char32_t c, const std::vector<const Contour*>& body, FT_Pos capTop, double size,
                double sx, double sy, Raster& b) {
  const double slack = opt_.bold;
  const FT_Pos topLimit = static_cast<FT_Pos>((TopDot() + 1.3 - opt_.strokeY - slack) * 64);
  const FT_Pos bottomLimit = static_cast<FT_Pos>((BottomDot() - 0.3 + slack) * 64);
  FT_Pos yMin = 0, yMax = 0;
  for (const Contour* ct : body) yMin = std::min(yMin, ct->yMin), yMax = std::max(yMax, ct->yMax);
  const FT_Pos knee = std::min(capTop, topLimit - 3 * 64);
  if (knee < topLimit / 2 && yMax > topLimit) return false;
  const double fTop = yMax > topLimit ? double(topLimit - knee) / double(yMax - knee) : 1;
  const double fBottom = yMin < bottomLimit ? double(bottomLimit) / double(yMin) : 1;
  b = Rasterize(body, [&](FT_Pos y) -> FT_Pos {
    if (y > knee && fTop < 1) return knee + static_cast<FT_Pos>(std::lround((y - knee) * fTop));
    if (y < 0 && fBottom < 1) return static_cast<FT_Pos>(std::lround(y * fBottom));
    return y;
  });
  if (b.Empty()) return true;
  if (opt_.hornWeight > 0 && !HornOf(c).empty()) Embolden(b, HornDots(c, b, size, sx, sy));
  return !(b.maxY > TopDot() || b.minY < BottomDot());
}

// The marks of one layer at the scale k of their height from their
// lowest point; side by side marks of one layer (the circumflex and its
// acute) stay apart: a mark that touches the ones before it moves up.
Raster Renderer::LayerMarks(const std::vector<const Contour*>& layer, double k) {
  FT_Pos low = layer.front()->yMin;
  for (const Contour* ct : layer) low = std::min(low, ct->yMin);
  auto scale = [&](FT_Pos y) { return low + static_cast<FT_Pos>(std::lround((y - low) * k)); };
  Raster m;
  for (const Contour* ct : layer) {
    Raster one = Rasterize({ct}, scale);
    int up = 0;
    for (; up < 3 && Touches(m, one, up); ++up) {
    }
    Append(m, one, up);
  }
  return m;
}

// The marks above the body b, in layers from the lowest up, into out.
// False when they do not fit even at min_mark_scale.
bool Renderer::PlaceMarks(std::vector<const Contour*>& above, const Raster& b, double minMarkScale, Raster& out) {
  std::sort(above.begin(), above.end(), [](const Contour* a, const Contour* b) { return a->yMin < b->yMin; });
  std::vector<std::vector<const Contour*>> layers;
  FT_Pos layerTop = 0;
  for (const Contour* ct : above) {
    if (layers.empty() || ct->yMin > layerTop) layers.emplace_back(), layerTop = ct->yMax;
    else layerTop = std::max(layerTop, ct->yMax);
    layers.back().push_back(ct);
  }
  for (double f = 1; f >= minMarkScale - 1e-9; f -= 0.05) {
    std::vector<Raster> marks;
    for (const auto& layer : layers) marks.push_back(LayerMarks(layer, f * opt_.markHeight));
    // First at the font's own places, moved up where they come too
    // close; then each as low as the blank row allows.
    for (int tight = 0; tight < 2; ++tight) {
      if (f < 1 && !tight) continue;
      Raster all = b;
      int below = b.maxY;
      bool ok = true;
      for (const Raster& m : marks) {
        if (m.Empty()) continue;
        int dy = below + 2 - m.minY;
        if (!tight) dy = std::max(0, dy);
        if (m.maxY + dy > TopDot()) ok = false;
        Append(all, m, dy);
        below = m.maxY + dy;
      }
      if (ok) {
        out = all;
        return true;
      }
    }
  }
  return false;
}

// A dot below: under the body b in its columns, with a blank row between,
// added to out. False when it does not fit.
bool Renderer::PlaceDotBelow(const std::vector<const Contour*>& below, const Raster& b, Raster& out) {
  Raster d = Rasterize(below, [](FT_Pos y) { return y; });
  if (d.Empty()) return true;
  int floor = 0;
  for (auto [x, y] : b.dots)
    if (x >= d.minX - 1 && x <= d.maxX + 1) floor = std::min(floor, y);
  const int ceiling = floor - 2;  // the highest row the dot may reach
  int dy = d.maxY > ceiling ? ceiling - d.maxY : 0;
  const int room = ceiling - BottomDot() + 1;
  if (d.minY + dy < BottomDot() && room >= 2) {
    FT_Pos top = 0;
    for (const Contour* ct : below) top = std::max(top, ct->yMax);
    double f = double(room) / (d.maxY - d.minY + 1);
    for (int k = 0; k < 12 && d.minY + dy < BottomDot(); ++k, f *= 0.92) {
      d = Rasterize(below, [&](FT_Pos y) { return top - static_cast<FT_Pos>(std::lround((top - y) * f)); });
      dy = d.maxY > ceiling ? ceiling - d.maxY : 0;
    }
  }
  if (d.minY + dy < BottomDot()) dy = BottomDot() - d.minY;
  if (d.maxY + dy > TopDot()) return false;
  Append(out, d, dy);
  return true;
}

}  // namespace kopran::glyph
