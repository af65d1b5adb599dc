// Short texts read without their encoding named: a salutation, a date line,
// a title, a line of software text with few Vietnamese words among English,
// each in every 8-bit Vietnamese encoding; Western European lines in
// CP1252; and the tables that the readings are scored by.
#include <string>

#include "harness.h"
#include "text/decoder.h"
#include "text/detect.h"
#include "text/detect_reading.h"
#include "text_support.h"

namespace kopran::test {
namespace {

// Short texts of letters and offices, and software texts with few
// Vietnamese words among English ones.
const char* const kShortTexts[] = {
    "Kính gửi ông Tường",
    "Kính gửi anh Tường,\n",
    "Hà Nội, ngày 3 tháng 1 năm 2027",
    "Đà Nẵng, ngày 20 tháng 9 năm 2027\n",
    "HƯỚNG DẪN SỬ DỤNG PHẦN MỀM",
    "BIÊN BẢN HỌP NHÓM\n",
    "Debian package của gói gentoo",
    "Thân gửi chị Mai,",
    "Trân trọng cảm ơn!\n",
    "msgid \"Settings saved.\"\nmsgstr \"Đã lưu thiết lập.\"\n",
    "10:07:02 ERROR printer phong204: connection refused (máy in không phản hồi)\n",
    "Run make install để cài đặt chương trình.\n",
    "Step 2. Add your printer: printq --add. Bước 2 là thêm máy in.\n",
};

TEST(ShortTextDetection, EachVietnameseEncodingIsReadAsItself) {
  for (const char* utf8 : kShortTexts) {
    const std::string viscii = Iconv(utf8, "VISCII");
    for (const char* encoding : {"VISCII", "TCVN5712-1", "CP1258"}) {
      SCOPED_TRACE(std::string(encoding) + ": " + utf8);
      const std::string bytes = Iconv(utf8, encoding);
      for (std::size_t piece : {std::size_t{1} << 16, std::size_t{9}}) {
        const Decoded d = DecodeInPieces("auto", bytes, piece);
        EXPECT_EQ(d.counts.read_as, encoding) << "in pieces of " << piece;
        EXPECT_EQ(d.text, viscii) << "in pieces of " << piece;
        EXPECT_EQ(DecodingReport(d.counts, "printed"), std::string("read as ") + encoding);
      }
    }
  }
}

// Western European lines in CP1252 (or Latin-1, which it holds): read as
// CP1252, as when it is named, and the report says so.
TEST(ShortTextDetection, WesternLinesAreReadAsCp1252) {
  const char* const lines[] = {
      "The café menu “special” – crème brûlée",
      "Chaque matin, à sept heures précises, Madame Lefèvre lève le rideau.",
      "« Comme d’habitude ? » demande-t-elle, et chacun hoche la tête.",
      "Am Freitag fuhren wir mit dem Zug von Köln nach Freiburg.",
      "„Damals gab es dort nur eine Straße“, sagte sie und lächelte.",
      "¿Qué le pongo hoy, señora? Llevo más de treinta años aquí.",
      "Saímos de Lisboa numa manhã de outubro, com o céu ainda cinzento.",
      "Bologna è una città che si scopre camminando; più di una volta.",
      "’s Middags aten we een broodje haring – een perfecte afsluiting.",
      "På kvällarna satt vi på bryggan och såg solen gå ned.",
      "Vi spiste smørrebrød på en lille restaurant i København.",
      "Sales in Genève and Zürich were up 4 %, said Héloïse.",
  };
  for (const char* utf8 : lines) {
    SCOPED_TRACE(utf8);
    const std::string bytes = Iconv(utf8, "CP1252");
    const Decoded d = DecodeInPieces("auto", bytes);
    EXPECT_EQ(d.counts.read_as, "CP1252");
    EXPECT_EQ(d.text, DecodeInPieces("CP1252", bytes).text);
    EXPECT_EQ(DecodingReport(d.counts, "printed").rfind("read as CP1252", 0), 0u)
        << DecodingReport(d.counts, "printed");
  }
  // A menu's line with CP1252's quotes and dash: VISCII has é and è, not û.
  const Decoded d = DecodeInPieces("auto", "The caf\xe9 menu \x93special\x94 \x96 cr\xe8me br\xfbl\xe9" "e\n");
  EXPECT_EQ(d.counts.read_as, "CP1252");
  EXPECT_EQ(d.text, "The caf\xe9 menu \"special\" - cr\xe8me br?l\xe9" "e\n");
  EXPECT_EQ(DecodingReport(d.counts, "printed"),
            "read as CP1252; 1 character not in VISCII printed as \"?\"; 3 characters printed as "
            "ASCII look-alikes");
}

// Every common syllable is one that the syllable reader takes, and one it
// finds in the table: a slip in the table, or in the reader's rules, shows
// as a fault or a rare syllable.
TEST(ShortTextDetection, TheCommonSyllablesAreSyllables) {
  const std::string viscii = Iconv(kCommonSyllables, "VISCII");
  std::size_t words = 0, from = 0;
  for (std::size_t at = 0; at <= viscii.size(); ++at) {
    if (at < viscii.size() && viscii[at] != ' ') continue;
    if (at > from) {
      ++words;
      const std::string word = viscii.substr(from, at - from);
      const Score s = ScoreBytes(EightBit::kViscii, word);
      const bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return c > 0; });
      EXPECT_EQ(s.faults, 0u) << Iconv(word, "UTF-8");
      // Words of ASCII alone are not scored.
      if (!ascii) {
        EXPECT_EQ(s.common, 1u) << word;
      }
    }
    from = at + 1;
  }
  EXPECT_GT(words, 1000u);
}

