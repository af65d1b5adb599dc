// The decoder for a printer that draws characters beyond VISCII: with a
// coverage, what a face has travels in the four-byte form, in every
// encoding, across blocks and parts; the counts and the report tell what
// came from where and name what printed as "?".

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "output/ahead.h"
#include "text/decoder.h"
#include "text/extended.h"
#include "text/reader.h"
#include "text/viscii.h"
#include "text_support.h"

namespace kopran::test {
namespace {

// The faces of a made-up system: the job's face has the CJK ideographs and
// the combining marks; other faces the Greek letters, Latin-1, the em dash,
// the emoji and the Arabic letters (which print as "?" all the same: they
// need shaping).
class FakeCoverage : public CharCoverage {
 public:
  Coverage Covers(char32_t c) const override {
    ++asked;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x0300 && c <= 0x036F)) return Coverage::kOwnFace;
    if ((c >= 0x0370 && c <= 0x03FF) || (c >= 0x00A0 && c <= 0x00FF) || c == 0x2014 ||
        (c >= 0x1F600 && c <= 0x1F64F) || (c >= 0x0600 && c <= 0x06FF))
      return Coverage::kOtherFace;
    return Coverage::kNone;
  }
  mutable std::atomic<int> asked{0};
};
const FakeCoverage kFaces;

// The four bytes of c.
std::string F(char32_t c) {
  unsigned char form[kExtendedSize];
  PutExtended(c, form);
  return std::string(reinterpret_cast<char*>(form), kExtendedSize);
}

std::string U8(char32_t c) {
  std::string s;
  AppendUtf8(s, c);
  return s;
}

// Through a decoder for this system's faces (or the coverage given).
Decoded Decode(const std::string& encoding, const std::string& input, std::size_t piece,
               const CharCoverage* coverage = &kFaces,
               TextDecoder::Begin begin = TextDecoder::Begin::kText) {
  return DecodeInPieces(encoding, input, piece, coverage, begin);
}

// Decoded into a caller's block of the input's size and the slack, as the
// reader decodes UTF-8: what spills follows what the block took.
std::string DecodeIntoBlock(const std::string& encoding, const std::string& input) {
  TextDecoder decoder(encoding, TextDecoder::Begin::kText, &kFaces);
  std::vector<unsigned char> block(input.size() + TextDecoder::kBlockSlack);
  std::string spill;
  TextSink sink(block.data(), block.size(), spill);
  decoder.Decode(reinterpret_cast<const unsigned char*>(input.data()), input.size(), sink);
  std::string out(reinterpret_cast<char*>(block.data()), sink.in_block());
  out += spill;
  std::string rest;
  TextSink end(rest);
  decoder.Finish(end);
  return out + rest;
}

// Each character in the output as the face that has it gives it, in every
// encoding that can write it and cut into blocks anywhere.
TEST(DecoderForms, CharactersOfTheFacesAsForms) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string expected;
    std::uint64_t own, other;
  };
  const Case cases[] = {
      {"ideographs", "\xe6\xbc\xa2\xe5\xad\x97" "ab", F(0x6F22) + F(0x5B57) + "ab", 2, 0},
      {"Greek among Vietnamese", "Vi\xe1\xbb\x87t \xce\xb1\xce\xb2", "Vi\xAEt " + F(0x3B1) + F(0x3B2), 0, 2},
      {"an emoji, four bytes", "x" + U8(0x1F600) + "y", "x" + F(0x1F600) + "y", 0, 1},
      {"a drawn dash before its look-alike", "a" + U8(0x2014) + "b", "a" + F(0x2014) + "b", 0, 1},
      {"a mark that composes with nothing", "q" + U8(0x309) + "!", "q" + F(0x309) + "!", 1, 0},
      {"a mark on a letter beyond VISCII", U8(0x3B1) + U8(0x301), F(0x3AC), 0, 1},
      {"marks that compose stay VISCII", "e" + U8(0x323) + U8(0x302), "\xAE", 0, 0},
      {"US of the text", "a\x1f" "b", "a" + F(0x1F) + "b", 0, 0},
      {"US inside long runs", std::string(40, 'a') + "\x1f" + std::string(40, 'b') + "Vi\xe1\xbb\x87t\x1fNam" + std::string(40, 'c'),
       std::string(40, 'a') + F(0x1F) + std::string(40, 'b') + "Vi\xAEt" + F(0x1F) + "Nam" + std::string(40, 'c'), 0, 0},
      {"US before a mark", "\x1f" + U8(0x301), F(0x1F) + F(0x301), 1, 0},
      {"Latin-1", "\xc3\x86\xc3\x9f", F(0xC6) + F(0xDF), 0, 2},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      for (const std::string& form : {c.utf8, Nfd(c.utf8)}) {
        const Decoded d = Decode("utf-8", form, piece);
        EXPECT_EQ(d.text, c.expected);
        EXPECT_EQ(d.counts.own_face, c.own);
        EXPECT_EQ(d.counts.other_faces, c.other);
        EXPECT_EQ(d.counts.not_in_viscii + d.counts.malformed + d.counts.look_alikes, 0u);
        EXPECT_EQ(Decode("auto", form, piece).text, c.expected);
      }
      EXPECT_EQ(Decode("UTF-16", Iconv(c.utf8, "UTF-16"), piece).text, c.expected);
    }
    EXPECT_EQ(DecodeIntoBlock("utf-8", c.utf8), c.expected) << c.what;
  }
}

