#include "text/layout.h"

namespace kopran {

int LayoutWidth(const LayoutSettings& settings, int fit) {
  int width = settings.right > 0 && settings.right < fit ? settings.right : fit;
  return width < 1 ? 1 : width;
}

LineLayout::LineLayout(const LayoutSettings& settings, int width)
    : settings_(settings), width_(width < 1 ? 1 : width) {
  // A pending form feed, one full line and its line end, a tab's blanks.
  per_byte_ = static_cast<std::size_t>(width_) + 2 * kMaxTabStop + 2;
  if (settings_.wrap) line_.reserve(static_cast<std::size_t>(width_));
}

namespace {

inline void Put(unsigned char*& out, const std::string& s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) *out++ = static_cast<unsigned char>(s[i]);
}

}  // namespace

// Wrapping: line_ is full and one more character comes. The line is
// written up to its last blank (the blank goes) and the rest begins the
// next line; a line without a blank after its text is one long word,
// broken at the edge.
void LineLayout::Break(unsigned char*& out) {
  if (last_blank_ > 0) {
    Put(out, line_, static_cast<std::size_t>(last_blank_));
    line_.erase(0, static_cast<std::size_t>(last_blank_) + 1);
    has_text_ = !line_.empty();
  } else {
    Put(out, line_, line_.size());
    line_.clear();
    has_text_ = false;
  }
  *out++ = kLayoutLf;
  last_blank_ = -1;
  if (!this_wrapped_) {
    this_wrapped_ = true;
    ++wrapped_;
  }
}

void LineLayout::Char(unsigned char c, unsigned char*& out) {
  if (!settings_.wrap) {
    if (column_ < width_) {
      *out++ = c;
      ++column_;
    } else if (!this_cut_) {
      this_cut_ = true;
      ++cut_;
    }
    return;
  }
  if (line_.size() == static_cast<std::size_t>(width_)) Break(out);
  line_.push_back(static_cast<char>(c));
  has_text_ = true;
}

void LineLayout::Blank(unsigned char*& out) {
  if (!settings_.wrap) {
    Char(kLayoutBlank, out);
    return;
  }
  if (line_.size() == static_cast<std::size_t>(width_)) {
    // A blank at the edge is where the line breaks; it goes.
    Put(out, line_, line_.size());
    *out++ = kLayoutLf;
    line_.clear();
    last_blank_ = -1;
    has_text_ = false;
    if (!this_wrapped_) {
      this_wrapped_ = true;
      ++wrapped_;
    }
    return;
  }
  // Blanks before the line's first character (an indent) are no place to
  // break: the line would hold nothing.
  if (has_text_) last_blank_ = static_cast<int>(line_.size());
  line_.push_back(' ');
}

// A tab moves to the next stop, counted from the printed line's first
// column (in a continuation line from its own first column), or is eight
// blanks. A tab that reaches the edge ends the line there.
void LineLayout::Tab(unsigned char*& out) {
  const int at = settings_.wrap ? static_cast<int>(line_.size()) : column_;
  const int blanks = settings_.tab_stop > 0 ? settings_.tab_stop - at % settings_.tab_stop : 8;
  for (int i = 0; i < blanks; ++i) {
    const bool full = settings_.wrap ? line_.size() == static_cast<std::size_t>(width_) : column_ >= width_;
    if (full) {
      if (settings_.wrap) Blank(out);  // the break; the tab's other blanks go with it
      else if (!this_cut_) {
        this_cut_ = true;
        ++cut_;
      }
      return;
    }
    Blank(out);
  }
}

void LineLayout::EndLine(unsigned char*& out) {
  if (settings_.wrap) {
    Put(out, line_, line_.size());
    line_.clear();
    last_blank_ = -1;
    has_text_ = false;
  }
  *out++ = kLayoutLf;
  column_ = 0;
  this_wrapped_ = this_cut_ = false;
}

std::size_t LineLayout::Feed(const unsigned char* in, std::size_t n, unsigned char* out,
                             std::size_t cap, std::size_t* written) {
  unsigned char* o = out + *written;
  std::size_t i = 0;
  for (; i < n && static_cast<std::size_t>(o - out) + per_byte_ <= cap; ++i) {
    const unsigned char c = in[i];
    if (c == kLayoutCr) continue;  // text after a bare CR goes on on the same line
    if (ff_pending_) {
      *o++ = kLayoutFf;
      ff_pending_ = false;
    }
    switch (c) {
      case kLayoutLf: EndLine(o); break;
      case kLayoutTab: Tab(o); break;
      case kLayoutBlank: Blank(o); break;
      case kLayoutFf:
        if (settings_.form_feeds) {
          // The line so far ends the page; the page break waits for what
          // follows, since a form feed that ends the text makes no page.
          if (settings_.wrap) {
            Put(o, line_, line_.size());
            line_.clear();
            last_blank_ = -1;
            has_text_ = false;
          }
          column_ = 0;
          this_wrapped_ = this_cut_ = false;
          ff_pending_ = true;
          break;
        }
        Char(c, o);
        break;
      default: Char(c, o); break;
    }
  }
  *written = static_cast<std::size_t>(o - out);
  return i;
}

std::size_t LineLayout::Finish(unsigned char* out) {
  unsigned char* o = out;
  ff_pending_ = false;
  if (settings_.wrap) {
    Put(o, line_, line_.size());
    line_.clear();
    last_blank_ = -1;
  }
  return static_cast<std::size_t>(o - out);
}

std::string HeaderLine(const std::string& name, const std::string& date, int page, int width) {
  const std::string right = date + "  page " + std::to_string(page);
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  if (right.size() >= w) return right.substr(right.size() - w);
  const std::size_t room = w - right.size() >= 2 ? w - right.size() - 2 : 0;
  std::string shown = name;
  if (shown.size() > room) {
    const std::size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash);
    if (room < 4) shown.clear();
    else if (last.size() + 4 <= room && slash != std::string::npos)
      shown = name.substr(0, room - 3 - last.size()) + "..." + last;
    else
      shown = "..." + name.substr(name.size() - (room - 3));
  }
  return shown + std::string(w - shown.size() - right.size(), ' ') + right;
}

}  // namespace kopran
