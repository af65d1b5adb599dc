#include "vprinter/outline.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kopran::pcl {

namespace {

// Type 2 charstring operators.
constexpr unsigned char kHLineTo = 6, kVLineTo = 7, kEndChar = 14, kRMoveTo = 21, kHMoveTo = 22, kVMoveTo = 4;
constexpr std::size_t kMaxArgs = 48;  // the argument stack of a charstring

// A number as a charstring operand: one byte for -107..107, two up to
// 1131, else a 16-bit integer.
void PutNumber(std::string& out, int v) {
  if (v >= -107 && v <= 107) {
    out += static_cast<char>(v + 139);
  } else if (v >= 108 && v <= 1131) {
    v -= 108;
    out += static_cast<char>((v >> 8) + 247);
    out += static_cast<char>(v & 0xFF);
  } else if (v >= -1131 && v <= -108) {
    v = -v - 108;
    out += static_cast<char>((v >> 8) + 251);
    out += static_cast<char>(v & 0xFF);
  } else {
    out += static_cast<char>(28);
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
  }
}

// Directions along the grid of dot corners, x right and y down the rows.
enum Dir : unsigned { kRight = 0, kDown = 1, kLeft = 2, kUp = 3 };
constexpr int kDx[4] = {1, 0, -1, 0};
constexpr int kDy[4] = {0, 1, 0, -1};

struct Corner {
  int x, y;
};

// The boundary between a raster's ink and the paper as edges of the grid of
// its dots' corners: the edges leaving each corner (x, y), 0 <= x <= w,
// 0 <= y <= h, one bit a direction; ink on the left of each as drawn with
// y up.
struct Edges {
  int columns;  // corners in a row: w + 1
  std::vector<unsigned char> leaving;
  std::size_t count;  // edges not yet followed

  unsigned char& At(int x, int y) { return leaving[static_cast<std::size_t>(y) * columns + x]; }
};

Edges BoundaryEdges(const Bitmap& b) {
  const int w = b.width, h = b.height;
  Edges edges{w + 1, std::vector<unsigned char>(static_cast<std::size_t>(w + 1) * (h + 1), 0), 0};
  auto ink = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && b.Dot(x, y); };
  auto add = [&](int x, int y, Dir dir) {
    edges.At(x, y) |= static_cast<unsigned char>(1u << dir);
    ++edges.count;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!ink(x, y)) continue;
      if (!ink(x, y - 1)) add(x + 1, y, kLeft);    // top, leftwards
      if (!ink(x, y + 1)) add(x, y + 1, kRight);   // bottom, rightwards
      if (!ink(x - 1, y)) add(x, y, kDown);        // left side, downwards
      if (!ink(x + 1, y)) add(x + 1, y + 1, kUp);  // right side, upwards
    }
  }
  return edges;
}

// Follows the edges from corner (sx, sy) until they come back to it, taking
// each off the grid, and keeps the corners where the direction turns.
// Where two contours touch at a corner, the contour turns right.
void FollowContour(Edges& edges, int sx, int sy, std::vector<Corner>& corners) {
  corners.clear();
  int x = sx, y = sy;
  unsigned dir = static_cast<unsigned>(__builtin_ctz(edges.At(x, y)));
  unsigned last = 4;
  do {
    if (dir != last) corners.push_back({x, y});
    edges.At(x, y) &= static_cast<unsigned char>(~(1u << dir));
    --edges.count;
    x += kDx[dir];
    y += kDy[dir];
    last = dir;
    const unsigned here = edges.At(x, y);
    if (here == 0) break;
    const unsigned right = (dir + 1) & 3, left = (dir + 3) & 3;
    if (here & (1u << right)) dir = right;
    else if (!(here & (1u << dir))) dir = left;
  } while (!(x == sx && y == sy));
}