// The same through iconv, from what each 8-bit encoding can write, and
// VISCII's own US byte.
TEST(DecoderForms, FormsThroughIconvAndFromVisciiBytes) {
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"CP1258", Iconv("\xc3\x86 \xc3\xb6\x1f" "b\n", "CP1258"), F(0xC6) + " " + F(0xF6) + F(0x1F) + "b\n"},
      {"CP1258", Iconv("qu\xe1\xbb\x91" "c \xc3\xa6", "CP1258"), "qu\xAF" "c " + F(0xE6)},
      {"TCVN5712-1", Iconv("x" + U8(0x309) + "\x1f", "TCVN5712-1"), "x" + F(0x309) + F(0x1F)},
      {"viscii", "a\x1f" "b\x1f\x1f", "a" + F(0x1F) + "b" + F(0x1F) + F(0x1F)},
      {"viscii", "no US \xe0 here", "no US \xe0 here"},
      {"auto", Example("vanban.txt") + "\x1f", Example("vanban.txt") + F(0x1F)},
      {"auto", "\x1f", F(0x1F)},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{1}, std::size_t{2}}) {
      SCOPED_TRACE(std::string(c.encoding) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(Decode(c.encoding, c.bytes, piece).text, c.expected);
      // Without a coverage the text stays VISCII: no form at all.
      EXPECT_EQ(Decode(c.encoding, c.bytes, piece, nullptr).text.find("\x1f\x80"), std::string::npos);
    }
    EXPECT_EQ(DecodeIntoBlock(c.encoding, c.bytes), c.expected) << c.encoding;
  }
}

// What has no face, what takes no column and what needs shaping.
TEST(DecoderForms, LeftOutShapedAndQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string expected;
    std::uint64_t left_out, shaped, question, look_alikes;
  };
  const Case cases[] = {
      // Zero widths, variation selectors, a byte-order mark inside, a soft
      // hyphen: nothing, and no column.
      {"a" + U8(0x200D) + "b" + U8(0xFE0F) + U8(0xFEFF) + U8(0x200B) + U8(0xAD) + "c", "abc", 5, 0, 0, 0},
      {U8(0x1F600) + U8(0x200D) + U8(0x1F601), F(0x1F600) + F(0x1F601), 1, 0, 0, 0},
      // Arabic and Hebrew, Thai and Devanagari: "?" each, though a face has
      // the Arabic letters.
      {U8(0x628) + U8(0x627) + " " + U8(0x5D0), "?? ?", 0, 3, 0, 0},
      {U8(0xE01) + U8(0x915), "??", 0, 2, 0, 0},
      // No face: a look-alike where there is one, else "?".
      {U8(0x2026) + U8(0x2192), "...->", 0, 0, 0, 2},
      {U8(0x2663) + U8(0xFDFD) + "\x02", "???", 0, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{1}}) {
      const Decoded d = Decode("utf-8", c.utf8, piece);
      EXPECT_EQ(d.text, c.expected);
      EXPECT_EQ(d.counts.left_out, c.left_out);
      EXPECT_EQ(d.counts.shaped, c.shaped);
      EXPECT_EQ(d.counts.not_in_viscii, c.question);
      EXPECT_EQ(d.counts.look_alikes, c.look_alikes);
    }
  }
}