// The Western reading's words: the letters of the Western languages, put
// as they put them, count for CP1252; others count against it.
TEST(ShortTextDetection, WesternWordsAreScoredByTheirLetters) {
  struct Case {
    const char* word;  // UTF-8
    bool western;
  };
  const Case cases[] = {
      {"café", true},    {"naïve", true},   {"Köln", true},     {"KÖLN", true},
      {"réélu", true},   {"ação", true},    {"mãe", true},      {"irmã", true},
      {"può", true},     {"Straße", true},  {"smørrebrød", true}, {"à", true},
      {"På", true},      {"señora", true},
      {"KöLN", false},   // a capital after a lowercase letter
      {"cafÉ", false},
      {"Viêòt", false},  // two accented vowels together: CP1258's Việt
      {"mãn", false},    // ã before n
      {"á", false},      // no word alone
      {"Ã", false},
      {"ðó", false},     // letters none of these languages write
      {"ýes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string bytes = Iconv(c.word, "CP1252");
    const Score s = ScoreBytes(EightBit::kCp1252, bytes);
    EXPECT_EQ(s.syllables, c.western ? 1u : 0u);
    EXPECT_EQ(s.faults, c.western ? 0u : 1u);
  }
  // Signs that no Western text holds count against the reading; its quotes
  // and dashes, and the signs between words, do not.
  const std::string signs = "\xA4 \xA6 \xB5 \xB9";  // ¤ ¦ µ ¹
  EXPECT_EQ(ScoreBytes(EightBit::kCp1252, signs).faults, 4u);
  const std::string typeset = "\x93x\x94 \x96 \x85 \xAB \xBB \x80 \xBF";  // “x” – … « » € ¿
  const Score t = ScoreBytes(EightBit::kCp1252, typeset);
  EXPECT_EQ(t.faults, 0u);
  EXPECT_EQ(t.typeset, 4u);
}

// The reading does not depend on where the blocks of the text are cut: a
// word that a block ends in waits for the rest of it. Decomposed UTF-8
// (each mark after its letter, so that the first byte that tells the
// readings apart lies inside a word) and TCVN3 prose, in blocks of every
// size from 1 to 9 bytes, read as they read whole.
TEST(ShortTextDetection, TheReadingIsTheSameInBlocksOfAnySize) {
  const std::string nfd = "TRUYE\xcc\xa3\xcc\x82N KIE\xcc\x82\xcc\x80U\nNguye\xcc\x82\xcc\x83n Du (1765-1820)\n"
                          "Tra\xcc\x86m na\xcc\x86m trong co\xcc\x83i ngu\xcc\x9bo\xcc\x9b\xcc\x80i ta,\n";
  const std::string tcvn3 = Iconv("K\xc3\xadnh g\xe1\xbb\xadi \xc3\xb4ng T\xc6\xb0\xe1\xbb\x9dng\n", "TCVN5712-1");
  for (const std::string* text : {&nfd, &tcvn3}) {
    const Decoded whole = DecodeInPieces("auto", *text);
    for (std::size_t piece = 1; piece <= 9; ++piece) {
      SCOPED_TRACE(piece);
      const Decoded cut = DecodeInPieces("auto", *text, piece);
      EXPECT_EQ(cut.counts.read_as, whole.counts.read_as);
      EXPECT_EQ(cut.text, whole.text);
    }
  }
  EXPECT_EQ(DecodeInPieces("auto", nfd, 3).counts.read_as, "UTF-8");
  // A decomposed text that the blocks of 1 to 9 bytes of the decoder's fuzz
  // target cut so that a word's start had been written out before the
  // byte that told the readings apart (read as VISCII, its marks lost).
  const std::string found = ReadFile(KOPRAN2_SOURCE_DIR "/tests/fuzz/corpus/decoder_fuzz/nfd-word-cut-by-blocks");
  ASSERT_FALSE(found.empty());
  TextDecoder decoder("auto");
  std::string text;
  TextSink sink(text);
  unsigned seed = 1u + static_cast<unsigned char>(found[0]);
  for (std::size_t at = 0; at < found.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(1 + (seed >> 16) % 9, found.size() - at);
    decoder.Decode(reinterpret_cast<const unsigned char*>(found.data() + at), piece, sink);
    at += piece;
  }
  decoder.Finish(sink);
  const Decoded whole_found = DecodeInPieces("auto", found);
  EXPECT_EQ(decoder.counts().read_as, whole_found.counts.read_as);
  EXPECT_TRUE(text == whole_found.text);
}

}  // namespace
}  // namespace kopran::test
