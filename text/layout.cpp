#include "text/layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sys/cpu.h"
#include "text/extended.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KOPRAN2_LAYOUT_AVX2 1
#endif

namespace kopran {

namespace {

constexpr std::size_t kRun = 1024;  // the most characters taken in one step

// Whether any of the eight bytes of v may be a line feed, a carriage return,
// a tab or a form feed: true for every word with a byte below 0x0E; and,
// where the text holds forms, one below 0x20 (where US is).
inline bool MaybeControl(std::uint64_t v, std::uint64_t below) {
  return ((v - below) & ~v & 0x8080808080808080ULL) != 0;
}

// The end of a run of characters in in[i, stop): the first byte from i on
// that special marks, or stop. Eight bytes at a time where none of them is
// a control byte.
std::size_t RunEndBytewise(const unsigned char* in, std::size_t i, std::size_t stop, const bool* special) {
  const std::uint64_t below = special[kExtended] ? 0x2020202020202020ULL : 0x0E0E0E0E0E0E0E0EULL;
  for (std::uint64_t v; i + 8 <= stop; i += 8) {
    std::memcpy(&v, in + i, 8);
    if (MaybeControl(v, below)) break;
  }
  while (i < stop && !special[in[i]]) ++i;
  return i;
}

#ifdef KOPRAN2_LAYOUT_AVX2
// The same, 32 bytes at a step: a mask of the bytes equal to one of the
// stop bytes (the form feed only when it ends runs, US only where the text
// holds forms; else the line feed stands in their places).
__attribute__((target("avx2"))) std::size_t RunEndAvx2(const unsigned char* in, std::size_t i, std::size_t stop,
                                                        const bool* special) {
  const __m256i lf = _mm256_set1_epi8(kLayoutLf), cr = _mm256_set1_epi8(kLayoutCr),
                tab = _mm256_set1_epi8(kLayoutTab),
                ff = _mm256_set1_epi8(static_cast<char>(special[kLayoutFf] ? kLayoutFf : kLayoutLf)),
                us = _mm256_set1_epi8(static_cast<char>(special[kExtended] ? kExtended : kLayoutLf));
  for (; i + 32 <= stop; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, tab), _mm256_cmpeq_epi8(v, ff))),
        _mm256_cmpeq_epi8(v, us));
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
    if (mask) return i + static_cast<unsigned>(__builtin_ctz(mask));
  }
  return RunEndBytewise(in, i, stop, special);
}

const bool kHasAvx2 = HasAvx2();
#endif

inline std::size_t RunEnd(const unsigned char* in, std::size_t i, std::size_t stop, const bool* special) {
#ifdef KOPRAN2_LAYOUT_AVX2
  if (kHasAvx2) return RunEndAvx2(in, i, stop, special);
#endif
  return RunEndBytewise(in, i, stop, special);
}

// The columns of the laid-out bytes p[0..n), its forms counted whole.
int Columns(const unsigned char* p, std::size_t n) {
  int cols = 0;
  for (std::size_t i = 0; i < n;) {
    if (p[i] == kExtended && i + kExtendedSize <= n) {
      cols += ExtendedWidth(ExtendedAt(p + i));
      i += kExtendedSize;
    } else {
      ++cols;
      ++i;
    }
  }
  return cols;
}

// True when p[0..n) begins with a form of no width.
bool MarkAt(const unsigned char* p, std::size_t n) {
  return n >= kExtendedSize && p[0] == kExtended && ExtendedWidth(ExtendedAt(p)) == 0;
}

}  // namespace

int LayoutWidth(const LayoutSettings& settings, int fit) {
  int width = settings.right > 0 && settings.right < fit ? settings.right : fit;
  return width < 1 ? 1 : width;
}

// The text goes through in runs of characters, copied whole; a run ends at
// a line feed, a carriage return, a tab and, when form feeds make pages, a
// form feed. Wrapping looks for the last blank only when a line is full.
// Wrapping a text with forms, the held line has room for this many bytes
// a column: a form on each, and the combining marks on them. A mark beyond
// that (more marks on a line than any writing puts on it) is left out.
constexpr std::size_t kFormBytesPerColumn = 8;

