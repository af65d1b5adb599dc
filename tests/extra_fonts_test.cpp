// The pieces of the print route of characters beyond VISCII: the extra
// fonts' headers as the interpreter reads them, the line maker's commands
// and records for text that comes in pieces cut anywhere, the header line,
// the literal control 0x1F, and the printer's room for the glyphs held.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "extra_fonts_support.h"
#include "output/print_lines.h"
#include "output/runs.h"
#include "port/printer_port.h"
#include "printer/channel.h"
#include "text/translate.h"

namespace kopran::test {
namespace {

using print_lines::LineMaker;
using print_lines::PrintedLines;

static_assert(kExtraFontBase == kExtraFontFirst, "the job and the virtual printer agree on the extra fonts' IDs");

// What f sends through a channel onto an in-memory port.
std::string Through(const std::function<void(PrinterChannel&)>& f) {
  std::string sink;
  PrinterPort port(MemoryDestination(sink));
  EXPECT_TRUE(port.Open(JobMetadata{}));
  PrinterChannel channel(port);
  channel.Begin();
  f(channel);
  channel.Flush();
  EXPECT_TRUE(port.Close());
  return sink;
}

int U16(const std::array<unsigned char, kExtraHeaderSize>& h, int at) { return h[at] << 8 | h[at + 1]; }

TEST(ExtraFontHeader, HoldsTheCellPitchAndNameOfItsBlock) {
  struct Case {
    char32_t c;
    int pitch;
    int width, font_pitch;
    const char* name;
  } cases[] = {
      {0x4E2D, 100, 50, 200, "KOPRAN2 U+4E00 W"},   // wide, 12 characters an inch
      {0x03A9, 120, 25, 120, "KOPRAN2 U+0300   "},  // narrow, 10 an inch
      {0x1F600, 100, 50, 200, "KOPRAN2 U+1F600W"},  // a five-digit block: the name's 16 bytes
      {0x0416, 100, 25, 100, "KOPRAN2 U+0400   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = ExtraFontId(c.c);
    EXPECT_EQ(id, 0x4000 + 2 * static_cast<int>(c.c >> 8) + (c.width == 50 ? 1 : 0));
    const auto h = ExtraFontHeader(id, c.pitch);
    EXPECT_EQ(U16(h, 0), 64);    // the header's size
    EXPECT_EQ(h[2], 0);          // format 0
    EXPECT_EQ(h[3], 2);          // type 2: all 256 codes
    EXPECT_EQ(U16(h, 6), 42);    // the baseline of the job's own fonts
    EXPECT_EQ(U16(h, 8), c.width);
    EXPECT_EQ(U16(h, 10), 50);
    EXPECT_EQ(h[13], 0);         // fixed spacing
    EXPECT_EQ(U16(h, 16), c.font_pitch);
    EXPECT_EQ(U16(h, 38), 255);  // the last code
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[48]), 16), std::string(c.name).substr(0, 16));
    // The interpreter takes it: a font of that pitch, whose codes below
    // 0x20 print as transparent data.
    const SoftFont base;
    const std::string stream = Through([&](PrinterChannel& ch) {
      ExtraFonts fonts(ch, nullptr, base);
      fonts.Begin(c.pitch, true);
      fonts.Need(c.c);
    });
    pcl::Interpreter printer;
    printer.Feed(stream.data(), stream.size());
    EXPECT_TRUE(printer.HasFont(id));
    EXPECT_FALSE(printer.FontPermanent(id));
    const pcl::BitmapRef glyph = printer.FontChar(id, static_cast<int>(c.c & 0xFF));
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->width, c.width);
    EXPECT_EQ(glyph->height, 50);
    EXPECT_EQ(glyph->top, 42);
  }
}

// Internal text with characters beyond VISCII, the control 0x1F, tabs,
// both base fonts and marks, over several lines.
std::string MixedText() {
  std::string t;
  for (int i = 0; i < 40; ++i) {
    t += "a" + Form(0x4E00 + static_cast<char32_t>(i % 7)) + Form(0x4E01) + "\x02x" + Form(0x03A9) + Form(0x0301);
    t += "\t" + Form(0x1F) + Form(0x0416 + static_cast<char32_t>(i % 3)) + Form(0x0110 + 0x14) + "\xe0";
    t += Form(0x4E00 + static_cast<char32_t>(i)) + (i % 5 == 0 ? "\n\n" : "\n");
  }
  return t;
}

