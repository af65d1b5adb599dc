// Print jobs of texts with characters beyond VISCII, handed a glyph source:
// what reaches the printer (each glyph downloaded once, its font's header
// first, before the first line that prints it, whether the lines were made
// by the job or ahead of it), where the characters land, the memory rule,
// and the PDF and PNG pages of the virtual printer.
#include <gtest/gtest.h>
#include <cairo.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "download_expectation.h"
#include "extra_fonts_support.h"
#include "harness.h"
#include "shell_support.h"
#include "text/translate.h"
#include "text/viscii.h"
#include "vprinter/devices.h"

namespace kopran::test {
namespace {

// c as UTF-8, as the text files hold it.
std::string Utf8Of(char32_t c) {
  std::string s;
  AppendUtf8(s, c);
  return s;
}

// Characters of several blocks and both widths: Greek, Cyrillic, CJK,
// Hangul, symbols and an emoji beyond the first plane.
std::vector<char32_t> Repertoire(std::size_t n) {
  std::vector<char32_t> out;
  const char32_t starts[] = {0x0391, 0x0410, 0x4E00, 0xAC00, 0x2200, 0x1F600, 0x0531, 0x3041};
  for (std::size_t i = 0; out.size() < n; ++i)
    for (char32_t s : starts)
      if (out.size() < n) out.push_back(s + static_cast<char32_t>(i));
  return out;
}

class ExtraPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("Courier.kpf", FontPattern());
    settings.font_file = "Courier.kpf";
    settings.text_file = settings.metadata.title = "text.txt";
    settings.encoding = "utf-8";
  }
  // Text lines of plain letters and the characters of `chars`, `per_line`
  // of them a line, from the character after the one the line before ended
  // with; the characters in the order printed.
  std::string Lines(const std::vector<char32_t>& chars, std::size_t lines, std::size_t per_line,
                    std::vector<char32_t>* order = nullptr) {
    std::string text;
    std::size_t k = 0;
    for (std::size_t i = 0; i < lines; ++i) {
      text += "L" + std::to_string(i) + " ";
      for (std::size_t j = 0; j < per_line; ++j, ++k) {
        const char32_t c = chars[k % chars.size()];
        text += Utf8Of(c);
        if (order) order->push_back(c);
        if (j % 4 == 3) text += " ";
      }
      text += "\n";
    }
    return text;
  }
  // The extra characters placed, in order; each shows its own pattern.
  static std::vector<char32_t> PlacedExtras(const PlacingDevice& d) {
    std::vector<char32_t> out;
    for (const PlacedGlyph& g : d.placed) {
      if (!BeyondViscii(g.text)) continue;
      EXPECT_TRUE(ShowsPattern(*g.bitmap, g.text)) << std::hex << static_cast<unsigned>(g.text);
      out.push_back(g.text);
    }
    return out;
  }
  // Every glyph of the extra fonts once, each after a header of its font
  // with no ESC * c 1 F between them.
  static void HeadersBeforeGlyphs(const ExtraDownloads& d) {
    for (std::size_t i = 0; i < d.glyphs.size(); ++i) {
      const auto& heads = d.headers.at(d.glyphs[i].first);
      const auto head = std::lower_bound(heads.begin(), heads.end(), d.glyph_at[i]);
      ASSERT_NE(head, heads.begin()) << "a glyph before its font's header";
      const std::size_t h = *(head - 1);
      for (std::size_t del : d.deletes) EXPECT_FALSE(del > h && del < d.glyph_at[i]) << "a glyph after its font went";
    }
  }
  TempDir dir;
  JobSettings settings;
  PatternGlyphs glyphs;
};