// The report of a text decoded with a coverage, from its counts as the
// decoder made them.
TEST(DecoderForms, ReportWords) {
  struct Case {
    std::string utf8;
    const char* verb;
    std::string line;
  };
  const std::string seven_questions = U8(0x2663) + U8(0xFDFD) + "\x02" + U8(0x2663) + U8(0x10FFFD) +
                                      U8(0x2460) + U8(0x85) + U8(0x2461) + U8(0x2462);
  const Case cases[] = {
      {"Vi\xe1\xbb\x87t", "printed", "read as UTF-8"},
      {"\xe6\xbc\xa2", "printed", "read as UTF-8"},
      {"\xce\xb1\xce\xb2 \xce\xb3", "printed", "read as UTF-8; 3 characters from other faces"},
      {"\xce\xb1", "printed", "read as UTF-8; 1 character from another face"},
      {U8(0xFDFD) + "a" + U8(0xFDFD), "printed",
       "read as UTF-8; 2 characters printed as \"?\": \xef\xb7\xbd (U+FDFD)"},
      {seven_questions, "written",
       "read as UTF-8; 9 characters written as \"?\": \xe2\x99\xa3 (U+2663), \xef\xb7\xbd (U+FDFD), "
       "\\x02 (U+0002), \xf4\x8f\xbf\xbd (U+10FFFD), \xe2\x91\xa0 (U+2460) and 3 more"},
      {U8(0x628) + U8(0x628) + U8(0xE01), "printed",
       "read as UTF-8; 3 characters of scripts that need shaping (Arabic, Thai) printed as \"?\""},
      {U8(0x628), "printed",
       "read as UTF-8; 1 character of a script that needs shaping (Arabic) printed as \"?\""},
      {"\xce\xb1" + U8(0x2663) + U8(0x5D0) + "\xff" + U8(0x2026) + U8(0x200B), "printed",
       "read as UTF-8; 1 character from another face; 1 character printed as \"?\": \xe2\x99\xa3 (U+2663); "
       "1 character of a script that needs shaping (Hebrew) printed as \"?\"; 1 malformed sequence "
       "printed as \"?\"; 1 character printed as an ASCII look-alike; 1 invisible character left out"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodingReport(Decode("utf-8", c.utf8, 1 << 16).counts, c.verb), c.line);
    EXPECT_EQ(DecodingReport(Decode("utf-8", c.utf8, 1).counts, c.verb), c.line);
  }
  // The control that begins the forms is no character of another face,
  // and a VISCII text with it reports nothing.
  EXPECT_EQ(DecodingReport(Decode("viscii", "a\x1f", 1).counts, "printed"), "");
  EXPECT_EQ(DecodingReport(Decode("auto", "a\x1f\n", 1).counts, "printed"), "");
}

// A text of lines with every kind of character, cut into parts at each
// place where decoding may start afresh, each part decoded on its own:
// together the whole text's output, counts and named "?".
TEST(DecoderForms, PartsGiveTheWholeText) {
  const std::string kinds[] = {"a",          "\xe6\xbc\xa2", U8(0x3B1) + U8(0x301), "q" + U8(0x309),
                               U8(0xFDFD),   U8(0x2663),     U8(0x2460 + 7),         U8(0x628),
                               U8(0x200D),   "\x1f",         "\xff",                 U8(0x2026),
                               "\xc3\xa0",   U8(0x2461),     U8(0x2462),             U8(0x2463),
                               U8(0x2464),   U8(0x2465),     " ",                    "\n"};
  std::string text;
  unsigned seed = 7;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += kinds[(seed >> 16) % std::size(kinds)];
  }
  const Decoded whole = Decode("utf-8", text, 1 << 16);
  ASSERT_GT(whole.counts.questions.Others(), 0u);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t step : {std::size_t{50}, std::size_t{400}, std::size_t{2000}}) {
    SCOPED_TRACE("parts of about " + std::to_string(step));
    std::string out;
    TextSink sink(out);
    TextDecoder head("utf-8", TextDecoder::Begin::kText, &kFaces);
    std::size_t from = 0;
    int parts = 0;
    while (from < text.size()) {
      std::size_t to = from + step;
      while (to < text.size() && SafeUtf8Cut(in + from, to - from) == 0) to += step;
      to = to < text.size() ? from + SafeUtf8Cut(in + from, to - from) : text.size();
      if (parts++ == 0) {
        head.Decode(in, to, sink);
        head.Finish(sink);
      } else {
        TextDecoder part("utf-8", TextDecoder::Begin::kPart, &kFaces);
        part.Decode(in + from, to - from, sink);
        part.Finish(sink);
        head.AddCounts(part.counts());
      }
      from = to;
    }
    EXPECT_GT(parts, 2);
    EXPECT_EQ(out, whole.text);
    EXPECT_EQ(DecodingReport(head.counts(), "printed"), DecodingReport(whole.counts, "printed"));
    EXPECT_EQ(head.counts().own_face, whole.counts.own_face);
    EXPECT_EQ(head.counts().questions.named(), whole.counts.questions.named());
    EXPECT_EQ(head.counts().questions.Others(), whole.counts.questions.Others());
  }
}

