// The job's lines when form feeds make pages: the form feed ends a run of
// plain characters wherever it stands in the run kernel's steps of 32
// bytes, and the text on either side of it prints as it does without it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "output/print_lines.h"
#include "text/layout.h"

namespace kopran::test {
namespace {

using print_lines::LineMaker;
using print_lines::PrintedLines;

std::string Made(const LineMaker& maker, const std::string& text, int font, PrintedLines& r) {
  maker.Make(reinterpret_cast<const unsigned char*>(text.data()), text.size(), font, 0, r);
  return std::string(r.out.begin(), r.out.begin() + static_cast<long>(r.size));
}

// Letters of both soft fonts (ASCII and the high half of VISCII), so that
// the runs shift between the fonts on either side of the form feed.
std::string Letters(std::mt19937& rng, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned k = rng() % 52;
    s += k < 26 ? static_cast<char>('a' + k) : static_cast<char>(0x80 + (k - 26) * 4);
  }
  return s;
}

TEST(LineMakerFormFeeds, AFormFeedEndsThePageWhereverItStandsInARun) {
  std::mt19937 rng(20270104);
  LayoutSettings pages;
  pages.form_feeds = true;
  const LineMaker maker = LineMaker::For(pages, 1000, 4);
  const LineMaker plain = LineMaker::For(LayoutSettings(), 1000, 4);
  for (std::size_t before = 0; before < 100; ++before) {
    SCOPED_TRACE("a form feed after " + std::to_string(before) + " letters");
    const std::string a = Letters(rng, before), b = Letters(rng, 1 + rng() % 90);
    PrintedLines r, ra, rb;
    const std::string got = Made(maker, a + static_cast<char>(kLayoutFf) + b, 0, r);
    const std::string left = Made(plain, a, 0, ra);
    // The next page begins in the primary font, with no line end.
    const std::string right = Made(plain, b, 0, rb);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_TRUE(r.lines[0].form_feed);
    EXPECT_EQ(r.lines[0].end, left.size());
    EXPECT_EQ(r.lines[0].in_end, before + 1);
    EXPECT_EQ(r.lines[0].shift, ra.font);
    EXPECT_EQ(got, left + right);
    EXPECT_EQ(r.font, rb.font);
    EXPECT_EQ(r.column, static_cast<int>(b.size()));
  }
}

// Without form feeds making pages, the form feed byte prints as VISCII's
// character there, inside the run.
TEST(LineMakerFormFeeds, WithoutPagesTheFormFeedIsACharacter) {
  const LineMaker plain = LineMaker::For(LayoutSettings(), 1000, 0);
  const std::string text = std::string(40, 'x') + static_cast<char>(kLayoutFf) + std::string(40, 'y');
  PrintedLines r;
  const std::string got = Made(plain, text, 0, r);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.column, 81);
  EXPECT_NE(got.find(std::string(40, 'x')), std::string::npos);
  EXPECT_NE(got.find(std::string(40, 'y')), std::string::npos);
}

}  // namespace
}  // namespace kopran::test
