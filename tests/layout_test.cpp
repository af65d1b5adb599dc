// The line layout: small texts under each setting against lines written
// out by hand, and the same output whatever blocks the text comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "layout_support.h"
#include "text/layout.h"

namespace kopran {
namespace {

using test::Laid;
using test::LayOut;

LayoutSettings Wrap(int tabs = 0) {
  LayoutSettings s;
  s.wrap = true;
  s.tab_stop = tabs;
  return s;
}
LayoutSettings Cut(int tabs = 0) {
  LayoutSettings s;
  s.tab_stop = tabs;
  return s;
}
LayoutSettings FormFeeds(bool wrap) {
  LayoutSettings s;
  s.wrap = wrap;
  s.form_feeds = true;
  return s;
}

TEST(LineLayoutTest, TextsUnderEachSetting) {
  struct Case {
    const char* name;
    LayoutSettings settings;
    int width;
    std::string text, expected;
    long wrapped, cut;
  } cases[] = {
      // Wrapping.
      {"wrap: a short line stays", Wrap(), 10, "abc def\n", "abc def\n", 0, 0},
      {"wrap: exactly the width is no wrap", Wrap(), 7, "abc def\n", "abc def\n", 0, 0},
      {"wrap: at the last blank that fits", Wrap(), 10, "one two three four\n", "one two\nthree four\n", 1, 0},
      {"wrap: several times, counted once", Wrap(), 5, "aa bb cc dd\n", "aa bb\ncc dd\n", 1, 0},
      {"wrap: two lines wrapped", Wrap(), 5, "aa bb cc\nxxx yyy\n", "aa bb\ncc\nxxx\nyyy\n", 2, 0},
      {"wrap: a blank at the edge goes", Wrap(), 3, "abc def", "abc\ndef", 1, 0},
      {"wrap: a long word broken at the edge", Wrap(), 4, "abcdefghij\n", "abcd\nefgh\nij\n", 1, 0},
      {"wrap: a long word after a short one", Wrap(), 4, "a bcdefg\n", "a\nbcde\nfg\n", 1, 0},
      {"wrap: an indent is no place to break", Wrap(), 4, "  abcdef\n", "  ab\ncdef\n", 1, 0},
      {"wrap: VISCII letters are one column each", Wrap(), 3, "\xe0\xe1\xe2 \xe3\n", "\xe0\xe1\xe2\n\xe3\n", 1, 0},
      {"wrap: CR dropped, CR LF a line end", Wrap(), 4, "ab\r\ncd e\r\n", "ab\ncd e\n", 0, 0},
      {"wrap: a bare CR goes on on the same line", Wrap(), 4, "ab\rcd\n", "abcd\n", 0, 0},
      {"wrap: last line without a line end", Wrap(), 4, "ab cd ef", "ab\ncd\nef", 1, 0},
      {"wrap: empty lines stay", Wrap(), 4, "\n\nab\n", "\n\nab\n", 0, 0},
      // Cutting.
      {"cut: what passes the edge goes", Cut(), 4, "abcdef\nab\n", "abcd\nab\n", 0, 1},
      {"cut: exactly the width is no cut", Cut(), 4, "abcd\n", "abcd\n", 0, 0},
      {"cut: blanks past the edge cut too", Cut(), 2, "ab \n", "ab\n", 0, 1},
      // Tabs.
      {"tab: eight blanks wherever it stands", Cut(), 40, "a\tb\n\tc\n", "a        b\n        c\n", 0, 0},
      {"tab stops every 4 from the first column", Cut(4), 40, "a\tb\nabcd\te\n\tx\n",
       "a   b\nabcd    e\n    x\n", 0, 0},
      {"tab stops every 3", Cut(3), 40, "ab\tc\td\n", "ab c  d\n", 0, 0},
      {"tab stop at the edge: cut", Cut(4), 6, "abcde\tf\n", "abcde \n", 0, 1},
      {"tab stop in a continuation line counts from its first column", Wrap(4), 6,
       "aaaa bb\tc\n", "aaaa\nbb  c\n", 1, 0},
      {"tab that reaches the edge ends the line", Wrap(4), 6, "abcde\tf\n", "abcde \nf\n", 1, 0},
      {"tab with eight blanks while wrapping", Wrap(), 6, "a\tb\n", "a     \nb\n", 1, 0},
      // Form feeds.
      {"form feed as a page break", FormFeeds(false), 10, "ab\fcd\n", "ab\fcd\n", 0, 0},
      {"form feed at the end makes no page", FormFeeds(false), 10, "ab\n\f", "ab\n", 0, 0},
      {"form feed at the end before CR", FormFeeds(false), 10, "ab\n\f\r", "ab\n", 0, 0},
      {"form feeds in a row", FormFeeds(false), 10, "a\f\fb", "a\f\fb", 0, 0},
      {"form feed ends a held line", FormFeeds(true), 3, "ab cd\fe", "ab\ncd\fe", 1, 0},
      {"form feed off: a character", Wrap(), 3, "a\fbcd", "a\fb\ncd", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
      SCOPED_TRACE(piece);
      const Laid laid = LayOut(c.settings, c.width, c.text, piece);
      EXPECT_EQ(laid.text, c.expected);
      EXPECT_EQ(laid.wrapped, c.wrapped);
      EXPECT_EQ(laid.cut, c.cut);
    }
  }
}

TEST(LineLayoutTest, WidthIsTheRightMarginWithinWhatFits) {
  struct Case {
    int right, fit, width;
  } cases[] = {{0, 80, 80}, {72, 80, 72}, {80, 80, 80}, {95, 80, 80}, {0, 0, 1}, {1, 80, 1}};
  for (const Case& c : cases) {
    LayoutSettings s;
    s.right = c.right;
    EXPECT_EQ(LayoutWidth(s, c.fit), c.width) << c.right << " in " << c.fit;
  }
}

TEST(LineLayoutTest, DefaultIsOnlyAllDefaults) {
  EXPECT_TRUE(LayoutSettings{}.IsDefault());
  LayoutSettings s;
  for (int which = 0; which < 5; ++which) {
    s = LayoutSettings{};
    if (which == 0) s.wrap = true;
    if (which == 1) s.tab_stop = 4;
    if (which == 2) s.header = true;
    if (which == 3) s.form_feeds = true;
    if (which == 4) s.right = 60;
    EXPECT_FALSE(s.IsDefault()) << which;
  }
}

// A long text: the layout holds no more than a line, so output keeps pace
// with input, and a line wrapped many times is counted once.
TEST(LineLayoutTest, LongParagraphWrapsLineByLine) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "word" + std::to_string(i % 10) + " ";
  text += "\n";
  const Laid laid = LayOut(Wrap(), 30, text, 4096);
  EXPECT_EQ(laid.wrapped, 1);
  std::size_t start = 0, lines = 0;
  for (std::size_t lf; (lf = laid.text.find('\n', start)) != std::string::npos; start = lf + 1) {
    ++lines;
    // Five words of six columns each, less the blank at the break; the
    // last line keeps its blank before the line end.
    EXPECT_EQ(lf - start, lf + 1 == laid.text.size() ? 30u : 29u);
  }
  EXPECT_EQ(lines, 200u);
}

// A long text of every kind of line (paragraphs, blanks in rows at the
// edge and at the line's start, words longer than the line, tabs, CRs and
// form feeds at every offset of a block) lays out the same in big pieces,
// which go through whole runs and whole lines at a time, as a byte at a
// time, under each setting.
TEST(LineLayoutTest, BigPiecesLayOutAsBytesDo) {
  std::string text;
  unsigned seed = 7;
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  static const char* const kWords[] = {"a", "to", "word", "\xe0\xe1\xe2", "longerword", "x"};
  for (int i = 0; i < 6000; ++i) {
    switch (next(20)) {
      case 0: text += '\n'; break;
      case 1: text += '\t'; break;
      case 2: text += '\r'; break;
      case 3: text += '\f'; break;
      case 4: text += std::string(1 + next(12), ' '); break;
      case 5: text += std::string(1 + next(120), 'q'); break;
      default: text += kWords[next(6)]; text += ' ';
    }
  }
  LayoutSettings ff_wrap = FormFeeds(true), ff_wrap_tabs = FormFeeds(true), ff_cut = FormFeeds(false);
  ff_wrap_tabs.tab_stop = 4;
  const LayoutSettings settings[] = {Wrap(), Wrap(4), Cut(), Cut(3), ff_wrap, ff_wrap_tabs, ff_cut};
  for (const LayoutSettings& s : settings) {
    for (int width : {1, 2, 7, 33, 86}) {
      SCOPED_TRACE(width);
      const Laid bytes = LayOut(s, width, text, 1);
      for (std::size_t piece : {std::size_t{3}, std::size_t{37}, std::size_t{1} << 16}) {
        SCOPED_TRACE(piece);
        const Laid laid = LayOut(s, width, text, piece);
        // The first byte that differs, not the texts (a diff of them takes long).
        const auto diff = std::mismatch(laid.text.begin(), laid.text.end(), bytes.text.begin(), bytes.text.end());
        EXPECT_EQ(diff.first - laid.text.begin(), static_cast<std::ptrdiff_t>(bytes.text.size()));
        EXPECT_EQ(laid.text.size(), bytes.text.size());
        EXPECT_EQ(laid.wrapped, bytes.wrapped);
        EXPECT_EQ(laid.cut, bytes.cut);
      }
    }
  }
}

TEST(HeaderLineTest, NameDateAndPage) {
  struct Case {
    std::string name;
    int page, width;
    std::string expected;
  } cases[] = {
      {"notes.txt", 3, 40, "notes.txt             2026-12-24  page 3"},
      {"notes.txt", 12, 30, "notes.txt  2026-12-24  page 12"},
      {"a/very/long/folder/notes.txt", 1, 50, "a/very/long/folder/notes.txt    2026-12-24  page 1"},
      {"a/very/long/folder/notes.txt", 1, 40, "a/very/.../notes.txt  2026-12-24  page 1"},
      {"a/very/long/folder/notes.txt", 1, 36, "a/v.../notes.txt  2026-12-24  page 1"},
      {"averylongnamewithoutfolders.txt", 1, 36, "...utfolders.txt  2026-12-24  page 1"},
      {"name", 100, 18, "26-12-24  page 100"},
      {"name", 1, 20, "  2026-12-24  page 1"},
      {"x", 1, 10, "24  page 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " at " + std::to_string(c.width));
    const std::string line = HeaderLine(c.name, "2026-12-24", c.page, c.width);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.size(), static_cast<std::size_t>(c.width));
  }
}

}  // namespace
}  // namespace kopran
