// The text decoder on its own: encodings, composition, look-alikes,
// detection, malformed input and block boundaries.

#include <utf8proc.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "text_support.h"
#include "text/decoder.h"
#include "text/escape.h"
#include "text/reader.h"
#include "text/viscii.h"

namespace kopran::test {
namespace {

// Every form of the test page (all 134 letters) and of the verse decodes
// to the VISCII file's bytes, in one block and cut anywhere.
TEST(TextDecoder, EveryFormOfTheTextGivesTheVisciiBytes) {
  for (const char* name : {"testpage", "vanban"}) {
    const std::string viscii = Example(std::string(name) + ".txt");
    const std::string utf8 = Example(std::string(name) + ".utf8.txt");
    ASSERT_FALSE(viscii.empty());
    ASSERT_NE(utf8, Nfd(utf8));
    struct Form {
      const char* what;
      const char* encoding;
      std::string bytes;
      std::string expected;
      const char* read_as;
    };
    const Form forms[] = {
        {"VISCII", "auto", viscii, viscii, "VISCII"},
        {"UTF-8", "auto", utf8, viscii, "UTF-8"},
        {"UTF-8 NFD", "auto", Nfd(utf8), viscii, "UTF-8"},
        {"UTF-8 with a BOM", "auto", "\xEF\xBB\xBF" + utf8, viscii, "UTF-8"},
        {"UTF-8 CR LF", "auto", Crlf(utf8), Crlf(viscii), "UTF-8"},
        {"UTF-8 forced", "utf-8", Nfd(utf8), viscii, "UTF-8"},
        {"TCVN5712-1", "TCVN5712-1", Iconv(utf8, "TCVN5712-1"), viscii, "TCVN5712-1"},
        {"CP1258", "CP1258", Iconv(utf8, "CP1258"), viscii, "CP1258"},
        {"CP1258 CR LF", "CP1258", Iconv(Crlf(utf8), "CP1258"), Crlf(viscii), "CP1258"},
        {"UTF-16", "UTF-16", Iconv(Nfd(utf8), "UTF-16"), viscii, "UTF-16"},
    };
    for (const Form& f : forms) {
      for (std::size_t piece : {std::size_t{1} << 16, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
        SCOPED_TRACE(std::string(name) + ", " + f.what + ", pieces of " + std::to_string(piece));
        const Decoded d = DecodeInPieces(f.encoding, f.bytes, piece);
        EXPECT_EQ(d.text, f.expected);
        EXPECT_EQ(d.counts.read_as, f.read_as);
        EXPECT_EQ(d.counts.not_in_viscii + d.counts.malformed + d.counts.look_alikes +
                      d.counts.left_out,
                  0u);
      }
    }
  }
}

TEST(TextDecoder, PunctuationBecomesAsciiAndTheRestQuestionMarks) {
  struct Case {
    const char* utf8;
    const char* viscii;
    std::uint64_t look_alikes, left_out, not_in_viscii;
  };
  const Case cases[] = {
      {"\u201CCh\u00E0o\u201D", "\"Ch\xE0o\"", 2, 0, 0},
      {"\u2018a\u2019 \u2013 b \u2014 c\u2026", "'a' - b -- c...", 5, 0, 0},
      {"\u2022 x\u00A0y\u202Fz\u2009!", "* x y z !", 4, 0, 0},
      {"\u00ABa\u00BB \u2212 1\u00D72 \uFF21\uFF01", "\"a\" - 1x2 A!", 6, 0, 0},
      {"a\u00ADb\u200Bc\uFEFFd", "abcd", 0, 3, 0},
      {"\u2663 \u4E2D\u6587 \u00DF", "? ?? ?", 0, 0, 4},
      // No letter of VISCII composes from q and a hook above: the mark stays
      // apart.
      {"q\u0309", "q?", 0, 0, 1},
      // A mark with nothing before it; then one that composes.
      {"\u0301a\u0301", "?\xE1", 0, 0, 1},
      // Canonical order does not matter: dot below and circumflex either way.
      {"e\u0323\u0302 e\u0302\u0323", "\xAE \xAE", 0, 0, 0},
      // The C0 positions VISCII uses for capital letters are controls in UTF-8.
      {"\xC3\xA1\x02\x19", "\xE1??", 0, 0, 2},
      // Singletons that NFC maps into VISCII: the Kelvin and Angstrom signs.
      {"\u212A\u212B", "K?", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    const Decoded d = DecodeInPieces("utf-8", c.utf8);
    EXPECT_EQ(d.text, c.viscii);
    EXPECT_EQ(d.counts.look_alikes, c.look_alikes);
    EXPECT_EQ(d.counts.left_out, c.left_out);
    EXPECT_EQ(d.counts.not_in_viscii, c.not_in_viscii);
    EXPECT_EQ(d.counts.malformed, 0u);
  }
}

// Replacements longer than their characters, many in one block, and the
// text after them.
TEST(TextDecoder, LongReplacementsInALongBlock) {
  std::string in, expected;
  for (int i = 0; i < 20000; ++i) {
    in += "\u00A9\u2122";  // 5 bytes, 7 bytes out
    expected += "(c)(TM)";
  }
  in += std::string(70000, 'a') + "\u1EBF";
  expected += std::string(70000, 'a') + "\xAA";
  for (std::size_t piece : {in.size(), std::size_t{1} << 16, std::size_t{7}}) {
    SCOPED_TRACE(piece);
    const Decoded d = DecodeInPieces("utf-8", in, piece);
    EXPECT_EQ(d.text.size(), expected.size());
    EXPECT_TRUE(d.text == expected);
    EXPECT_EQ(d.counts.look_alikes, 40000u);
  }
}

// A sink with a block of the caller's: the output goes there while the
// block has room for a call's input and the slack, and for what the
// replacements grow to; once it has not, what was written moves onto the
// end of the string, and the rest follows it there. Either way the bytes
// are those decoded onto a string, in every encoding and with any room.
TEST(TextDecoder, ABlockTakesTheOutputUntilItSpills) {
  const std::string verse = Example("vanban.utf8.txt");
  std::string halves;
  for (int i = 0; i < 1000; ++i) halves += "\u00BD";  // 2 bytes, "1/2" out
  struct Case {
    const char* what;
    std::string text;
    const char* encoding;
    bool fits_with_slack;  // in a block of the text's size and kBlockSlack
  } cases[] = {
      {"UTF-8", verse, "utf-8", true},
      {"NFD", Nfd(verse), "utf-8", true},
      {"replacements longer than their characters", halves, "utf-8", false},
      {"VISCII", Example("vanban.txt"), "viscii", true},
      {"told from the text", verse, "auto", true},
      {"through iconv", Iconv(verse, "UTF-16"), "UTF-16", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded whole = DecodeInPieces(c.encoding, c.text);
    for (std::size_t room : {std::size_t{0}, std::size_t{63}, TextDecoder::kBlockSlack, std::size_t{5000}}) {
      SCOPED_TRACE(room);
      const std::string before = "before ";
      std::string spill = before;
      std::vector<unsigned char> block(c.text.size() + room);
      TextSink sink(block.data(), block.size(), spill);
      TextDecoder decoder(c.encoding);
      const auto* in = reinterpret_cast<const unsigned char*>(c.text.data());
      const std::size_t half = c.text.size() / 2;
      decoder.Decode(in, half, sink);
      decoder.Decode(in + half, c.text.size() - half, sink);
      decoder.Finish(sink);
      ASSERT_EQ(spill.compare(0, before.size(), before), 0);
      const std::size_t in_block = sink.in_block();
      if (in_block > 0) {
        EXPECT_EQ(spill, before);
        EXPECT_TRUE(std::string(reinterpret_cast<char*>(block.data()), in_block) == whole.text);
      } else {
        EXPECT_TRUE(spill.substr(before.size()) == whole.text);
      }
      if (room == TextDecoder::kBlockSlack) {
        EXPECT_EQ(in_block > 0, c.fits_with_slack);
      }
      EXPECT_EQ(decoder.counts().look_alikes, whole.counts.look_alikes);
    }
  }
  // UTF-8 into a block without room for the slack beyond the input: none
  // of it goes there.
  std::string spill;
  std::vector<unsigned char> block(verse.size() + 63);
  TextSink sink(block.data(), block.size(), spill);
  TextDecoder decoder("utf-8");
  decoder.Decode(reinterpret_cast<const unsigned char*>(verse.data()), verse.size(), sink);
  EXPECT_EQ(sink.in_block(), 0u);
  EXPECT_FALSE(spill.empty());
}

// Each maximal malformed piece is one "?", wherever the blocks are cut.
TEST(TextDecoder, MalformedUtf8BecomesQuestionMarks) {
  struct Case {
    std::string in, out;
    std::uint64_t malformed;
  };
  const Case cases[] = {
      {"a\xE1\x80x", "a?x", 1},             // cut short by an ASCII byte
      {"\xC0\xAF", "??", 2},                // overlong: two lone bytes
      {"\xED\xA0\x80", "???", 3},           // a surrogate
      {"\xF4\x90\x80\x80", "????", 4},      // above U+10FFFF
      {"\xE1\xBA", "?", 1},                 // cut by the end of the text
      {"\x80\xBF\xFE\xFF", "????", 4},      // lone continuation bytes, never-used bytes
      {"\xF0\x9F\x98", "?", 1},             // a four-byte sequence cut at the end
      {"\xC3\xA1\xE1\xBA\xA1", "\xE1\xD5", 0},  // valid, for the cut positions
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{100}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      SCOPED_TRACE(::testing::PrintToString(c.in) + " in pieces of " + std::to_string(piece));
      const Decoded d = DecodeInPieces("utf-8", c.in, piece);
      EXPECT_EQ(d.text, c.out);
      EXPECT_EQ(d.counts.malformed, c.malformed);
    }
  }
}

TEST(TextDecoder, ByteOrderMarkAloneAndInTheMiddle) {
  for (const char* encoding : {"auto", "utf-8"}) {
    SCOPED_TRACE(encoding);
    Decoded d = DecodeInPieces(encoding, "\xEF\xBB\xBF");
    EXPECT_EQ(d.text, "");
    EXPECT_EQ(d.counts.read_as, "UTF-8");
    EXPECT_EQ(DecodingReport(d.counts, "printed"), "read as UTF-8");
    // Only the first one is a mark; later ones are invisible characters.
    d = DecodeInPieces(encoding, "\xEF\xBB\xBF\xEF\xBB\xBFx");
    EXPECT_EQ(d.text, "x");
    EXPECT_EQ(d.counts.left_out, 1u);
  }
  // A BOM makes it UTF-8 even when what follows is not.
  const Decoded d = DecodeInPieces("auto", "\xEF\xBB\xBF\xE1 x");
  EXPECT_EQ(d.text, "? x");
  EXPECT_EQ(d.counts.malformed, 1u);
}

TEST(TextDecoder, DetectionLooksAtTheTextFromItsFirstHighByte) {
  const std::string ascii(1 << 20, 'a');
  // VISCII after 1 MB of ASCII.
  Decoded d = DecodeInPieces("auto", ascii + "\n" + Example("vanban.txt"));
  EXPECT_EQ(d.text, ascii + "\n" + Example("vanban.txt"));
  EXPECT_EQ(d.counts.read_as, "VISCII");
  // UTF-8 after 1 MB of ASCII, decomposed, the mark right after the ASCII.
  d = DecodeInPieces("auto", ascii + "e\u0301", 4096);
  EXPECT_EQ(d.text, ascii + "\xE9");
  EXPECT_EQ(d.counts.read_as, "UTF-8");
  // A VISCII text that is valid UTF-8 in its first 64 KB only is VISCII:
  // "\xC3\xA1" reads as "á" but VISCII's "ể" (0xAC) after an ASCII byte is
  // not UTF-8.
  std::string text = "\xC3\xA1 ";
  while (text.size() < TextDecoder::kWindow - 10) text += "abc ";
  d = DecodeInPieces("auto", text + "\xAC ");
  EXPECT_EQ(d.counts.read_as, "VISCII");
  EXPECT_EQ(d.text, text + "\xAC ");
  // ... while beyond the window the verdict stands and the byte is malformed.
  while (text.size() < TextDecoder::kWindow + 10) text += "abc ";
  d = DecodeInPieces("auto", text + "\xAC ");
  EXPECT_EQ(d.counts.read_as, "UTF-8");
  EXPECT_EQ(d.counts.malformed, 1u);
  // VISCII's capital letters below 0x80 make it VISCII.
  d = DecodeInPieces("auto", "M\x19 \xC3\xA1");
  EXPECT_EQ(d.counts.read_as, "VISCII");
  EXPECT_EQ(d.text, "M\x19 \xC3\xA1");
  // A VISCII byte at the very end that could begin a UTF-8 sequence.
  d = DecodeInPieces("auto", "Vi\xD6");
  EXPECT_EQ(d.counts.read_as, "VISCII");
  EXPECT_EQ(d.text, "Vi\xD6");
  // ASCII only: nothing to say.
  d = DecodeInPieces("auto", "plain\r\n");
  EXPECT_EQ(d.text, "plain\r\n");
  EXPECT_EQ(DecodingReport(d.counts, "printed"), "");
}

TEST(TextDecoder, ForcedVisciiKeepsTheBytes) {
  const std::string utf8 = Example("vanban.utf8.txt");
  const Decoded d = DecodeInPieces("viscii", utf8, 7);
  EXPECT_EQ(d.text, utf8);
  EXPECT_EQ(DecodingReport(d.counts, "printed"), "");
}

TEST(TextDecoder, IconvErrorsAreQuestionMarks) {
  // 0x81 has no character in CP1252; UTF-16 ends half-way through a unit.
  Decoded d = DecodeInPieces("CP1252", "a\x81\x93x\x94");
  EXPECT_EQ(d.text, "a?\"x\"");
  EXPECT_EQ(d.counts.malformed, 1u);
  EXPECT_EQ(d.counts.look_alikes, 2u);
  d = DecodeInPieces("UTF-16LE", std::string("a\0b", 3), 1);
  EXPECT_EQ(d.text, "a?");
  EXPECT_EQ(d.counts.malformed, 1u);
}

// The counts of a text decoded without a coverage.
TextCounts Counts(const char* read_as, std::uint64_t look_alikes, std::uint64_t left_out,
                  std::uint64_t not_in_viscii, std::uint64_t malformed) {
  TextCounts counts;
  counts.read_as = read_as;
  counts.look_alikes = look_alikes;
  counts.left_out = left_out;
  counts.not_in_viscii = not_in_viscii;
  counts.malformed = malformed;
  return counts;
}

TEST(TextDecoder, ReportLine) {
  struct Case {
    TextCounts counts;
    const char* verb;
    const char* line;
  };
  const Case cases[] = {
      {Counts("VISCII", 0, 0, 0, 0), "printed", ""},
      {Counts("", 0, 0, 0, 0), "printed", ""},
      {Counts("UTF-8", 0, 0, 0, 0), "printed", "read as UTF-8"},
      {Counts("UTF-8", 0, 0, 3, 0), "printed", "read as UTF-8; 3 characters not in VISCII printed as \"?\""},
      {Counts("CP1258", 1, 0, 1, 1), "written",
       "read as CP1258; 1 character not in VISCII written as \"?\"; 1 malformed sequence written "
       "as \"?\"; 1 character written as an ASCII look-alike"},
      {Counts("UTF-8", 12, 2, 0, 0), "printed",
       "read as UTF-8; 12 characters printed as ASCII look-alikes; 2 invisible characters left out"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodingReport(c.counts, c.verb), c.line);
}

// The names an encoding is given by, whatever the letters' case, and how a
// decoder of each reads: told from the text ("auto", not settled until its
// head is judged), or as the encoding named.
TEST(TextDecoder, EncodingsByName) {
  struct Case {
    const char* name;
    bool usable;
    const char* why;      // part of the reason when not usable
    const char* read_as;  // a decoder's reading before any text
    bool detects;
  } cases[] = {
      {"auto", true, "", "VISCII", true},
      {"Auto", true, "", "VISCII", true},
      {"viscii", true, "", "VISCII", false},
      {"VISCII", true, "", "VISCII", false},
      {"utf-8", true, "", "UTF-8", false},
      {"UTF8", true, "", "UTF-8", false},
      {"CP1258", true, "", "CP1258", false},
      {"NO-SUCH-CHARSET", false, "unknown encoding", "VISCII", false},
      {"", false, "no encoding named", "", false},
      // Names as iconv lists them, with their signs.
      {"ISO_8859-1:1987", true, "", "ISO_8859-1:1987", false},
      {"ISO-10646/UTF8/", true, "", "ISO-10646/UTF8/", false},
      {"NF_Z_62-010_(1973)", true, "", "NF_Z_62-010_(1973)", false},
      {"tcvn5712-1", true, "", "tcvn5712-1", false},
      // Blanks, control codes and other signs, which iconv drops (reading
      // " " as the locale's encoding), and its flags: no encoding's name,
      // and a decoder given one reads VISCII.
      {" ", false, "unknown encoding", "VISCII", false},
      {"\t", false, "unknown encoding", "VISCII", false},
      {"utf-8\n", false, "unknown encoding", "VISCII", false},
      {" utf-8", false, "unknown encoding", "VISCII", false},
      {"utf 8", false, "unknown encoding", "VISCII", false},
      {"CP1258\r", false, "unknown encoding", "VISCII", false},
      {"CP1258\x7f", false, "unknown encoding", "VISCII", false},
      {"\x1b[31mCP1258", false, "unknown encoding", "VISCII", false},
      {"CP1258!", false, "unknown encoding", "VISCII", false},
      {"CP1258,", false, "unknown encoding", "VISCII", false},
      {"\xc2\xa0" "CP1258", false, "unknown encoding", "VISCII", false},
      {"UTF-8//IGNORE", false, "unknown encoding", "VISCII", false},
      {"CP1258//TRANSLIT", false, "unknown encoding", "VISCII", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EscapeControls(c.name));
    std::string why;
    EXPECT_EQ(CheckTextEncoding(c.name, why), c.usable);
    if (!c.usable) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    if (!*c.name) continue;
    const TextDecoder decoder(c.name);
    EXPECT_EQ(decoder.counts().read_as, c.read_as);
    EXPECT_EQ(decoder.Settled(), !c.detects);
  }
  std::string why;
  EXPECT_FALSE(CheckTextEncoding(nullptr, why));
}

// The reader hands out what the decoder makes in whatever pieces it is
// asked for.
TEST(TextReader, ReadsTheDecodedTextInAnyPieces) {
  TempDir dir;
  const std::string utf8 = Nfd(Example("vanban.utf8.txt"));
  WriteFile("a.txt", std::string(100000, 'x') + utf8);
  for (std::size_t cap : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
    std::FILE* f = std::fopen("a.txt", "rb");
    ASSERT_NE(f, nullptr);
    TextReader reader;
    reader.Start(f, "auto");
    EXPECT_EQ(reader.counts().read_as, "");  // nothing read yet
    std::string got;
    unsigned char buffer[1 << 16];
    for (std::size_t n; (n = reader.Read(buffer, cap)) > 0;) {
      ASSERT_LE(n, cap);
      got.append(reinterpret_cast<char*>(buffer), n);
    }
    EXPECT_EQ(reader.Read(buffer, cap), 0u);
    EXPECT_EQ(got, std::string(100000, 'x') + Example("vanban.txt"));
    EXPECT_EQ(reader.counts().read_as, "UTF-8");
    reader.End();
    EXPECT_EQ(reader.counts().read_as, "UTF-8");
    reader.Forget();
    EXPECT_EQ(reader.counts().read_as, "");
    std::fclose(f);
  }
}


// Every VISCII character with one or two of the combining marks of
// Vietnamese after it, decomposed as a file may hold it: the letter its
// NFC composes to, and "?" for each character of the NFC that VISCII lacks.
TEST(TextDecoder, EveryLetterWithMarksComposesAsItsNfc) {
  const char32_t marks[] = {0, 0x0300, 0x0301, 0x0303, 0x0309, 0x0323, 0x0302, 0x0306, 0x031B};
  for (int b = 0; b < 256; ++b) {
    for (char32_t m1 : marks) {
      if (!m1) continue;
      for (char32_t m2 : marks) {
        std::string utf8 = "x";
        AppendUtf8(utf8, VisciiToUnicode[b]);
        AppendUtf8(utf8, m1);
        if (m2) AppendUtf8(utf8, m2);
        utf8 += "y";
        utf8proc_uint8_t* nfc = nullptr;
        const utf8proc_ssize_t n = utf8proc_map(
            reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), static_cast<utf8proc_ssize_t>(utf8.size()),
            &nfc, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
        ASSERT_GT(n, 0);
        const std::string composed(reinterpret_cast<char*>(nfc), static_cast<std::size_t>(n));
        std::free(nfc);
        std::string want;
        std::uint64_t missing = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(composed.data());
        for (std::size_t i = 0; i < composed.size();) {
          char32_t c;
          const int len = DecodeUtf8(p + i, composed.size() - i, &c);
          ASSERT_GT(len, 0);
          i += static_cast<std::size_t>(len);
          const int v = c < 0x80 && c != 0x02 && c != 0x05 && c != 0x06 && c != 0x14 && c != 0x19 &&
                                c != 0x1E
                            ? static_cast<int>(c)
                            : UnicodeToViscii(c);
          want += v < 0 ? '?' : static_cast<char>(v);
          missing += v < 0;
        }
        SCOPED_TRACE(testing::Message() << "byte " << b << " with U+" << std::hex << static_cast<unsigned>(m1) << " U+" << static_cast<unsigned>(m2));
        const Decoded d = DecodeInPieces("utf-8", utf8);
        EXPECT_EQ(d.text, want);
        EXPECT_EQ(d.counts.not_in_viscii, missing);
      }
    }
  }
}


// Random texts from a table of alphabets, each decoded in one block (where
// the short ways take the common characters, 32 bytes at a time and the
// letters of two and three bytes) and a byte at a time (every character
// the long way): the same bytes and the same counts. The alphabets mix
// what the short ways take with what ends them: other letters and marks,
// signs, characters of four bytes, malformed and cut sequences.
TEST(TextDecoder, ShortWaysGiveWhatTheLongWayGives) {
  std::vector<std::string> letters, decomposed;
  for (int b = 0; b < 256; ++b) {
    if (VisciiToUnicode[b] < 0x80) continue;
    std::string letter;
    AppendUtf8(letter, VisciiToUnicode[b]);
    letters.push_back(letter);
    decomposed.push_back(Nfd(letter));
  }
  for (const char* c : {"\u1EB2", "\u1EB4", "\u1EAA", "\u1EF6", "\u1EF8", "\u1EF4"}) letters.push_back(c);
  struct Alphabet {
    const char* name;
    std::vector<std::string> pieces;
  };
  const Alphabet alphabets[] = {
      {"ASCII", {"a", "n", "g", "T", " ", " ", ".", ",", "0", "\n", "\r\n", "\t", "~", "\x7F"}},
      {"VISCII letters", letters},
      {"decomposed letters", decomposed},
      {"marks", {"\u0300", "\u0301", "\u0303", "\u0309", "\u0323", "\u0302", "\u0306", "\u031B",
                 "\u0304", "\u0308", "\u0345", "\u035C", "\u20DD", "\u1161", "\u11A8"}},
      {"other letters", {"\u00E4", "\u00DF", "\u00C5", "\u0100", "\u0149", "\u018E", "\u01C0", "\u0250",
                         "\u03A9", "\u042F", "\u1E01", "\u1E80", "\u1EFF", "\u1F00", "\u4E2D",
                         "\uD55C"}},
      {"signs", {"\u00A0", "\u00D7", "\u00B0", "\u201C", "\u201D", "\u2026", "\u2013", "\u2014",
                 "\u20AB", "\u20AC", "\u2122", "\u00AD", "\u200B", "\uFEFF", "\uFF21",
                 "\U0001F600", "\U0010FFFF"}},
      {"malformed", {"\x80", "\xBF", "\xC3", "\xC6", "\xE1", "\xE1\xBA", "\xE1\xBB", "\xCC",
                     "\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFE",
                     "\xFF", "\xF0\x9F\x98"}},
      {"letters of VISCII below 0x20 and NUL",
       {"\x02", "\x05", "\x06", "\x14", "\x19", "\x1E", std::string(1, '\0'), "\x01", "\x1B"}},
  };
  constexpr int kAlphabets = static_cast<int>(std::size(alphabets));
  std::mt19937 random(20261224);
  for (int round = 0; round < 600; ++round) {
    // Mostly ASCII and letters, with one or two alphabets mixed in at a
    // rate that differs from text to text.
    const int other1 = static_cast<int>(random() % kAlphabets);
    const int other2 = static_cast<int>(random() % kAlphabets);
    const unsigned rate = 1 + random() % 40;
    const std::size_t size = 32 + random() % 1500;
    std::string text;
    while (text.size() < size) {
      // (The letters composed in even rounds, decomposed in odd ones.)
      const bool other = random() % 100 < rate;
      const int a = other ? (random() % 2 ? other1 : other2) : (random() % 2 ? 0 : 1 + round % 2);
      const std::vector<std::string>& pieces = alphabets[a].pieces;
      text += pieces[random() % pieces.size()];
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", with " << alphabets[other1].name
                                    << " and " << alphabets[other2].name);
    const Decoded whole = DecodeInPieces("utf-8", text);
    const Decoded bytewise = DecodeInPieces("utf-8", text, 1);
    ASSERT_EQ(whole.text, bytewise.text);
    ASSERT_EQ(whole.counts.not_in_viscii, bytewise.counts.not_in_viscii);
    ASSERT_EQ(whole.counts.malformed, bytewise.counts.malformed);
    ASSERT_EQ(whole.counts.look_alikes, bytewise.counts.look_alikes);
    ASSERT_EQ(whole.counts.left_out, bytewise.counts.left_out);
  }
}

// The reader decodes UTF-8 straight into the caller's block, and what grows
// past the block (replacements longer than their characters) follows in
// the next reads: every block size gives the decoder's whole output.
TEST(TextReader, EveryBlockSizeGivesTheWholeText) {
  const std::string verse = Example("vanban.utf8.txt");
  std::string signs;
  while (signs.size() < 150000) signs += "\u00A9\u00BD\u2026 x\u0301 \u2122";
  const std::string cases[] = {verse + verse + verse, signs, Nfd(verse) + signs + verse};
  for (const std::string& text : cases) {
    const Decoded whole = DecodeInPieces("auto", text);
    ASSERT_EQ(whole.counts.read_as, "UTF-8");
    for (std::size_t cap : {std::size_t{1} << 16, std::size_t{4096}, std::size_t{300},
                            std::size_t{129}, std::size_t{100}, std::size_t{1}}) {
      SCOPED_TRACE(cap);
      std::FILE* f = std::tmpfile();
      ASSERT_NE(f, nullptr);
      std::fwrite(text.data(), 1, text.size(), f);
      std::rewind(f);
      TextReader reader;
      ASSERT_EQ(reader.Start(f, "auto"), TextReader::Head::kText);
      std::string got;
      std::vector<unsigned char> block(cap);
      for (std::size_t n; (n = reader.Read(block.data(), cap)) > 0;) {
        ASSERT_LE(n, cap);
        got.append(reinterpret_cast<const char*>(block.data()), n);
      }
      EXPECT_TRUE(got == whole.text) << got.size() << " bytes, not " << whole.text.size();
      EXPECT_EQ(reader.counts().look_alikes, whole.counts.look_alikes);
      std::fclose(f);
    }
  }
}

TEST(TextReader, PlacesToCutUtf8) {
  struct Case {
    std::string text;
    std::size_t cut;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"a\nb", 2},
      {"a\n", 0},                           // nothing after the line feed yet
      {"a\n\xcc\x81x", 0},                  // a mark joins the line feed
      {"x\nb\n\xcc\x81", 2},                // the last good place
      {"\n\xe1\xba\xa1", 1},                // U+1EA1
      {"\n\xe1", 0},                        // its second byte not read yet
      {"\n\xe1\x80\x80", 0},                // U+1000, outside the letters
      {"\n\xc4\x90\n\xcd\x85", 1},          // U+0110; U+0345 joins
      {"\n\xef\xbb\xbf", 0},                // a byte-order mark joins nothing, but is no letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeUtf8Cut(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()), c.cut)
        << testing::PrintToString(c.text);
  }
}

// The rest of a text in parts (after a first block read as the job reads
// it), each part's UTF-8 decoded on its own: the same VISCII and the same
// counts as the whole text through one decoder, and parts that begin and
// end where lines do unless a line is longer than a part.
TEST(TextReader, PartsDecodedOnTheirOwnGiveTheWholeText) {
  const std::string verse = Example("vanban.utf8.txt");
  std::string marks_at_line_starts, no_place_to_cut;
  while (marks_at_line_starts.size() < 200000)
    marks_at_line_starts += "\u0301a\u0323 \uFEFF\xff\n\u1EA1\u2026\n\u00E0\u200B\t\r\n\xe1\xba";
  while (no_place_to_cut.size() < 1200000) no_place_to_cut += "\u0301abc \u1EA1 a\u0301\n";
  const std::string long_line(300000, 'y');
  struct Case {
    const char* what;
    std::string text;
    const char* encoding;
  } cases[] = {
      {"verse, NFD, marks at line starts", verse + Nfd(verse) + marks_at_line_starts + verse, "auto"},
      {"no place to cut for 1.2 MB, then verse", verse + no_place_to_cut + verse + verse, "utf-8"},
      {"a line longer than a part", verse + long_line + "\n" + verse + long_line, "utf-8"},
      {"VISCII", Example("vanban.txt") + long_line + Example("vanban.txt"), "auto"},
      {"UTF-8 told after 200 KB of ASCII", std::string(200000, 'x') + "\n" + verse + verse, "auto"},
      {"VISCII told after 200 KB of ASCII", std::string(200000, 'x') + "\n" + Example("vanban.txt"), "auto"},
      {"UTF-16 through iconv", Iconv(verse + verse, "UTF-16"), "UTF-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded whole = DecodeInPieces(c.encoding, c.text);
    for (std::size_t size : {std::size_t{700}, std::size_t{1} << 17}) {
      SCOPED_TRACE(size);
      std::FILE* f = std::tmpfile();
      ASSERT_NE(f, nullptr);
      std::fwrite(c.text.data(), 1, c.text.size(), f);
      std::rewind(f);
      TextReader reader;
      ASSERT_EQ(reader.Start(f, c.encoding), TextReader::Head::kText);
      unsigned char block[1000];
      const std::size_t first = reader.Read(block, sizeof block);
      ASSERT_GT(first, 0u);
      std::string got(reinterpret_cast<char*>(block), first);
      reader.BeginParts(block + 10, first - 10);
      got.resize(10);
      TextPart part;
      TextCounts counts;
      bool line_end = true;
      while (reader.ReadPart(part, size)) {
        ASSERT_EQ(part.line_start, line_end);
        TextCounts part_counts;
        if (!part.utf8.empty()) {
          TextDecoder decoder("utf-8", TextDecoder::Begin::kPart);
          TextSink sink(part.text);
          decoder.Decode(reinterpret_cast<const unsigned char*>(part.utf8.data()), part.utf8.size(), sink);
          decoder.Finish(sink);
          part_counts = decoder.counts();
        }
        AddCounts(counts, part_counts);
        ASSERT_FALSE(part.text.empty());
        line_end = part.line_end;
        if (!reader.Ended()) {
          ASSERT_EQ(part.line_end, part.text.back() == '\n');
        }
        got += part.text;
      }
      EXPECT_TRUE(reader.Ended());
      reader.AddCounts(counts);
      EXPECT_EQ(got.size(), whole.text.size());
      EXPECT_TRUE(got == whole.text);
      const TextCounts read = reader.counts();
      EXPECT_EQ(read.look_alikes, whole.counts.look_alikes);
      EXPECT_EQ(read.left_out, whole.counts.left_out);
      EXPECT_EQ(read.not_in_viscii, whole.counts.not_in_viscii);
      EXPECT_EQ(read.malformed, whole.counts.malformed);
      std::fclose(f);
    }
  }
}

}  // namespace
}  // namespace kopran::test