// A closed contour of corners, its sides in turn horizontal and vertical
// from the first, into the charstring: the move from the pen to its start,
// then its sides; the last side, back to the start, is the charstring's own
// closing of the contour. The start is a corner: the first corner in the
// order of the scan that still has an edge is the top left one of a
// contour. The pen is left at the contour's last corner.
void PutContour(std::string& out, std::vector<Corner>& corners, int units_per_dot, Corner& pen) {
  if (corners[0].x == corners[1].x) std::rotate(corners.begin(), corners.begin() + 1, corners.end());
  const Corner start = corners[0];
  const int dx = (start.x - pen.x) * units_per_dot, dy = (pen.y - start.y) * units_per_dot;
  if (dy == 0) {
    PutNumber(out, dx);
    out += static_cast<char>(kHMoveTo);
  } else if (dx == 0) {
    PutNumber(out, dy);
    out += static_cast<char>(kVMoveTo);
  } else {
    PutNumber(out, dx);
    PutNumber(out, dy);
    out += static_cast<char>(kRMoveTo);
  }
  std::size_t args = 0;
  bool horizontal = true, chunk_horizontal = true;
  for (std::size_t i = 1; i < corners.size(); ++i) {
    const Corner& a = corners[i - 1];
    const Corner& c = corners[i];
    if (args == kMaxArgs) {
      out += static_cast<char>(chunk_horizontal ? kHLineTo : kVLineTo);
      args = 0;
    }
    if (args == 0) chunk_horizontal = horizontal;
    PutNumber(out, horizontal ? (c.x - a.x) * units_per_dot : (a.y - c.y) * units_per_dot);
    ++args;
    horizontal = !horizontal;
  }
  if (args > 0) out += static_cast<char>(chunk_horizontal ? kHLineTo : kVLineTo);
  pen = corners.back();
}

}  // namespace

std::string DotCharstring(const Bitmap& b, int units_per_dot) {
  std::string out;
  DotCharstring(b, units_per_dot, SIZE_MAX, &out);
  return out;
}

Traced DotCharstring(const Bitmap& b, int units_per_dot, std::size_t limit, std::string* charstring) {
  std::string& out = *charstring;
  out.clear();
  const int w = b.width, h = b.height;
  if (w <= 0 || h <= 0 || b.rows.empty()) {
    if (limit < 1) return Traced::kTooBig;
    out += static_cast<char>(kEndChar);
    return Traced::kDone;
  }
  Edges edges = BoundaryEdges(b);
  // Where the pen is, in dots with y down; the charstring starts at the
  // reference point, and b's corner (0, 0) is at (left, -top) from it.
  Corner pen{-b.left, b.top};  // the reference point in b's grid
  std::vector<Corner> corners;
  std::size_t points = 0, contours = 0;
  for (int sy = 0; sy <= h && edges.count > 0; ++sy) {
    for (int sx = 0; sx <= w && edges.count > 0; ++sx) {
      while (edges.At(sx, sy) != 0) {
        FollowContour(edges, sx, sy, corners);
        if (corners.size() < 4) continue;
        points += corners.size();
        if (points > kMaxOutlinePoints || ++contours > kMaxOutlinePoints) {
          out.clear();
          return Traced::kTooManyPoints;
        }
        PutContour(out, corners, units_per_dot, pen);
        if (out.size() >= limit) {
          out.clear();
          return Traced::kTooBig;
        }
      }
    }
  }
  out += static_cast<char>(kEndChar);
  if (out.size() > limit) {
    out.clear();
    return Traced::kTooBig;
  }
  return Traced::kDone;
}