TEST_F(ExtraPrintTest, EachGlyphIsDownloadedOnceAcrossFortyPages) {
  const std::vector<char32_t> chars = Repertoire(400);
  std::vector<char32_t> order;
  WriteFile("text.txt", Lines(chars, 40 * 55 + 10, 13, &order));
  const std::string stream = PrintWith(settings, &glyphs);
  const PlacingDevice placed = Placed(stream);
  EXPECT_EQ(placed.page, 41);
  EXPECT_EQ(PlacedExtras(placed), order);
  const ExtraDownloads d = ExtraDownloadsOf(stream);
  std::set<std::pair<int, int>> distinct(d.glyphs.begin(), d.glyphs.end());
  EXPECT_EQ(d.glyphs.size(), chars.size());
  EXPECT_EQ(distinct.size(), chars.size());
  EXPECT_EQ(glyphs.draws, static_cast<int>(chars.size()));
  for (const auto& [font, at] : d.headers) EXPECT_EQ(at.size(), 1u) << font;
  EXPECT_TRUE(d.deletes.empty());
  HeadersBeforeGlyphs(d);
  // The first job after a reset of the printer: nothing to delete first.
  EXPECT_EQ(stream.find("\033*c1F"), std::string::npos);
}

// Lines made ahead on worker threads, in parts cut inside lines (one line
// longer than a part, cut at a byte of a character's form), print as the
// job prints them a block at a time, each glyph there before it is used.
TEST_F(ExtraPrintTest, LinesMadeAheadPrintAsTheJobsOwn) {
  const std::vector<char32_t> chars = Repertoire(600);
  std::vector<char32_t> before, in_long, after;
  std::string text = Lines(chars, 3000, 9, &before);
  text += "x";  // the long line begins one byte on: its forms straddle the parts' cuts
  for (int i = 0; i < 200 * 1024 / 4; ++i) {
    in_long.push_back(chars[static_cast<std::size_t>(i * 7) % chars.size()]);
    text += Utf8Of(in_long.back());
  }
  text += "\n" + Lines(chars, 9000, 11, &after);
  WriteFile("text.txt", text);
  const std::string alone = PrintWith(settings, &glyphs, 0);
  for (int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const std::string ahead = PrintWith(settings, &glyphs, workers);
    EXPECT_EQ(ahead.size(), alone.size());
    EXPECT_TRUE(ahead == alone) << "the bytes differ";
  }
  const PlacingDevice placed = Placed(alone);
  const std::vector<char32_t> extras = PlacedExtras(placed);
  // Every character placed in order, the long line's as far as the page's
  // edge.
  ASSERT_GT(extras.size(), before.size() + after.size());
  const std::size_t edge = extras.size() - before.size() - after.size();
  EXPECT_LT(edge, 60u);
  std::vector<char32_t> want = before;
  want.insert(want.end(), in_long.begin(), in_long.begin() + static_cast<long>(edge));
  want.insert(want.end(), after.begin(), after.end());
  EXPECT_EQ(extras, want);
  const ExtraDownloads d = ExtraDownloadsOf(alone);
  EXPECT_EQ(d.glyphs.size(), chars.size());
  HeadersBeforeGlyphs(d);
}

// Where characters land: a wide one takes two columns, a narrow one one,
// a mark none (it sits on the character before); at both pitches.
TEST_F(ExtraPrintTest, ColumnsOfWideNarrowAndMarks) {
  WriteFile("text.txt", "A" + Utf8Of(0x4E2D) + "B" + Utf8Of(0x0416) + "C\n" + "D" + Utf8Of(0x20D7) + "E" + Utf8Of(0x03A9) +
                            Utf8Of(0x0308) + "F\n");
  for (int pitch : {0, 1}) {
    settings.pitch = pitch;
    const int p = PitchWidthOf(settings) / 4;  // dots a column
    SCOPED_TRACE(p);
    const PlacingDevice placed = Placed(PrintWith(settings, &glyphs));
    std::map<char32_t, int> x;
    for (const PlacedGlyph& g : placed.placed) x[g.text] = g.x;
    const int a = x.at(U'A');
    EXPECT_EQ(x.at(0x4E2D), a + p);
    EXPECT_EQ(x.at(U'B'), a + 3 * p);
    EXPECT_EQ(x.at(0x0416), a + 4 * p);
    EXPECT_EQ(x.at(U'C'), a + 5 * p);
    EXPECT_EQ(x.at(U'D'), a);
    EXPECT_EQ(x.at(0x20D7), a);  // on the D
    EXPECT_EQ(x.at(U'E'), a + p);
    EXPECT_EQ(x.at(0x03A9), a + 2 * p);
    EXPECT_EQ(x.at(0x0308), a + 2 * p);  // on the omega (no letter joins the two)
    EXPECT_EQ(x.at(U'F'), a + 3 * p);
  }
}

