// The mixed-script sample (examples/world.utf8.txt: typographic signs,
// arrows, mathematics, symbols, box drawing, block elements, Greek,
// Cyrillic, Latin Extended, Han and Nom, kana, Hangul, emoji, among
// Vietnamese) printed with the bundled Courier and the system's faces, as a
// user's job prints it: every character placed on the page as itself, each
// with ink (the blanks aside), no "?" and no look-alike in the report, each
// glyph beyond VISCII downloaded once however many pages use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "extra_fonts_support.h"
#include "harness.h"
#include "output/printjob.h"
#include "text/viscii.h"

namespace kopran::test {
namespace {

const std::string kFont = std::string(KOPRAN2_BUILD_DIR) + "/fonts/Courier.kpf";
const std::string kSample = std::string(KOPRAN2_SOURCE_DIR) + "/examples/world.utf8.txt";

// The characters of a UTF-8 text but the blanks and line ends, composed as
// the decoder composes them (the sample is written in NFC).
std::multiset<char32_t> Characters(const std::string& utf8) {
  std::multiset<char32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const int n = DecodeUtf8(s + i, utf8.size() - i, &c);
    EXPECT_GT(n, 0) << "the sample is UTF-8";
    if (n <= 0) return out;
    i += static_cast<std::size_t>(n);
    if (c != ' ' && c != '\n') out.insert(c);
  }
  return out;
}

class EveryCharacterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "no built fonts in " << KOPRAN2_BUILD_DIR;
    settings.font_file = kFont;
    settings.encoding = "auto";
  }
  std::string Print(const std::string& file, std::string* report = nullptr) {
    settings.text_file = settings.metadata.title = file;
    std::string printed;
    PrintSession session(MemoryDestination(printed));
    JobEvents events;
    JobSummary summary;
    EXPECT_EQ(RunPrintJob(settings, session, events, summary), PrintDone);
    if (report) *report = session.text.ReadReport();
    return printed;
  }
  TempDir dir;
  JobSettings settings;
};

TEST_F(EveryCharacterTest, EachCharacterOfTheSamplePrintsAsItselfWithInk) {
  const std::string sample = ReadFile(kSample);
  WriteFile("world.txt", sample);
  std::string report;
  const PlacingDevice placed = Placed(Print("world.txt", &report));
  EXPECT_EQ(report.find('?'), std::string::npos) << report;
  EXPECT_EQ(report.find("look-alike"), std::string::npos) << report;
  EXPECT_NE(report.find("from other faces"), std::string::npos) << report;
  std::multiset<char32_t> printed;
  for (const PlacedGlyph& g : placed.placed) {
    if (g.text == ' ') continue;
    printed.insert(g.text);
    const bool space = g.text == 0x3000 || (g.text >= 0x2000 && g.text <= 0x200A);
    EXPECT_TRUE(space || !g.bitmap->Blank()) << "no ink for U+" << std::hex << static_cast<unsigned>(g.text);
  }
  const std::multiset<char32_t> expected = Characters(sample);
  for (char32_t c : expected)
    EXPECT_EQ(printed.count(c), expected.count(c)) << "U+" << std::hex << static_cast<unsigned>(c);
  EXPECT_EQ(printed.size(), expected.size());
}

// Forty pages of the sample: each character beyond VISCII goes to the
// printer once, its font's header before it.
TEST_F(EveryCharacterTest, FortyPagesDownloadEachGlyphOnce) {
  const std::string sample = ReadFile(kSample);
  std::string text;
  for (int page = 0; page < 40; ++page) text += sample + "\f";
  WriteFile("forty.txt", text);
  settings.layout.form_feeds = true;
  const std::string stream = Print("forty.txt");
  const PlacingDevice placed = Placed(stream);
  EXPECT_EQ(placed.page, 40);
  std::set<char32_t> beyond;
  for (const PlacedGlyph& g : placed.placed)
    if (BeyondViscii(g.text)) beyond.insert(g.text);
  const ExtraDownloads d = ExtraDownloadsOf(stream);
  const std::set<std::pair<int, int>> distinct(d.glyphs.begin(), d.glyphs.end());
  EXPECT_EQ(distinct.size(), d.glyphs.size()) << "a glyph sent twice";
  EXPECT_EQ(d.glyphs.size(), beyond.size());
  for (const auto& [font, at] : d.headers) EXPECT_EQ(at.size(), 1u) << font;
  EXPECT_TRUE(d.deletes.empty());
}

// A text of VISCII's characters only sends the same bytes whether or not
// the system has faces for more.
TEST_F(EveryCharacterTest, AVisciiTextSendsTheSameBytesWithOrWithoutFaces) {
  const std::string text = ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.utf8.txt");
  WriteFile("vanban.txt", text);
  const std::string with_faces = Print("vanban.txt");
  std::string printed;
  PrintSession session(MemoryDestination(printed));
  session.beyond_viscii = false;
  JobEvents events;
  JobSummary summary;
  ASSERT_EQ(RunPrintJob(settings, session, events, summary), PrintDone);
  EXPECT_TRUE(with_faces == printed);
}

}  // namespace
}  // namespace kopran::test
