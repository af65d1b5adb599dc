// The line layout and the header line of a text that holds characters
// beyond VISCII in their four-byte forms: each is one character of its
// columns (two for a wide one, none for a mark), wherever the text is cut
// into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "layout_support.h"
#include "text/extended.h"
#include "text/layout.h"
#include "text/viscii.h"

namespace kopran {
namespace {

// The laid-out text of a UTF-8 notation: ASCII as itself, every other
// character (and US) as its form.
std::string Forms(const std::string& utf8) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const int len = DecodeUtf8(s + i, utf8.size() - i, &c);
    EXPECT_GT(len, 0);
    i += static_cast<std::size_t>(len > 0 ? len : 1);
    if (c < 0x80 && c != 0x1F) {
      out += static_cast<char>(c);
      continue;
    }
    unsigned char form[kExtendedSize];
    PutExtended(c, form);
    out.append(reinterpret_cast<char*>(form), kExtendedSize);
  }
  return out;
}

// The columns of laid-out text with forms.
int Columns(const std::string& laid) {
  int cols = 0;
  for (std::size_t i = 0; i < laid.size();) {
    if (laid[i] == '\x1f') {
      cols += ExtendedWidth(ExtendedAt(reinterpret_cast<const unsigned char*>(laid.data()) + i));
      i += kExtendedSize;
    } else {
      ++cols;
      ++i;
    }
  }
  return cols;
}

using test::Laid;
using test::LayOut;

LayoutSettings Settings(bool wrap, int tabs = 0) {
  LayoutSettings s;
  s.wrap = wrap;
  s.tab_stop = tabs;
  return s;
}

TEST(LayoutForms, WideCharactersMarksAndTabs) {
  struct Case {
    const char* what;
    bool wrap;
    int tabs, width;
    std::string text, expected;
    long wrapped, cut;
  };
  const std::string acute = "\xcc\x81";  // U+0301
  const Case cases[] = {
      {"six columns", false, 0, 6, "漢字ab", "漢字ab", 0, 0},
      {"six columns, wrapped", true, 0, 6, "漢字ab\n漢字ab", "漢字ab\n漢字ab", 0, 0},
      {"one column short", false, 0, 5, "漢字ab", "漢字a", 0, 1},
      {"one column short, wrapped", true, 0, 5, "漢字ab", "漢字a\nb", 1, 0},
      {"a wide one at the last column wraps", true, 0, 3, "ab漢", "ab\n漢", 1, 0},
      {"... and is cut, with the rest", false, 0, 3, "ab漢c\nxyz", "ab\nxyz", 0, 1},
      {"the break at the last blank", true, 0, 4, "a 漢字", "a\n漢字", 1, 0},
      {"a wide one alone on a narrow line", true, 0, 1, "a漢b", "a\n漢\nb", 1, 0},
      {"tab stops after wide ones", false, 4, 20, "漢\tx\n漢字a\ty", "漢  x\n漢字a   y", 0, 0},
      {"tab stops after wide ones, wrapped", true, 4, 20, "漢\tx\n漢字a\ty", "漢  x\n漢字a   y", 0, 0},
      {"a tab to the edge after a wide one", true, 4, 6, "漢字\tab", "漢字  \nab", 1, 0},
      {"a mark stays with its letter", true, 0, 3, "abc" + acute + "d", "abc" + acute + "\nd", 1, 0},
      {"... at the edge when cut", false, 0, 3, "abc" + acute + "d", "abc" + acute, 0, 1},
      {"... and goes when its letter is cut", false, 0, 3, "ab漢" + acute + "c", "ab", 0, 1},
      {"a mark on the blank a break takes", true, 0, 3, "abc " + acute + "de", "abc\nde", 1, 0},
      {"... inside the line", true, 0, 5, "ab " + acute + "cdef", "ab\ncdef", 1, 0},
      {"a mark at the start of a line", true, 0, 3, acute + "abc", acute + "abc", 0, 0},
      {"the control US: one column", false, 0, 2, "a\x1f" "b", "a\x1f", 0, 1},
      {"Greek and emoji", true, 0, 4, "αβ 😀😀", "αβ\n😀😀", 1, 0},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      // (US in the text is the form of U+001F, as the decoder makes it.)
      const Laid laid = LayOut(Settings(c.wrap, c.tabs), c.width, true, Forms(c.text), piece);
      EXPECT_EQ(laid.text, Forms(c.expected));
      EXPECT_EQ(laid.wrapped, c.wrapped);
      EXPECT_EQ(laid.cut, c.cut);
    }
  }
}