// 5,000 characters, each twice: past 2,000 glyphs held, a page's start
// deletes them all, the printer's memory stays within the glyphs held and
// a page's, and every character still prints with its own glyph.
TEST_F(ExtraPrintTest, TheMemoryRuleKeepsThePrinterBounded) {
  std::vector<char32_t> chars;
  for (char32_t c = 0x4E00; c < 0x4E00 + 5000; ++c) chars.push_back(c);
  std::vector<char32_t> order;
  WriteFile("text.txt", Lines(chars, 2 * 5000 / 25, 25, &order));
  const std::string stream = PrintWith(settings, &glyphs);
  const PlacingDevice placed = Placed(stream);
  EXPECT_EQ(PlacedExtras(placed), order);
  const ExtraDownloads d = ExtraDownloadsOf(stream);
  ASSERT_FALSE(d.deletes.empty());
  for (std::size_t at : d.deletes) EXPECT_EQ(stream[at - 1], '\f') << "deleted at a page's start";
  HeadersBeforeGlyphs(d);
  EXPECT_GT(d.glyphs.size(), chars.size());  // sent again after they went
  // The glyphs of each page, and the memory at its end: the job's own fonts
  // (256 glyphs of 200 bytes), the glyphs held at its start and its own;
  // without the rule, all of them by the last page.
  std::map<int, std::set<char32_t>> of_page;
  for (const PlacedGlyph& g : placed.placed)
    if (BeyondViscii(g.text)) of_page[g.page].insert(g.text);
  ASSERT_EQ(placed.memory.size(), static_cast<std::size_t>(placed.page));
  std::size_t most = 0;
  for (int page = 1; page <= placed.page; ++page) {
    const std::size_t bound = 256 * 200 + (kHeldGlyphs + of_page[page].size()) * 7 * 50;
    EXPECT_LE(placed.memory[static_cast<std::size_t>(page - 1)], bound) << page;
    most = std::max(most, placed.memory[static_cast<std::size_t>(page - 1)]);
  }
  EXPECT_LT(most, 256 * 200 + chars.size() * 7 * 50);
}

// A character that the source cannot draw after all prints the job's "?"
// in its place; the others of its line print as themselves.
TEST_F(ExtraPrintTest, ACharacterThatCannotBeDrawnPrintsTheFontsQuestionMark) {
  glyphs.undrawable = {0x0416};
  WriteFile("text.txt", Utf8Of(0x0415) + Utf8Of(0x0416) + Utf8Of(0x4E2D) + "?\n");
  const PlacingDevice placed = Placed(PrintWith(settings, &glyphs));
  std::map<char32_t, pcl::BitmapRef> of;
  for (const PlacedGlyph& g : placed.placed) of[g.text] = g.bitmap;
  ASSERT_EQ(of.count(0x0415) + of.count(0x0416) + of.count(0x4E2D) + of.count(U'?'), 4u);
  EXPECT_TRUE(ShowsPattern(*of[0x0415], 0x0415));
  EXPECT_TRUE(ShowsPattern(*of[0x4E2D], 0x4E2D));
  const pcl::Bitmap& question = *of[0x0416];
  const pcl::Bitmap& base = *of[U'?'];  // the font's own "?"
  EXPECT_EQ(question.width, 25);
  EXPECT_FALSE(question.Blank());
  EXPECT_EQ(question.rows, base.rows);
}