LineLayout::LineLayout(const LayoutSettings& settings, int width, bool forms)
    : settings_(settings), width_(width < 1 ? 1 : width), forms_(forms) {
  // The held line's bytes: a byte a column, or with forms room for them.
  // The held bytes and the columns still free never come to more than
  // that, so that the rest of the line always takes VISCII bytes.
  const std::size_t line = forms_ ? kFormBytesPerColumn * static_cast<std::size_t>(width_) + 16
                                  : static_cast<std::size_t>(width_);
  // A run of k characters writes at most 2k bytes and a line (a line
  // breaks only when full, so at most once for each character that came
  // since); a form at most two lines; a tab writes at most its blanks, or
  // a line; a form feed waits to be written.
  per_byte_ = 2 * kRun + 2 * (line + 2) + 2 * kMaxTabStop;
  for (int b = 0; b < 256; ++b) special_[b] = false;
  special_[kLayoutLf] = special_[kLayoutCr] = special_[kLayoutTab] = true;
  special_[kLayoutFf] = settings_.form_feeds;
  special_[kExtended] = forms_;
  if (settings_.wrap) line_.resize(line);
}

void LineLayout::Wrapped() {
  if (!this_wrapped_) {
    this_wrapped_ = true;
    ++wrapped_;
  }
}

// Writes the first n bytes of the held line.
void LineLayout::Emit(std::size_t n, unsigned char*& out) {
  std::memcpy(out, line_.data(), n);
  out += n;
}

// Cutting: what passes the edge goes.
void LineLayout::RunCut(const unsigned char* p, std::size_t k, unsigned char*& out) {
  const std::size_t room = column_ < width_ ? static_cast<std::size_t>(width_ - column_) : 0;
  const std::size_t m = std::min(k, room);
  std::memcpy(out, p, m);
  out += m;
  column_ += static_cast<int>(m);
  if (k > m && !this_cut_) {
    this_cut_ = true;
    ++cut_;
  }
}

// Wrapping: the line is full and one more character, next, comes. A blank
// is where the line breaks, and it goes. Otherwise the line is written up
// to its last blank after its first character that is not one (blanks of
// an indent are no place to break), the blank goes, and the rest begins the
// next line; a line with no such blank is one long word, broken at the edge.
void LineLayout::Overflow(unsigned char next, unsigned char*& out) {
  Wrapped();
  const std::size_t len = static_cast<std::size_t>(len_);
  if (next != kLayoutBlank) {
    std::size_t first = 0;
    while (first < len && line_[first] == kLayoutBlank) ++first;
    const void* found = first < len ? memrchr(line_.data() + first, kLayoutBlank, len - first) : nullptr;
    if (found) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - line_.data());
      Emit(at, out);
      *out++ = kLayoutLf;
      std::memmove(line_.data(), line_.data() + at + 1, len - at - 1);
      len_ = static_cast<int>(len - at - 1);
      Recount();
      return;
    }
  }
  Emit(len, out);
  *out++ = kLayoutLf;
  len_ = cols_ = 0;
}

// The columns of the held line once a break has left only its end there:
// the marks on the blank that the break took go with it.
void LineLayout::Recount() {
  if (!forms_) {
    cols_ = len_;
    return;
  }
  std::size_t skip = 0;
  while (MarkAt(line_.data() + skip, static_cast<std::size_t>(len_) - skip)) skip += kExtendedSize;
  if (skip > 0) {
    std::memmove(line_.data(), line_.data() + skip, static_cast<std::size_t>(len_) - skip);
    len_ -= static_cast<int>(skip);
  }
  cols_ = Columns(line_.data(), static_cast<std::size_t>(len_));
}

// A held line is filled from the run and broken when full. Once a break
// leaves nothing held but the run's own bytes, the lines come straight from
// the run: each is the run up to its break, written where it stands, and
// only the last part of the run, too short to break, is held.
void LineLayout::RunWrap(const unsigned char* p, std::size_t k, unsigned char*& out) {
  const std::size_t width = static_cast<std::size_t>(width_);
  std::size_t from_run = 0;  // the held line's last bytes that are the run's bytes just before p
  while (k > 0) {
    if (len_ == 0) {
      while (k > width) {
        Wrapped();
        std::size_t next = width;  // the run goes on after the line and its break
        if (p[width] == kLayoutBlank) {
          next = width + 1;
        } else {
          std::size_t first = 0;
          while (first < width && p[first] == kLayoutBlank) ++first;
          const void* found = first < width ? memrchr(p + first, kLayoutBlank, width - first) : nullptr;
          if (found) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - p);
            std::memcpy(out, p, at);
            out += at;
            *out++ = kLayoutLf;
            p += at + 1;
            k -= at + 1;
            continue;
          }
        }
        std::memcpy(out, p, width);
        out += width;
        *out++ = kLayoutLf;
        p += next;
        k -= next;
      }
      std::memcpy(line_.data(), p, k);
      len_ = cols_ = static_cast<int>(k);
      return;
    }
    if (cols_ >= width_) {
      Overflow(*p, out);
      if (*p == kLayoutBlank) {
        ++p;
        --k;
        from_run = 0;
      } else if (static_cast<std::size_t>(len_) <= from_run) {
        // What is held is the run's: the run goes on from there.
        p -= len_;
        k += static_cast<std::size_t>(len_);
        len_ = cols_ = 0;
      }
      continue;
    }
    const std::size_t m = std::min(k, width - static_cast<std::size_t>(cols_));
    std::memcpy(line_.data() + len_, p, m);
    len_ += static_cast<int>(m);
    cols_ += static_cast<int>(m);
    from_run += m;
    p += m;
    k -= m;
  }
}