// Made in two pieces cut anywhere, the text makes the bytes and records
// that it makes whole.
TEST(ExtraLines, TextCutAnywhereMakesTheSameCommandsAsWhole) {
  LineMaker maker = LineMaker::For(LayoutSettings(), 1000, 3, true);
  maker.tab_stop = 6;
  const std::string text = MixedText();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  PrintedLines whole;
  maker.Make(in, text.size(), 0, 0, whole);
  ASSERT_EQ(whole.form.size, 0);
  for (std::size_t cut = 0; cut <= 200; ++cut) {
    PrintedLines first, second;
    maker.Make(in, cut, 0, 0, first);
    maker.Make(in + cut, text.size() - cut, first.font, first.column, second, first.form);
    const std::string got = std::string(first.out.begin(), first.out.begin() + static_cast<long>(first.size)) +
                            std::string(second.out.begin(), second.out.begin() + static_cast<long>(second.size));
    ASSERT_EQ(got, std::string(whole.out.begin(), whole.out.begin() + static_cast<long>(whole.size))) << cut;
    ASSERT_EQ(second.font, whole.font);
    ASSERT_EQ(second.column, whole.column);
    std::vector<std::pair<std::uint32_t, char32_t>> extras;
    for (const auto& e : first.extras) extras.push_back({e.line, e.c});
    for (const auto& e : second.extras) extras.push_back({static_cast<std::uint32_t>(e.line + first.lines.size()), e.c});
    std::vector<std::pair<std::uint32_t, char32_t>> want;
    for (const auto& e : whole.extras) want.push_back({e.line, e.c});
    // A character that the cut parts may be recorded twice on its line.
    extras.erase(std::unique(extras.begin(), extras.end()), extras.end());
    ASSERT_EQ(extras, want) << cut;
  }
}

TEST(ExtraLines, EachCharacterPrintsFromItsFontAndIsRecordedOnItsLine) {
  const LineMaker maker = LineMaker::For(LayoutSettings(), 1000, 0, true);
  // A wide character after a letter of the secondary font (0x81), two more of the
  // same font, a narrow one with the code 0x16, a mark; a line feed; the
  // control 0x1F; then the same wide character at the start of the line.
  const std::string text = "\x81" + Form(0x4E2D) + Form(0x4E8C) + Form(0x4E2D) + Form(0x0416) + Form(0x0301) +
                           "\n" + Form(0x1F) + "b\n" + Form(0x4E2D);
  PrintedLines r;
  maker.Make(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0, 0, r);
  const std::string wide = "\033(" + std::to_string(0x4000 + 2 * 0x4E + 1) + "X";
  const std::string cyrillic = "\033(" + std::to_string(0x4000 + 2 * 0x04) + "X";
  const std::string marks = "\033(" + std::to_string(0x4000 + 2 * 0x03) + "X";
  const std::string want = std::string("\x0e\xa1") + "\x0f" + wide + "\x2d\x8c\x2d" + cyrillic + "\033&p1X\x16" +
                           marks + "\x08\033&p1X\x01" + "\033(0X" + "\r\n" + "\x0e\x3f\x0f" + "b\r\n" + wide + "\x2d";
  EXPECT_EQ(std::string(r.out.begin(), r.out.begin() + static_cast<long>(r.size)), want);
  // Three lines: each character once where it comes again at once.
  ASSERT_EQ(r.lines.size(), 2u);
  std::vector<std::pair<std::uint32_t, char32_t>> extras;
  for (const auto& e : r.extras) extras.push_back({e.line, e.c});
  const std::vector<std::pair<std::uint32_t, char32_t>> want_extras = {
      {0, 0x4E2D}, {0, 0x4E8C}, {0, 0x4E2D}, {0, 0x0416}, {0, 0x0301}, {2, 0x4E2D}};
  EXPECT_EQ(extras, want_extras);
  // The wide character's font is still selected where the text ends: the
  // next piece goes on in it, and its columns are counted.
  EXPECT_EQ(r.font, 0x4000 + 2 * 0x4E + 1);
  EXPECT_EQ(r.column, 2);
  EXPECT_TRUE(r.tail);
}