// Every printed line of a long text of wide, narrow and zero-width
// characters fits its width, and never begins a wrapped line with a mark.
TEST(LayoutForms, LinesFitTheirWidth) {
  // (A mark begins no line of the text itself.)
  const std::string kinds[] = {"漢", "a", " ", "\xcc\x81", "α", "😀", "\t", "\nx", "bb", "字字"};
  std::string text = "x";
  unsigned seed = 3;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += kinds[(seed >> 16) % std::size(kinds)];
  }
  const std::string forms = Forms(text);
  for (int width : {2, 3, 7, 40}) {
    for (bool wrap : {false, true}) {
      SCOPED_TRACE("width " + std::to_string(width) + (wrap ? ", wrapped" : ", cut"));
      const std::string whole = LayOut(Settings(wrap, 4), width, true, forms, 1 << 16).text;
      EXPECT_EQ(LayOut(Settings(wrap, 4), width, true, forms, 3).text, whole);
      std::size_t start = 0;
      while (start <= whole.size()) {
        const std::size_t end = std::min(whole.find('\n', start), whole.size());
        const std::string line = whole.substr(start, end - start);
        EXPECT_LE(Columns(line), width) << line;
        if (wrap && !line.empty() && line[0] == '\x1f')
          EXPECT_NE(ExtendedWidth(ExtendedAt(reinterpret_cast<const unsigned char*>(line.data()))), 0);
        start = end + 1;
      }
    }
  }
}

// Without forms, US is a character like any other and what follows it too.
TEST(LayoutForms, WithoutFormsUsIsOneCharacter) {
  const std::string text = "\x1f\x80\x81\x82";
  EXPECT_EQ(LayOut(Settings(false), 2, false, text, 1 << 16).text, "\x1f\x80");
  EXPECT_EQ(LayOut(Settings(true), 2, false, text, 1).text, "\x1f\x80\n\x81\x82");
  EXPECT_EQ(LayOut(Settings(false), 2, true, text, 1 << 16).text, text);
}

TEST(LayoutForms, HeaderLineCountsColumns) {
  struct Case {
    std::string name;
    int width;
    std::string shown;  // the name as the header shows it
  };
  const std::string hook = "\xcc\x89";  // U+0309
  const Case cases[] = {
      {"漢字.txt", 30, "漢字.txt"},
      {"漢字漢字漢字漢字.txt", 30, "...字.txt"},
      {"目录/目录/a.txt", 30, ".../a.txt"},
      {"a目录/目录/a.txt", 31, "a.../a.txt"},
      {"aq" + hook + "bcdefg/c.txt", 31, "aq" + hook + ".../c.txt"},
      {"abcdefgq" + hook + "rs", 26, "...q" + hook + "rs"},
      {"abcdefgq" + hook + "rs", 25, "...rs"},
  };
  const std::string right = "2026-12-24  page 1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " at " + std::to_string(c.width));
    const std::string line = HeaderLine(Forms(c.name), "2026-12-24", 1, c.width);
    EXPECT_EQ(Columns(line), c.width);
    ASSERT_GE(line.size(), right.size());
    EXPECT_EQ(line.substr(line.size() - right.size()), right);
    const std::string shown = Forms(c.shown);
    EXPECT_EQ(line.substr(0, shown.size()), shown);
    EXPECT_EQ(line.find_first_not_of(' ', shown.size()), line.size() - right.size());
  }
}

}  // namespace
}  // namespace kopran
