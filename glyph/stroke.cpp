// The weight of strokes and their thickening (see stroke.h).
#include "glyph/stroke.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kopran::glyph {

namespace {

// The blank dots a thickening leaves between two strokes, or between a
// stroke and the other side of a counter: two, so that the holes of a
// small picture (☆, ☑) stay open and the strokes of a Han character apart.
constexpr int kKeptBlank = 2;

int Pitch(const CellGlyph& g) { return (g.width + 7) / 8; }

// The commonest length of the runs counted by length; the smaller on a tie.
int Commonest(const std::vector<int>& runs) {
  int best = 0, value = 0;
  for (std::size_t length = 1; length < runs.size(); ++length)
    if (runs[length] > best) best = runs[length], value = static_cast<int>(length);
  return value;
}

// The shape each dot belongs to (0: blank), numbered from 1.
std::vector<int> LabelShapes(const CellGlyph& g, int& shapes) {
  std::vector<int> label(static_cast<std::size_t>(g.width) * g.height, 0);
  shapes = 0;
  std::vector<std::pair<int, int>> stack;
  for (int r = 0; r < g.height; ++r)
    for (int c = 0; c < g.width; ++c) {
      if (!DotAt(g, r, c) || label[static_cast<std::size_t>(r) * g.width + c]) continue;
      ++shapes;
      stack.assign(1, {r, c});
      label[static_cast<std::size_t>(r) * g.width + c] = shapes;
      while (!stack.empty()) {
        auto [y, x] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int ny = y + dy, nx = x + dx;
            if (!DotAt(g, ny, nx)) continue;
            int& l = label[static_cast<std::size_t>(ny) * g.width + nx];
            if (!l) l = shapes, stack.push_back({ny, nx});
          }
      }
    }
  return label;
}

// One dot of growth along (dr, dc), (0, 1) to the right or (-1, 0)
// upwards, from every dot at the edge of a stroke where ThickenApart
// allows it.
void GrowOnce(CellGlyph& g, std::vector<int>& label, int dr, int dc, const DotBox& box) {
  auto labelAt = [&](int r, int c) {
    if (r < 0 || c < 0 || r >= g.height || c >= g.width) return 0;
    return label[static_cast<std::size_t>(r) * g.width + c];
  };
  std::vector<std::pair<std::pair<int, int>, int>> added;
  for (int r = 0; r < g.height; ++r)
    for (int c = 0; c < g.width; ++c) {
      const int own = labelAt(r, c);
      if (!own) continue;
      const int nr = r + dr, nc = c + dc;  // the dot to add
      if (nr < box.top || nr > box.bottom || nc < box.left || nc > box.right || labelAt(nr, nc)) continue;
      // Blank dots must stay before the next ink along the way.
      bool open = true;
      for (int k = 1; k <= kKeptBlank && open; ++k) open = !labelAt(nr + k * dr, nc + k * dc);
      if (!open) continue;
      // The new dot must not touch another shape.
      bool apart = true;
      for (int y = nr - 1; y <= nr + 1 && apart; ++y)
        for (int x = nc - 1; x <= nc + 1; ++x) {
          const int l = labelAt(y, x);
          if (l && l != own) {
            apart = false;
            break;
          }
        }
      if (apart) added.push_back({{nr, nc}, own});
    }
  for (auto [at, own] : added) {
    SetDotAt(g, at.first, at.second);
    label[static_cast<std::size_t>(at.first) * g.width + at.second] = own;
  }
}

}  // namespace

bool DotAt(const CellGlyph& g, int row, int col) {
  if (row < 0 || col < 0 || row >= g.height || col >= g.width) return false;
  return (g.rows[static_cast<std::size_t>(row) * Pitch(g) + (col >> 3)] & (0x80 >> (col & 7))) != 0;
}

void SetDotAt(CellGlyph& g, int row, int col) {
  g.rows[static_cast<std::size_t>(row) * Pitch(g) + (col >> 3)] |= static_cast<std::uint8_t>(0x80 >> (col & 7));
}