// A tab moves to the next stop, counted from the printed line's first
// column (in a continuation line from its own first column), or is eight
// blanks. A tab that reaches the edge ends the line there.
void LineLayout::Tab(unsigned char*& out) {
  const int at = settings_.wrap ? cols_ : column_;
  const int blanks = settings_.tab_stop > 0 ? settings_.tab_stop - at % settings_.tab_stop : 8;
  if (!settings_.wrap) {
    const int room = column_ < width_ ? width_ - column_ : 0;
    const int m = std::min(blanks, room);
    std::memset(out, kLayoutBlank, static_cast<std::size_t>(m));
    out += m;
    column_ += m;
    if (blanks > m && !this_cut_) {
      this_cut_ = true;
      ++cut_;
    }
    return;
  }
  const int room = cols_ < width_ ? width_ - cols_ : 0;
  if (blanks <= room) {
    std::memset(line_.data() + len_, kLayoutBlank, static_cast<std::size_t>(blanks));
    len_ += blanks;
    cols_ += blanks;
    return;
  }
  // The line fills with blanks, and the blank after them breaks it.
  std::memset(line_.data() + len_, kLayoutBlank, static_cast<std::size_t>(room));
  len_ += room;
  cols_ += room;
  Overflow(kLayoutBlank, out);
}

// A form, p[0..4), of w columns onto the held line: a line too full for it
// breaks first (at its last blank, else at the edge); a character wider
// than the whole line stands alone on one. A mark (w 0) stays with the
// character before it, and goes with the blank that a break took.
void LineLayout::FormWrap(const unsigned char* p, int w, unsigned char*& out) {
  const auto slack = [&] {
    return static_cast<long>(line_.size()) - len_ - (width_ - cols_);
  };
  if (w == 0) {
    if ((len_ == 0 && this_wrapped_) || slack() < static_cast<long>(kExtendedSize)) return;
  } else {
    while (cols_ > 0 && (cols_ + w > width_ || slack() < static_cast<long>(kExtendedSize) - w))
      Overflow(kExtended, out);
  }
  std::memcpy(line_.data() + len_, p, kExtendedSize);
  len_ += static_cast<int>(kExtendedSize);
  cols_ += w;
}

// A form at p: its columns, or cut at the edge. A wide character that the
// last column cannot take is cut, and so is everything after it on the
// line; a mark goes with the character before it.
void LineLayout::Form(const unsigned char* p, unsigned char*& out) {
  const int w = ExtendedWidth(ExtendedAt(p));
  if (settings_.wrap) {
    FormWrap(p, w, out);
    return;
  }
  if (w == 0 ? !this_cut_ : column_ + w <= width_) {
    std::memcpy(out, p, kExtendedSize);
    out += kExtendedSize;
    column_ += w;
    return;
  }
  column_ = width_;
  if (!this_cut_) {
    this_cut_ = true;
    ++cut_;
  }
}

// A form that the end of the last input cut, completed from in; how many
// bytes of in it took.
std::size_t LineLayout::Pending(const unsigned char* in, std::size_t n, unsigned char*& out) {
  const std::size_t k = std::min(n, kExtendedSize - pending_len_);
  std::memcpy(pending_ + pending_len_, in, k);
  pending_len_ += k;
  if (pending_len_ == kExtendedSize) {
    pending_len_ = 0;
    Form(pending_, out);
  }
  return k;
}

void LineLayout::EndLine(unsigned char*& out) {
  if (settings_.wrap) {
    Emit(static_cast<std::size_t>(len_), out);
    len_ = cols_ = 0;
  }
  *out++ = kLayoutLf;
  column_ = 0;
  this_wrapped_ = this_cut_ = false;
}