namespace {

void Card16(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void Card32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

// An INDEX of the items, with 4-byte offsets when they need them.
std::string Index(const std::vector<std::string_view>& items) {
  std::string out;
  Card16(out, static_cast<unsigned>(items.size()));
  if (items.empty()) return out;
  std::size_t total = 1;
  for (std::string_view item : items) total += item.size();
  const int size = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
  out += static_cast<char>(size);
  std::size_t offset = 1;
  auto put = [&](std::size_t v) {
    for (int s = (size - 1) * 8; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
  };
  put(offset);
  for (std::string_view item : items) put(offset += item.size());
  for (std::string_view item : items) out += item;
  return out;
}

// DICT operands: small integers as short as they go, offsets always as
// five bytes, so that a DICT's size does not depend on the offsets in it.
void DictInt(std::string& out, int v) {
  if (v >= -107 && v <= 107) {
    out += static_cast<char>(v + 139);
  } else if (v >= -32768 && v <= 32767) {
    out += static_cast<char>(28);
    Card16(out, static_cast<unsigned>(v) & 0xFFFF);
  } else {
    out += static_cast<char>(29);
    Card32(out, static_cast<std::uint32_t>(v));
  }
}
void DictOffset(std::string& out, std::size_t v) {
  out += static_cast<char>(29);
  Card32(out, static_cast<std::uint32_t>(v));
}
void Op(std::string& out, int op) {
  if (op >= 1200) {
    out += static_cast<char>(12);
    out += static_cast<char>(op - 1200);
  } else {
    out += static_cast<char>(op);
  }
}

// DICT operators.
constexpr int kROS = 1230, kCIDCount = 1234, kFDArray = 1236, kFDSelect = 1237, kCharset = 15, kCharStrings = 17,
              kPrivate = 18, kFontName = 1238, kDefaultWidthX = 20;
constexpr int kFirstCustomString = 391;

}  // namespace

std::string CidFontProgram(std::string_view name, const std::vector<std::string>& charstrings) {
  const unsigned glyphs = static_cast<unsigned>(charstrings.size()) + 1;
  // The strings of the font: the registry and ordering of its CIDs, and
  // the name of its one font DICT.
  const std::string registry = "Adobe", ordering = "Identity";
  const std::string fd_name = std::string(name) + "-0";
  const std::string strings = Index({registry, ordering, fd_name});
  const std::string names = Index({name});
  const std::string subrs = Index({});

  std::string charset;
  if (glyphs > 1) {
    charset += static_cast<char>(2);  // format 2: ranges of CIDs, 16-bit counts
    Card16(charset, 1);
    Card16(charset, glyphs - 2);
  } else {
    charset += static_cast<char>(0);
  }
  std::string select;
  select += static_cast<char>(3);  // format 3: one range, all glyphs in font DICT 0
  Card16(select, 1);
  Card16(select, 0);
  select += static_cast<char>(0);
  Card16(select, glyphs);

  const std::string notdef(1, static_cast<char>(kEndChar));
  std::vector<std::string_view> items{notdef};
  for (const std::string& c : charstrings) items.emplace_back(c);
  const std::string strings_index = Index(items);

  std::string priv;
  DictInt(priv, 0);
  Op(priv, kDefaultWidthX);

  // The Top DICT, its offsets fixed in size: measured first with zeros.
  auto top_dict = [&](std::size_t charset_at, std::size_t select_at, std::size_t strings_at, std::size_t fds_at) {
    std::string d;
    DictInt(d, kFirstCustomString);
    DictInt(d, kFirstCustomString + 1);
    DictInt(d, 0);
    Op(d, kROS);
    DictOffset(d, glyphs);
    Op(d, kCIDCount);
    DictOffset(d, charset_at);
    Op(d, kCharset);
    DictOffset(d, select_at);
    Op(d, kFDSelect);
    DictOffset(d, strings_at);
    Op(d, kCharStrings);
    DictOffset(d, fds_at);
    Op(d, kFDArray);
    return d;
  };
  auto font_dict = [&](std::size_t private_at) {
    std::string d;
    DictInt(d, kFirstCustomString + 2);
    Op(d, kFontName);
    DictOffset(d, priv.size());
    DictOffset(d, private_at);
    Op(d, kPrivate);
    return d;
  };
  const std::string header("\x01\x00\x04\x04", 4);
  const std::size_t top_size = Index({top_dict(0, 0, 0, 0)}).size();
  const std::size_t charset_at = header.size() + names.size() + top_size + strings.size() + subrs.size();
  const std::size_t select_at = charset_at + charset.size();
  const std::size_t strings_at = select_at + select.size();
  const std::size_t fds_at = strings_at + strings_index.size();
  const std::size_t fds_size = Index({font_dict(0)}).size();
  const std::size_t private_at = fds_at + fds_size;

  std::string out = header + names + Index({top_dict(charset_at, select_at, strings_at, fds_at)}) + strings + subrs;
  out += charset;
  out += select;
  out += strings_index;
  out += Index({font_dict(private_at)});
  out += priv;
  return out;
}

}  // namespace kopran::pcl