// The named "?" of parts merged in the text's order: the first five
// distinct of the whole, the rest counted once each.
TEST(DecoderForms, QuestionMarksMerge) {
  struct Case {
    std::u32string first, second, named;
    std::size_t others;
  };
  const Case cases[] = {
      {U"abc", U"cde", U"abcde", 0},
      {U"abcdef", U"ag", U"abcde", 2},
      {U"ab", U"cdefgh", U"abcde", 3},
      {U"abcde", U"edcba", U"abcde", 0},
      {U"", U"abcdefg", U"abcde", 2},
      {U"abcdefgh", U"hgfxyz", U"abcde", 6},
      // The later part's others hold one that the merged ones name.
      {U"a", U"bcdefa", U"abcde", 1},
  };
  for (const Case& c : cases) {
    QuestionMarks first, second, whole;
    for (char32_t ch : c.first) first.Add(ch), whole.Add(ch);
    for (char32_t ch : c.second) second.Add(ch), whole.Add(ch);
    first.Merge(second);
    EXPECT_EQ(std::u32string(first.named().begin(), first.named().end()), c.named);
    EXPECT_EQ(first.Others(), c.others);
    EXPECT_EQ(first.named(), whole.named());
    EXPECT_EQ(first.Others(), whole.Others());
  }
}

// The reader hands the coverage on: VISCII read as it is (into the
// caller's block, and in parts) and UTF-8 parts decoded ahead get their
// forms.
TEST(DecoderForms, ReaderAndPartsCarryTheForms) {
  const std::string verse = Example("vanban.txt");
  ASSERT_FALSE(verse.empty());
  TempDir dir;
  std::string viscii, viscii_forms;
  for (int i = 0; i < 50; ++i) {
    const std::string line = verse + (i % 5 == 0 ? "\x1f" : "") + "\n";
    viscii += line;
    for (char c : line) viscii_forms += c == '\x1f' ? F(0x1F) : std::string(1, c);
  }
  WriteFile("v.txt", viscii);
  std::string utf8;
  for (int i = 0; i < 3000; ++i) utf8 += "\xe6\xbc\xa2 \xce\xb1 " + std::to_string(i) + "\n";
  WriteFile("u.txt", utf8);
  const std::string utf8_forms = Decode("utf-8", utf8, 1 << 16).text;
  ASSERT_NE(utf8_forms.find(F(0x6F22)), std::string::npos);
  struct Case {
    const char* file;
    const char* encoding;
    const std::string& expected;
  };
  const Case cases[] = {{"v.txt", "viscii", viscii_forms}, {"v.txt", "auto", viscii_forms},
                        {"u.txt", "utf-8", utf8_forms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + c.encoding);
    for (std::size_t cap : {std::size_t{3}, std::size_t{1000}, std::size_t{1} << 17}) {
      std::FILE* f = std::fopen(c.file, "rb");
      TextReader reader;
      ASSERT_EQ(reader.Start(f, c.encoding, &kFaces), TextReader::Head::kText);
      std::string got;
      std::vector<unsigned char> block(cap);
      while (const std::size_t n = reader.Read(block.data(), cap)) got.append(reinterpret_cast<char*>(block.data()), n);
      EXPECT_EQ(got, c.expected) << "read in blocks of " << cap;
      std::fclose(f);
    }
    std::FILE* f = std::fopen(c.file, "rb");
    TextReader reader;
    ASSERT_EQ(reader.Start(f, c.encoding, &kFaces), TextReader::Head::kText);
    const unsigned char none = 0;
    reader.BeginParts(&none, 0);
    std::string got;
    {
      Ahead ahead(reader, 4096, 2, [] { return std::make_unique<AheadPart>(); },
                  [](AheadPart&) {});
      while (AheadPart* part = ahead.Next()) got += part->text.text;
    }
    EXPECT_EQ(got, c.expected) << "in parts read ahead";
    std::fclose(f);
  }
}

}  // namespace
}  // namespace kopran::test