// The literal control 0x1F prints as the VISCII byte did before the forms,
// as the runs over Translate print it; a text without the forms (a job with
// no glyph source) prints 0x1F followed by any bytes as VISCII.
TEST(ExtraLines, TheControl0x1FPrintsAsItsVisciiByte) {
  const std::string viscii = "a\x1f\xe0\xe1\xe2 \x1f\x1f\x02\x1f" "b\x1f";
  const RunTables translate(Translate);
  std::string want(2 * viscii.size() + kRunSlack, '\0');
  const PrintRunEnd run = PrintRunBytewise(translate, reinterpret_cast<const unsigned char*>(viscii.data()),
                                           viscii.size(), reinterpret_cast<unsigned char*>(want.data()), 0);
  ASSERT_EQ(run.read, viscii.size());
  want.resize(run.written);
  std::string forms;
  for (char b : viscii) forms += b == '\x1f' ? Form(0x1F) : std::string(1, b);
  struct Case {
    const char* what;
    std::string text;
    bool forms;
  } cases[] = {{"VISCII, no forms", viscii, false}, {"forms", forms, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool form_feeds : {false, true}) {
      LayoutSettings layout;
      layout.form_feeds = form_feeds;
      const LineMaker maker = LineMaker::For(layout, 1000, 0, c.forms);
      PrintedLines r;
      maker.Make(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), 0, 0, r);
      EXPECT_EQ(std::string(r.out.begin(), r.out.begin() + static_cast<long>(r.size)), want);
      EXPECT_TRUE(r.extras.empty());
      EXPECT_EQ(r.column, static_cast<int>(viscii.size()));
    }
    int font = 0;
    const std::string sent = Through([&](PrinterChannel& ch) { print_lines::SendViscii(ch, font, c.text, c.forms); });
    EXPECT_EQ(sent, want);
    EXPECT_EQ(font, run.font);
  }
}

// The header line takes the forms: each character from its font, back to
// the primary after it; its glyphs downloaded first (NeedIn).
TEST(ExtraLines, TheHeaderLinePrintsItsCharacters) {
  const PatternGlyphs glyphs;
  const std::string line = "x " + Form(0x4E2D) + Form(0x03A9) + "\x02" + Form(0x1F) + "y";
  const SoftFont base;
  const std::string stream = Through([&](PrinterChannel& ch) {
    ExtraFonts fonts(ch, &glyphs, base);
    fonts.Begin(100, true);
    fonts.NeedIn(line);
    EXPECT_EQ(fonts.held(), 2u);
    int font = 0;
    print_lines::SendViscii(ch, font, line, true);
  });
  const PlacingDevice placed = Placed(stream);
  std::u32string texts;
  for (const PlacedGlyph& g : placed.placed) {
    if (BeyondViscii(g.text)) EXPECT_TRUE(ShowsPattern(*g.bitmap, g.text));
    texts += g.text;
  }
  // The base fonts were never downloaded here: only the extra characters
  // have glyphs.
  EXPECT_EQ(texts, U"\u4E2D\u03A9");
  const std::string after = stream.substr(stream.find("\033(" + std::to_string(ExtraFontId(0x4E2D)) + "X"));
  EXPECT_NE(after.find("\x2d\033(0X"), std::string::npos);
}

// The printer's soft-font memory takes the glyphs held and a page of wide
// glyphs besides (7 bytes by 50 rows each), with the job's own fonts.
TEST(ExtraFonts, ThePrinterHoldsTheGlyphsOfTheMemoryRuleAndAPage) {
  const PatternGlyphs glyphs;
  constexpr std::size_t kPage = 100 * 66;  // more than a page of wide characters holds
  const SoftFont base;
  const std::string stream = Through([&](PrinterChannel& ch) {
    ExtraFonts fonts(ch, &glyphs, base);
    fonts.Begin(100, true);
    for (char32_t c = 0x4E00; c < 0x4E00 + kHeldGlyphs + kPage; ++c) fonts.Need(c);
    EXPECT_EQ(fonts.held(), kHeldGlyphs + kPage);
    fonts.PageStart();
    EXPECT_EQ(fonts.held(), 0u);
    EXPECT_EQ(fonts.fonts(), 0u);
  });
  pcl::Interpreter printer;
  const std::size_t end = stream.rfind("\033*c1F");
  ASSERT_NE(end, std::string::npos);
  printer.Feed(stream.data(), end);
  std::size_t held = 0;
  for (char32_t block = 0x4E; block <= (0x4E00 + kHeldGlyphs + kPage) >> 8; ++block)
    held += printer.FontCharCount(ExtraFontId(block << 8));
  EXPECT_EQ(held, kHeldGlyphs + kPage);
  EXPECT_EQ(printer.FontMemory(), (kHeldGlyphs + kPage) * 7 * 50);
  // ESC * c 1 F frees them all.
  printer.Feed(stream.data() + end, stream.size() - end);
  EXPECT_EQ(printer.FontMemory(), 0u);
}

}  // namespace
}  // namespace kopran::test