cairo_surface_t* Png(const std::string& path) { return cairo_image_surface_create_from_png(path.c_str()); }
bool Ink(cairo_surface_t* s, int x, int y) {
  const unsigned char* d = cairo_image_surface_get_data(s);
  const auto* row = reinterpret_cast<const std::uint32_t*>(d + static_cast<std::size_t>(y) * cairo_image_surface_get_stride(s));
  return (row[x] & 0xFF) < 128;
}

// Through the virtual printer: pdftotext gives the characters back, and
// the PNG page shows a wide glyph's dots across both its cells.
TEST_F(ExtraPrintTest, ThePdfGivesTheCharactersBackAndThePngShowsWideGlyphs) {
  const std::u32string lines[] = {U"Greek \u03A9\u03BC\u03AD\u03B3\u03B1", U"\u4E2D\u6587 \u65E5\u672C\u8A9E",
                                  U"Cyrillic \u0416\u0418\u0412", U"\U0001F600 ok"};
  std::string text;
  for (const std::u32string& line : lines) {
    for (char32_t c : line) text += c < 0x80 ? std::string(1, static_cast<char>(c)) : Utf8Of(c);
    text += "\n";
  }
  WriteFile("text.txt", text);
  const std::string stream = PrintWith(settings, &glyphs);
  pcl::Interpreter printer(&VPrinterCharText);
  PlacingDevice placed;
  {
    pcl::PdfDevice pdf(dir.path() + "/out.pdf");
    pcl::PngDevice png(dir.path());
    pcl::TeeDevice tee({&pdf, &png, &placed});
    printer.SetDevice(&tee);
    printer.Feed(stream.data(), stream.size());
    printer.EjectPartialPage();
    printer.SetDevice(nullptr);
    ASSERT_TRUE(pdf.Finish());
    ASSERT_TRUE(png.Ok());
  }
  const std::string got = Shell("pdftotext -layout '" + dir.path() + "/out.pdf' -");
  for (const char* want : {"Greek \u03A9\u03BC\u03AD\u03B3\u03B1", "\u4E2D\u6587 \u65E5\u672C\u8A9E",
                           "Cyrillic \u0416\u0418\u0412", "\U0001F600 ok"})
    EXPECT_NE(got.find(want), std::string::npos) << want << " in\n" << got;
  cairo_surface_t* page = Png(pcl::PngDevice::PageFile(dir.path(), 1));
  ASSERT_EQ(cairo_surface_status(page), CAIRO_STATUS_SUCCESS);
  int checked = 0;
  for (const PlacedGlyph& g : placed.placed) {
    if (g.text != 0x4E2D) continue;
    const pcl::Bitmap& b = *g.bitmap;
    ASSERT_EQ(b.width, 50);
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x, ++checked)
        ASSERT_EQ(Ink(page, g.x + b.left + x, g.y - b.top + y), b.Dot(x, y)) << x << "," << y;
  }
  EXPECT_EQ(checked, 50 * 50);
  cairo_surface_destroy(page);
}

// A VISCII text that holds the control 0x1F, and the control in UTF-8, print
// with a glyph source the bytes that the VISCII text prints without one:
// the decoder carries the control in the four-byte form, and it prints as
// its VISCII byte.
TEST_F(ExtraPrintTest, TheControl0x1FPrintsAsBefore) {
  const std::string viscii = "a\x1f" "b \x1f\x1f\xe0\xe1\xe2\n\x1f\n\t\x1f\x81\n";
  WriteFile("text.txt", viscii);
  settings.encoding = "viscii";
  const std::string before = PrintWith(settings, nullptr);
  EXPECT_TRUE(PrintWith(settings, &glyphs) == before);
  std::string utf8;
  for (char b : viscii) AppendUtf8(utf8, VisciiToUnicode[static_cast<unsigned char>(b)]);
  WriteFile("text.txt", utf8);
  settings.encoding = "utf-8";
  EXPECT_TRUE(PrintWith(settings, &glyphs) == before);
  EXPECT_EQ(glyphs.draws, 0);
  EXPECT_NE(before.find("a\x0e\x3f\x0f" "b"), std::string::npos);
}

}  // namespace
}  // namespace kopran::test
