// The glyph source of a print job as the program has it: the glyph module
// loaded on the first question, answering and drawing as the glyph wing
// linked in does; without the module, no character covered and the
// decoding report saying why.
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glyph/face_record.h"
#include "glyph/loader.h"
#include "glyph/module.h"
#include "glyph/source.h"
#include "coverage_askers.h"
#include "harness.h"
#include "text/decoder.h"
#include "text/report.h"
#include "text_support.h"

namespace kopran::test {
namespace {

using glyph::CellGlyph;
using glyph::GlyphSource;

std::string FontPath(const std::string& name) { return std::string(KOPRAN2_BUILD_DIR "/fonts/") + name + ".kpf"; }
const std::string kModule = KOPRAN2_BUILD_DIR "/kopran2-glyphs.so";

// Characters of every kind of answer: the own face's (the euro sign, the
// em dash), other faces' (Greek, Han two cells wide, box drawing), a
// combining mark, a wide space, and none (a control, a private use code,
// a code point beyond Unicode's characters).
const char32_t kChars[] = {0x20AC, 0x2014, 0x03A9, 0x03B1, 0x6F22, 0x4E00, 0x2500, 0x0301,
                           0x2003, 0x0001, 0x0085, 0xE000, 0x10FFFF, 0x1F600, 0x0E01};

struct Answer {
  Coverage coverage;
  bool drawn;
  CellGlyph glyph;
};

std::vector<Answer> AnswersOf(const GlyphSource& source) {
  std::vector<Answer> answers;
  for (char32_t c : kChars) {
    Answer a{source.Covers(c), false, {}};
    if (a.coverage != Coverage::kNone) a.drawn = source.Draw(c, a.glyph);
    answers.push_back(std::move(a));
  }
  return answers;
}

void ExpectSameAnswers(const std::vector<Answer>& got, const std::vector<Answer>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("U+" + std::to_string(static_cast<unsigned>(kChars[i])));
    EXPECT_EQ(got[i].coverage, want[i].coverage);
    EXPECT_EQ(got[i].drawn, want[i].drawn);
    EXPECT_EQ(got[i].glyph.cells, want[i].glyph.cells);
    EXPECT_EQ(got[i].glyph.width, want[i].glyph.width);
    EXPECT_EQ(got[i].glyph.height, want[i].glyph.height);
    EXPECT_EQ(got[i].glyph.rows, want[i].glyph.rows);
  }
}

// What the glyph wing linked into the tests answers for a font.
std::vector<Answer> LinkedAnswers(const std::string& font) {
  const auto record = glyph::ReadFaceRecord(FontPath(font));
  EXPECT_TRUE(record.has_value()) << font;
  return AnswersOf(*glyph::OpenGlyphSource(record ? &*record : nullptr));
}

// Whether the module the program looks for first (beside the tests' binary)
// is loaded in this process.
bool ModuleLoaded() {
  void* handle = dlopen(glyph::GlyphModulePlaces().at(0).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The module answers and draws exactly as the linked glyph wing, for each
// of the fonts the build makes and for a font without a face record.
TEST(GlyphModule, AnswersAndDrawsAsTheGlyphWing) {
  for (const char* font : {"Courier", "Palatino", "Chancery", "Prestige"}) {
    SCOPED_TRACE(font);
    const std::vector<Answer> want = LinkedAnswers(font);
    EXPECT_GE(std::count_if(want.begin(), want.end(), [](const Answer& a) { return a.coverage == Coverage::kOwnFace; }), 1);
    EXPECT_GE(std::count_if(want.begin(), want.end(), [](const Answer& a) { return a.coverage == Coverage::kOtherFace; }), 3);
    EXPECT_GE(std::count_if(want.begin(), want.end(), [](const Answer& a) { return a.coverage == Coverage::kNone; }), 3);
    const auto loaded = glyph::LoadGlyphSource(FontPath(font));
    ExpectSameAnswers(AnswersOf(*loaded), want);
    EXPECT_EQ(loaded->Unavailable(), nullptr);
  }
  // No font file, and one without a record: other faces only.
  TempDir dir;
  WriteFile("bare.kpf", std::string(glyph::kFontGlyphBytes, '\0'));
  const std::vector<Answer> want = AnswersOf(*glyph::OpenGlyphSource(nullptr));
  ExpectSameAnswers(AnswersOf(*glyph::LoadGlyphSource("")), want);
  ExpectSameAnswers(AnswersOf(*glyph::LoadGlyphSource(dir.path() + "/bare.kpf")), want);
}

// Opening the source loads nothing; its first question loads the module.
// (ctest runs each test in a process of its own; a run of the whole
// binary may have loaded the module before.)
TEST(GlyphModule, LoadedOnTheFirstQuestion) {
  if (ModuleLoaded()) GTEST_SKIP() << "the module was loaded by an earlier test of this process";
  const auto source = glyph::LoadGlyphSource(FontPath("Courier"));
  EXPECT_FALSE(ModuleLoaded());
  EXPECT_EQ(source->Covers(0x20AC), Coverage::kOwnFace);
  EXPECT_TRUE(ModuleLoaded());
}

// Eight threads ask one new source at once, its first question among them:
// one module load and one real source, every thread answered as one.
TEST(GlyphModule, EightThreadsAskTheFirstQuestionAtOnce) {
  std::vector<char32_t> chars;
  for (char32_t c = 0x0370; c < 0x0400; ++c) chars.push_back(c);
  for (char32_t c = 0x2000; c < 0x2100; ++c) chars.push_back(c);
  for (char32_t c = 0x4E00; c < 0x4E00 + 200; ++c) chars.push_back(c);
  const auto record = glyph::ReadFaceRecord(FontPath("Palatino"));
  ASSERT_TRUE(record);
  const auto linked = glyph::OpenGlyphSource(&*record);
  std::vector<Coverage> want;
  for (char32_t c : chars) want.push_back(linked->Covers(c));

  const auto shared = glyph::LoadGlyphSource(FontPath("Palatino"));
  CoverageAskers askers(*shared, chars);
  const std::vector<std::vector<Coverage>>& got = askers.Join();
  for (int t = 0; t < CoverageAskers::kThreads; ++t) EXPECT_EQ(got[t], want) << "thread " << t;
  EXPECT_GT(std::count(want.begin(), want.end(), Coverage::kOtherFace), 200);
}

// Without a usable module every character is kNone, nothing is drawn, and
// the reason tells which way it failed; the first usable place is taken.
TEST(GlyphModule, PlacesWithoutAUsableModule) {
  TempDir dir;
  WriteFile("damaged.so", "not a shared object\n");
  const std::string none = dir.path() + "/none/kopran2-glyphs.so";
  const std::string damaged = dir.path() + "/damaged.so";
  const std::string other = KOPRAN2_OTHER_GLYPH_MODULE;
  struct Case {
    std::vector<std::string> places;
    const char* why;  // nullptr: loaded
  };
  const Case cases[] = {
      {{}, "glyph module not installed"},
      {{"", none}, "glyph module not installed"},
      {{none, damaged}, "glyph module cannot be loaded"},
      {{damaged, none}, "glyph module cannot be loaded"},
      {{other}, "glyph module of another version"},
      {{damaged, other}, "glyph module of another version"},
      {{none, other, damaged, kModule}, nullptr},
  };
  const std::vector<Answer> linked = LinkedAnswers("Courier");
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& p : c.places) trace += "[" + p + "] ";
    SCOPED_TRACE(trace);
    const auto source = glyph::LoadGlyphSourceFrom(FontPath("Courier"), c.places);
    if (!c.why) {
      ExpectSameAnswers(AnswersOf(*source), linked);
      EXPECT_EQ(source->Unavailable(), nullptr);
      continue;
    }
    for (char32_t ch : kChars) {
      EXPECT_EQ(source->Covers(ch), Coverage::kNone);
      CellGlyph g;
      EXPECT_FALSE(source->Draw(ch, g));
    }
    ASSERT_NE(source->Unavailable(), nullptr);
    EXPECT_STREQ(source->Unavailable(), c.why);
  }
}

// utf8 through a decoder with the coverage, in one piece.
Decoded Decode(const std::string& utf8, const CharCoverage& coverage, TextDecoder::Begin begin) {
  return DecodeInPieces("utf-8", utf8, utf8.size() + 1, &coverage, begin);
}

// A text decoded for a job whose module is missing prints its characters
// beyond VISCII as look-alikes and "?", and the report's last words say
// why, also when only a later part of the text had such a character; with
// the module the report has no such words.
TEST(GlyphModule, TheReportSaysWhyNothingWasDrawn) {
  const std::string text = "Gi\xc3\xa1 \xe2\x82\xac" "5 \xe2\x80\x94 \xce\xa9 \xe6\xbc\xa2\n";  // Giá €5 — Ω 漢
  const auto missing = glyph::LoadGlyphSourceFrom(FontPath("Courier"), {});
  const Decoded without = Decode(text, *missing, TextDecoder::Begin::kText);
  EXPECT_EQ(without.text.find(static_cast<char>(kExtended)), std::string::npos);
  EXPECT_EQ(DecodingReport(without.counts, "printed"),
            "read as UTF-8; 2 characters printed as \"?\": \xce\xa9 (U+03A9), \xe6\xbc\xa2 (U+6F22); "
            "2 characters printed as ASCII look-alikes; glyph module not installed");

  const auto loaded = glyph::LoadGlyphSource(FontPath("Courier"));
  const Decoded with = Decode(text, *loaded, TextDecoder::Begin::kText);
  const std::string report = DecodingReport(with.counts, "printed");
  EXPECT_EQ(report.find("glyph module"), std::string::npos) << report;
  EXPECT_NE(with.text.find(static_cast<char>(kExtended)), std::string::npos);

  // A text whose characters beyond VISCII are in its second part.
  TextCounts head = Decode("xin chao\n", *missing, TextDecoder::Begin::kText).counts;
  EXPECT_EQ(DecodingReport(head, "printed"), "read as UTF-8");
  AddCounts(head, Decode(text, *missing, TextDecoder::Begin::kPart).counts);
  EXPECT_EQ(DecodingReport(head, "printed"), DecodingReport(without.counts, "printed"));
  // Characters the missing module was never asked about say nothing.
  const Decoded shaped = Decode("\xd8\xa8 \xe2\x80\x8b\n", *missing, TextDecoder::Begin::kText);
  EXPECT_EQ(DecodingReport(shaped.counts, "printed"),
            "read as UTF-8; 1 character of a script that needs shaping (Arabic) printed as \"?\"; "
            "1 invisible character left out");
}

}  // namespace
}  // namespace kopran::test