std::size_t LineLayout::Feed(const unsigned char* in, std::size_t n, unsigned char* out,
                             std::size_t cap, std::size_t* written) {
  unsigned char* o = out + *written;
  unsigned char* const last = cap >= per_byte_ ? out + (cap - per_byte_) : nullptr;
  std::size_t i = 0;
  if (pending_len_ > 0 && n > 0 && o <= last) i = Pending(in, n, o);
  while (i < n && o <= last) {
    const unsigned char c = in[i];
    if (c == kLayoutCr) {  // text after a bare CR goes on on the same line
      ++i;
      continue;
    }
    if (ff_pending_) {
      *o++ = kLayoutFf;
      ff_pending_ = false;
    }
    if (!special_[c]) {
      // A run of characters.
      const std::size_t j = RunEnd(in, i + 1, std::min(n, i + kRun), special_);
      if (settings_.wrap) RunWrap(in + i, j - i, o);
      else RunCut(in + i, j - i, o);
      i = j;
      continue;
    }
    if (c == kExtended) {  // (only where the text holds forms)
      if (n - i >= kExtendedSize) {
        Form(in + i, o);
        i += kExtendedSize;
      } else {
        i += Pending(in + i, n - i, o);
      }
      continue;
    }
    ++i;
    if (c == kLayoutLf) {
      EndLine(o);
    } else if (c == kLayoutTab) {
      Tab(o);
    } else {
      // A form feed: the line so far ends the page; the page break waits
      // for what follows, since a form feed that ends the text makes none.
      if (settings_.wrap) {
        Emit(static_cast<std::size_t>(len_), o);
        len_ = cols_ = 0;
      }
      column_ = 0;
      this_wrapped_ = this_cut_ = false;
      ff_pending_ = true;
    }
  }
  *written = static_cast<std::size_t>(o - out);
  return i;
}

std::size_t LineLayout::Finish(unsigned char* out) {
  unsigned char* o = out;
  ff_pending_ = false;
  pending_len_ = 0;  // (a text ends with whole forms)
  if (settings_.wrap) {
    Emit(static_cast<std::size_t>(len_), o);
    len_ = cols_ = 0;
  }
  return static_cast<std::size_t>(o - out);
}

namespace {

// A name's characters as the header counts them: a byte, or a form (a US
// byte and three with their top bits set).
bool FormAt(const std::string& s, std::size_t i) {
  if (static_cast<unsigned char>(s[i]) != kExtended || i + kExtendedSize > s.size()) return false;
  for (std::size_t k = 1; k < kExtendedSize; ++k)
    if (static_cast<unsigned char>(s[i + k]) < 0x80) return false;
  return true;
}
std::size_t UnitSize(const std::string& s, std::size_t i) { return FormAt(s, i) ? kExtendedSize : 1; }
int UnitColumns(const std::string& s, std::size_t i) {
  return FormAt(s, i) ? ExtendedWidth(ExtendedAt(reinterpret_cast<const unsigned char*>(s.data()) + i)) : 1;
}

std::size_t NameColumns(const std::string& s) {
  std::size_t cols = 0;
  for (std::size_t i = 0; i < s.size(); i += UnitSize(s, i)) cols += static_cast<std::size_t>(UnitColumns(s, i));
  return cols;
}

// The longest start of s within cols columns, with the marks on its last
// character.
std::string NameStart(const std::string& s, std::size_t cols) {
  std::size_t i = 0, used = 0;
  while (i < s.size()) {
    const std::size_t w = static_cast<std::size_t>(UnitColumns(s, i));
    if (used + w > cols) break;
    used += w;
    i += UnitSize(s, i);
  }
  return s.substr(0, i);
}

// The longest end of s within cols columns, without the marks whose
// character it leaves out.
std::string NameEnd(const std::string& s, std::size_t cols) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size(); i += UnitSize(s, i)) starts.push_back(i);
  std::size_t from = s.size(), used = 0;
  for (std::size_t k = starts.size(); k-- > 0;) {
    const std::size_t w = static_cast<std::size_t>(UnitColumns(s, starts[k]));
    if (used + w > cols) break;
    used += w;
    from = starts[k];
  }
  while (from < s.size() && FormAt(s, from) && UnitColumns(s, from) == 0) from += kExtendedSize;
  return s.substr(from);
}

}  // namespace

std::string HeaderLine(const std::string& name, const std::string& date, int page, int width) {
  const std::string right = date + "  page " + std::to_string(page);
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  if (right.size() >= w) return right.substr(right.size() - w);
  const std::size_t room = w - right.size() >= 2 ? w - right.size() - 2 : 0;
  std::string shown = name;
  if (NameColumns(shown) > room) {
    const std::size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash);
    const std::size_t last_columns = NameColumns(last);
    if (room < 4) shown.clear();
    else if (last_columns + 4 <= room && slash != std::string::npos)
      shown = NameStart(name, room - 3 - last_columns) + "..." + last;
    else
      shown = "..." + NameEnd(name, room - 3);
  }
  return shown + std::string(w - NameColumns(shown) - right.size(), ' ') + right;
}

}  // namespace kopran