Stems MeasureStems(const CellGlyph& g) {
  // Runs counted by length (a run is at most the glyph's width or height).
  std::vector<int> across(static_cast<std::size_t>(g.width) + 1, 0), up(static_cast<std::size_t>(g.height) + 1, 0);
  const int pitch = Pitch(g);
  const auto dot = [&](int r, int c) {
    return (g.rows[static_cast<std::size_t>(r) * pitch + (c >> 3)] & (0x80 >> (c & 7))) != 0;
  };
  for (int r = 0; r < g.height; ++r) {
    int run = 0;
    for (int c = 0; c < g.width; ++c) {
      if (dot(r, c)) ++run;
      else if (run) ++across[static_cast<std::size_t>(run)], run = 0;
    }
    if (run) ++across[static_cast<std::size_t>(run)];
  }
  for (int c = 0; c < g.width; ++c) {
    int run = 0;
    for (int r = 0; r < g.height; ++r) {
      if (dot(r, c)) ++run;
      else if (run) ++up[static_cast<std::size_t>(run)], run = 0;
    }
    if (run) ++up[static_cast<std::size_t>(run)];
  }
  return {Commonest(across), Commonest(up)};
}

int NarrowestGap(const CellGlyph& g) {
  int shapes = 0;
  const std::vector<int> label = LabelShapes(g, shapes);
  int narrowest = g.width;
  for (int r = 0; r < g.height; ++r) {
    int last = 0, end = -1;  // the shape of the last ink on the row and its column
    for (int c = 0; c < g.width; ++c) {
      const int l = label[static_cast<std::size_t>(r) * g.width + c];
      if (!l) continue;
      if (last && l != last) narrowest = std::min(narrowest, c - end - 1);
      last = l, end = c;
    }
  }
  return narrowest;
}

std::vector<std::pair<int, int>> InkColumns(const CellGlyph& g) {
  std::vector<std::pair<int, int>> groups;
  for (int c = 0; c < g.width; ++c) {
    bool ink = false;
    for (int r = 0; r < g.height && !ink; ++r) ink = DotAt(g, r, c);
    if (!ink) continue;
    if (!groups.empty() && groups.back().second == c - 1) groups.back().second = c;
    else groups.push_back({c, c});
  }
  return groups;
}

void PartColumns(CellGlyph& g, int parts) {
  DotBox ink;
  if (parts < 2 || !InkBox(g, ink)) return;
  const double step = (ink.right - ink.left + 1) / static_cast<double>(parts);
  for (int k = 1; k < parts; ++k) {
    const int at = ink.left + static_cast<int>(std::lround(k * step)) - 1;
    int best = at, least = g.height + 1;
    for (int c = std::max(at - 1, 0); c <= std::min(at + 1, g.width - 1); ++c) {
      int n = 0;
      for (int r = 0; r < g.height; ++r) n += DotAt(g, r, c);
      if (n < least) least = n, best = c;
    }
    for (int r = 0; r < g.height; ++r)
      g.rows[static_cast<std::size_t>(r) * Pitch(g) + (best >> 3)] &= static_cast<std::uint8_t>(~(0x80 >> (best & 7)));
  }
}

int KeptBlank() { return kKeptBlank; }

void ThickenApart(CellGlyph& g, int across, int up, const DotBox& box) {
  int shapes = 0;
  std::vector<int> label = LabelShapes(g, shapes);
  for (int k = 0; k < across; ++k) GrowOnce(g, label, 0, 1, box);
  for (int k = 0; k < up; ++k) GrowOnce(g, label, -1, 0, box);
}

bool InkBox(const CellGlyph& g, DotBox& box) {
  box = {g.width, -1, g.height, -1};
  for (int r = 0; r < g.height; ++r)
    for (int c = 0; c < g.width; ++c)
      if (DotAt(g, r, c)) {
        box.left = std::min(box.left, c), box.right = std::max(box.right, c);
        box.top = std::min(box.top, r), box.bottom = std::max(box.bottom, r);
      }
  return box.right >= 0;
}

void MoveInk(CellGlyph& g, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  CellGlyph moved = g;
  std::fill(moved.rows.begin(), moved.rows.end(), 0);
  for (int r = 0; r < g.height; ++r)
    for (int c = 0; c < g.width; ++c) {
      const int nr = r + dy, nc = c + dx;
      if (DotAt(g, r, c) && nr >= 0 && nc >= 0 && nr < g.height && nc < g.width) SetDotAt(moved, nr, nc);
    }
  g.rows = std::move(moved.rows);
}

}  // namespace kopran::glyph
