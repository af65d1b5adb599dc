// Text read without its encoding named: which encoding, whether it is text,
// a UTF-8 text cut inside its last character or with a stray byte, and the
// signs of office texts that VISCII lacks.
#include <iconv.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "harness.h"
#include "text/decoder.h"
#include "text/detect.h"
#include "text/viscii.h"
#include "text_support.h"

namespace kopran::test {
namespace {

// Short Vietnamese texts, as users' files hold them: a heading in capitals,
// a sentence, a line of verse, a few words of a letter.
const char* const kShortTexts[] = {
    "CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM\nĐộc lập - Tự do - Hạnh phúc\n",
    "Sáng nay trời mưa to, đường làng ngập nước, học trò phải lội bộ đến trường.\n",
    "Trăm năm trong cõi người ta,\nChữ tài chữ mệnh khéo là ghét nhau.\n",
    "Kính gửi ông Trưởng phòng,\nTôi xin báo cáo kết quả công việc tuần qua như sau:\n",
    "Giá gạo tháng này tăng 5%, nhưng người nông dân vẫn chưa được lợi nhiều.\n",
    "Hà Nội, ngày 12 tháng 3 năm 2024. Biên bản họp lớp, về việc tổ chức đi thăm quan.\n",
};

TEST(Detection, ShortTextsInEveryEncodingAreReadRight) {
  struct Encoding {
    const char* iconv_name;
    const char* read_as;
  };
  const Encoding encodings[] = {
      {"VISCII", "VISCII"},         {"TCVN5712-1", "TCVN5712-1"}, {"CP1258", "CP1258"},
      {"UTF-8", "UTF-8"},           {"UTF-16", "UTF-16"},         {"UTF-16LE", "UTF-16"},
      {"UTF-32", "UTF-32"},         {"UTF-32LE", "UTF-32"},
  };
  for (const char* utf8 : kShortTexts) {
    const std::string viscii = Iconv(utf8, "VISCII");
    for (const Encoding& e : encodings) {
      SCOPED_TRACE(std::string(e.iconv_name) + ": " + utf8);
      std::string bytes = Iconv(utf8, e.iconv_name);
      // The little-endian forms with the mark that a file of them begins with.
      if (std::string(e.iconv_name) == "UTF-16LE") bytes = "\xFF\xFE" + bytes;
      if (std::string(e.iconv_name) == "UTF-32LE") bytes = std::string("\xFF\xFE\0\0", 4) + bytes;
      for (std::size_t piece : {std::size_t{1} << 16, std::size_t{7}, std::size_t{1}}) {
        const Decoded d = DecodeInPieces("auto", bytes, piece);
        EXPECT_EQ(d.counts.read_as, e.read_as) << "in pieces of " << piece;
        EXPECT_EQ(d.text, viscii) << "in pieces of " << piece;
        EXPECT_FALSE(d.not_text);
        EXPECT_EQ(d.counts.malformed + d.counts.not_in_viscii, 0u);
      }
    }
  }
}

// The test page of examples/, a table of the letters standing alone, each
// letter with its marks, is read right in each 8-bit encoding; so are the
// letters that stand alone in a text's lists and initials.
TEST(Detection, TheTestPagesLettersAreReadRight) {
  const std::string utf8 = Example("testpage.utf8.txt");
  const std::string viscii = Iconv(utf8, "VISCII");
  for (const char* encoding : {"VISCII", "TCVN5712-1", "CP1258"}) {
    SCOPED_TRACE(encoding);
    const Decoded d = DecodeInPieces("auto", Iconv(utf8, encoding));
    EXPECT_EQ(d.counts.read_as, encoding);
    EXPECT_TRUE(d.text == viscii);
  }
  for (const char* letter : {"ă", "Ă", "â", "Ẫ", "ặ", "đ", "Đ"}) {
    SCOPED_TRACE(letter);
    const std::string bytes = Iconv(letter, "VISCII");
    const Score s = ScoreBytes(EightBit::kViscii, bytes);
    EXPECT_EQ(s.syllables, 1u);
    EXPECT_EQ(s.faults, 0u);
  }
}

// Texts whose readings are too close to call stay VISCII, as every text
// was read before detection: ASCII, a byte alone, one word that is a
// syllable in VISCII too (TCVN5712-1's "gói" reads "gãi").
TEST(Detection, WhenNoReadingIsClearlyBestTheTextIsVisciiAsItIs) {
  const std::string cases[] = {
      "plain ASCII text, nothing else\n",
      Iconv("gói", "TCVN5712-1"),
      std::string("\xC5"),
      "a\tb\xC5",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const Decoded d = DecodeInPieces("auto", text);
    EXPECT_EQ(d.counts.read_as, "VISCII");
    EXPECT_EQ(d.text, text);
    // The report names VISCII when a letter outside ASCII was read as it.
    const bool beyond_ascii = std::any_of(text.begin(), text.end(),
                                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    EXPECT_EQ(DecodingReport(d.counts, "printed"), beyond_ascii ? "read as VISCII" : "");
  }
}

// The report says how the text was read, as for UTF-8.
TEST(Detection, TheReportNamesTheEncoding) {
  const std::string text = kShortTexts[1];
  EXPECT_EQ(DecodingReport(DecodeInPieces("auto", Iconv(text, "CP1258")).counts, "printed"), "read as CP1258");
  EXPECT_EQ(DecodingReport(DecodeInPieces("auto", Iconv(text, "TCVN5712-1")).counts, "written"), "read as TCVN5712-1");
  EXPECT_EQ(DecodingReport(DecodeInPieces("auto", Iconv(text, "UTF-16")).counts, "printed"), "read as UTF-16");
}

// The syllable reader on single words, in VISCII: what Vietnamese spelling
// allows, and the faults of a wrong reading. (Words in ASCII alone are
// the same in every reading and are not counted.)
TEST(Detection, WordsAreScoredByVietnameseSpelling) {
  struct Case {
    const char* word;
    bool syllable;
  };
  const Case cases[] = {
      {"tiếng", true},   {"người", true},  {"quốc", true},  {"giữa", true},  {"nghiêng", true},
      {"khuyết", true},  {"đường", true},  {"Việt", true},  {"thuở", true},  {"hoà", true},
      {"hòa", true},     {"ăn", true},     {"gì", true},    {"quýt", true},
      {"tíếng", false},  // two tones
      {"bât", false},    // a stop coda with the level tone
      {"bàt", false},    // ... or with the grave
      {"ngưa", true},    {"ngưă", false},  // ă ends no syllable
      {"hàì", false},    {"haì", false},   // the tone on the glide
      {"tiêng", true},   {"tíêng", false}, {"tiéng", false},  // the tone on ê
      {"ăi", false},     {"âc", false},    {"ưn", true},
      {"đđa", false},    {"qá", false},    {"ýa", false},
      // The onsets that go with the vowel after them: k, gh and ngh before
      // i, e, ê and y; c, g and ng not before them (g before i: gì).
      {"kính", true},    {"cính", false},  {"kàn", false},   {"ghế", true},  {"ghá", false},
      {"nghề", true},    {"ngê", false},   {"gè", false},    {"gìn", true},  {"kỹ", true},
      // The rhymes that exist: ch and nh after a, ê, i, oa, uê and uy, c
      // and ng after the others; y takes a coda only after u.
      {"ếch", true},     {"ếc", false},    {"ỳnh", false},   {"huỳnh", true}, {"tích", true},
      {"tíc", false},    {"ông", true},    {"ônh", false},   {"ơng", false},  {"giếng", true},
      // After qu the nucleus sounds with the u: quên as uên, quyết as uyết.
      {"quên", true},    {"quyết", true},  {"quạnh", true},  {"quần", true},  {"quơn", false},
      // A capital after a lowercase letter: another encoding's letter.
      {"Kính", true},    {"KÍNH", true},   {"KÍnh", false},  {"kÍnh", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string viscii = Iconv(c.word, "VISCII");
    const Score s = ScoreBytes(EightBit::kViscii, viscii);
    EXPECT_EQ(s.syllables, c.syllable ? 1u : 0u);
    EXPECT_EQ(s.faults, c.syllable ? 0u : 1u);
  }
  // Words in ASCII alone count for no reading; signs outside ASCII count
  // against it.
  const std::string ascii = "the quick brown fox";
  EXPECT_EQ(ScoreBytes(EightBit::kCp1258, ascii).net(), 0);
  const std::string signs = "\x80\x89\x99";  // € ‰ ™ in CP1258
  EXPECT_EQ(ScoreBytes(EightBit::kCp1258, signs).faults, 3u);
}

// The C0 letters that detection and the rule leave alone are those of the
// encodings themselves.
TEST(Detection, TheLettersAmongTheControlCodesAreTheEncodingsOwn) {
  iconv_t cd = iconv_open("UTF-32LE", "TCVN5712-1");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0; b < 0x20; ++b) {
    SCOPED_TRACE(b);
    char in = static_cast<char>(b);
    char32_t out[4] = {};
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = 1, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &ip, &il, &op, &ol);
    iconv(cd, nullptr, nullptr, &op, &ol);
    EXPECT_EQ(IsC0Letter(EightBit::kTcvn, static_cast<unsigned char>(b)), out[0] >= 0x80);
    EXPECT_EQ(IsC0Letter(EightBit::kViscii, static_cast<unsigned char>(b)), VisciiToUnicode[b] >= 0x80);
    EXPECT_FALSE(IsC0Letter(EightBit::kCp1258, static_cast<unsigned char>(b)));
  }
  iconv_close(cd);
}

// Not text: more than one byte in a hundred of the first 64 KB a control
// code other than TAB, LF, CR, FF, SUB, ESC and the encoding's letters.
TEST(Detection, TheControlRuleAtItsEdge) {
  const std::string viscii_words = Iconv("Tiếng Việt ", "VISCII");
  auto text_with = [](std::size_t n, std::size_t controls, char control, const std::string& head) {
    std::string s = head;
    while (s.size() < n) s += "abcdefghi ";
    s.resize(n);
    for (std::size_t i = 0; i < controls; ++i) s[n / 2 + i * 3] = control;
    return s;
  };
  struct Case {
    const char* what;
    std::string text;
    bool not_text;
  };
  const std::string window(TextDecoder::kWindow, 'x');
  const Case cases[] = {
      {"10 NULs in 1,000 bytes", text_with(1000, 10, '\0', ""), false},
      {"11 NULs in 1,000 bytes", text_with(1000, 11, '\0', ""), true},
      {"10 of 0x03 in 1,000 bytes after a VISCII word", text_with(1000, 10, '\x03', viscii_words), false},
      {"11 of 0x03 in 1,000 bytes after a VISCII word", text_with(1000, 11, '\x03', viscii_words), true},
      {"655 of 0x10 in the first 64 KB", text_with(TextDecoder::kWindow, 655, '\x10', ""), false},
      {"656 of 0x10 in the first 64 KB", text_with(TextDecoder::kWindow, 656, '\x10', ""), true},
      {"NULs only after the first 64 KB", window + std::string(100000, '\0'), false},
      {"a third of the text TAB, FF, SUB and ESC", text_with(3000, 300, '\t', "") + std::string(300, '\f') +
                                                       std::string(300, '\x1A') + std::string(300, '\x1B'),
       false},
      {"VISCII's capitals among the controls", text_with(1000, 200, '\x19', ""), false},
      {"a NUL-filled file", std::string(5000, '\0'), true},
      {"the bytes 0 to 31", [] {
         std::string s;
         for (int b = 0; b < 32; ++b) s += static_cast<char>(b);
         return s;
       }(), true},
      {"UTF-16 with its mark (NULs of its own)", Iconv("Tiếng Việt có dấu\n", "UTF-16"), false},
      {"UTF-16 without a mark", Iconv("Tieng Viet\n", "UTF-16LE"), true},
      {"an empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{4099}}) {
      EXPECT_EQ(DecodeInPieces("auto", c.text, piece).not_text, c.not_text) << "in pieces of " << piece;
    }
    EXPECT_EQ(HeadIsNotText(reinterpret_cast<const unsigned char*>(c.text.data()),
                            std::min(c.text.size(), TextDecoder::kWindow), "auto"),
              c.not_text);
    // A named encoding forces any file through.
    EXPECT_FALSE(DecodeInPieces("viscii", c.text).not_text);
    EXPECT_FALSE(HeadIsNotText(reinterpret_cast<const unsigned char*>(c.text.data()),
                               std::min(c.text.size(), TextDecoder::kWindow), "viscii"));
  }
}

// A TCVN5712-1 text in capitals holds many of its letters among the control
// codes: it is text all the same.
TEST(Detection, TcvnCapitalsAmongTheControlCodesAreText) {
  std::string utf8;
  for (int i = 0; i < 20; ++i) utf8 += "ỨNG CỬ VIÊN Ủy BAN NHÂN DÂN XÃ ỦNG HỘ ỨNG DỤNG\n";
  const std::string tcvn = Iconv(utf8, "TCVN5712-1");
  std::size_t controls = 0;
  for (unsigned char b : tcvn) controls += b < 0x20 && b != '\n';
  ASSERT_GT(controls * 100, tcvn.size());
  const Decoded d = DecodeInPieces("auto", tcvn);
  EXPECT_FALSE(d.not_text);
  EXPECT_EQ(d.counts.read_as, "TCVN5712-1");
  EXPECT_EQ(d.text, Iconv(utf8, "VISCII"));
}

// A UTF-8 text cut inside its last character is UTF-8, with one "?".
TEST(Detection, Utf8CutInsideItsLastCharacterIsUtf8) {
  const std::string whole = "Tiếng Việt có dấu, chữ đẹp lắm ư";
  const std::string viscii = Iconv(whole, "VISCII");
  struct Case {
    const char* what;
    std::string tail;  // UTF-8 of the last character, cut
  };
  const Case cases[] = {
      {"one byte of two (ư)", "\xC6"},
      {"one byte of three (ệ)", "\xE1"},
      {"two bytes of three (ệ)", "\xE1\xBB"},
      {"three bytes of four", "\xF0\x9F\x98"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{3}}) {
      const Decoded d = DecodeInPieces("auto", whole + c.tail, piece);
      EXPECT_EQ(d.counts.read_as, "UTF-8");
      EXPECT_EQ(d.counts.malformed, 1u);
      EXPECT_EQ(d.text, viscii + "?");
    }
  }
  // A lone VISCII letter at the end that could begin a sequence is VISCII.
  EXPECT_EQ(DecodeInPieces("auto", "Vi\xD6").counts.read_as, "VISCII");
}

// A UTF-8 text but for a stray byte or sequence in its head (a Latin-1
// sign, a byte of a broken copy, an overlong form, a surrogate) is UTF-8,
// the stray one malformed sequence or more, each a "?".
TEST(Detection, Utf8ButForAStrayIsUtf8) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Tiếng Việt là ngôn ngữ.\n";
  std::string long_text;
  while (long_text.size() < (1u << 20)) long_text += text;
  const struct {
    const char* what;
    const std::string* text;
    std::size_t at;  // where the stray goes, between two characters
    const char* stray;
    std::uint64_t malformed;
  } cases[] = {
      {"a byte no sequence begins with", &text, 3000, "\xFF", 1},
      {"an overlong form", &text, 3000, "\xC0\xAF", 2},
      {"a surrogate", &text, 3000, "\xED\xA0\x80", 3},
      {"a Latin-1 sign", &text, 3000, "\xA9", 1},
      {"a continuation byte alone", &long_text, 3000, "\x80", 1},
      {"the first byte", &text, 0, "\xA9", 1},
      {"the last byte", &text, text.size(), "\xFF", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& t = *c.text;
    ASSERT_NE(t[c.at - (c.at == t.size())] & 0xC0, 0x80);
    const std::string input = t.substr(0, c.at) + c.stray + t.substr(c.at);
    const std::string want = Iconv(t.substr(0, c.at), "VISCII") + std::string(c.malformed, '?') +
                             Iconv(t.substr(c.at), "VISCII");
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{7}}) {
      if (piece == 7 && c.text == &long_text) continue;
      const Decoded d = DecodeInPieces("auto", input, piece);
      EXPECT_EQ(d.counts.read_as, "UTF-8");
      EXPECT_EQ(d.counts.malformed, c.malformed);
      EXPECT_TRUE(d.text == want);
      EXPECT_EQ(DecodingReport(d.counts, "printed"),
                "read as UTF-8; " + std::to_string(c.malformed) +
                    (c.malformed == 1 ? " malformed sequence" : " malformed sequences") +
                    " printed as \"?\"");
    }
  }
}

// Where the line falls between UTF-8 with strays and an 8-bit text: fewer
// than one stray place (malformed sequences one after another being one)
// in 1,000 characters, more well-formed sequences of several bytes than
// such places, and no 8-bit reading that looks like Vietnamese.
TEST(Detection, TheLineBetweenUtf8WithStraysAndEightBitText) {
  // Three letters, then ASCII, then the strays (read as that many
  // characters): n characters in all.
  const auto utf8 = [](std::size_t n, const std::string& strays, std::size_t characters) {
    return "ếếế" + std::string(n - 3 - characters, 'a') + strays;
  };
  // English in VISCII, with names whose "ươ" and "ườ" are pairs of bytes
  // that UTF-8 would take for letters, and one in 1,000 characters or so
  // that it would not.
  std::string letter;
  const std::string english =
      "The committee met on the first Monday of the month, in the usual room, with the "
      "usual tea. The accounts for the year were read and approved without change. The "
      "treasurer asked that receipts be handed in before the end of each quarter, since "
      "several had reached him months late and he could not balance the books in time. ";
  while (letter.size() < 16000)
    letter += "Dear Mr Trương,\n\nThe minutes of the meeting with Mr Dương, Mrs Phương and "
              "Mr Cường follow. " + english + english + english +
              "The notes were taken by Ms Nguyen of the Người Lao Dong paper, and read by "
              "Mr Lương. Yours, Nguyễn\n\n";
  const struct {
    const char* what;
    std::string text;
    bool utf8;
  } cases[] = {
      {"1 place in 1,001 characters", utf8(1001, "\xFF", 1), true},
      {"1 place in 1,000 characters", utf8(1000, "\xFF", 1), false},
      {"a surrogate, one place, in 1,001 characters", utf8(1001, "\xED\xA0\x80", 3), true},
      {"a surrogate, one place, in 1,000 characters", utf8(1000, "\xED\xA0\x80", 3), false},
      {"2 places in 2,001 characters", utf8(2001, "\xFF" "a\xFF", 3), true},
      {"2 places in 2,000 characters", utf8(2000, "\xFF" "a\xFF", 3), false},
      {"one letter, one stray", "é" + std::string(3000, 'a') + "\xFF", false},
      {"two letters, two strays", "éé" + std::string(3000, 'a') + "\xFF" "a\xFF", false},
      {"VISCII English with Vietnamese names", Iconv(letter, "VISCII"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = DecodeInPieces("auto", c.text);
    if (c.utf8) {
      EXPECT_EQ(d.counts.read_as, "UTF-8");
      EXPECT_GT(d.counts.malformed, 0u);
    } else {
      EXPECT_NE(d.counts.read_as, "UTF-8");
    }
  }
  EXPECT_EQ(DecodeInPieces("auto", Iconv(letter, "VISCII")).text, Iconv(letter, "VISCII"));
}

// The signs of office texts that VISCII lacks, each as its look-alike and
// counted as one.
TEST(Detection, OfficeSignsPrintAsLookAlikes) {
  struct Case {
    const char* sign;
    const char* as;  // VISCII bytes
  };
  const Case cases[] = {
      {"₫", "\xF0"}, {"°", "o"},     {"→", "->"},   {"←", "<-"},   {"½", "1/2"}, {"¼", "1/4"},
      {"¾", "3/4"},  {"×", "x"},     {"÷", "/"},    {"≤", "<="},   {"≥", ">="},  {"≠", "!="},
      {"€", "EUR"},  {"©", "(c)"},   {"®", "(R)"},  {"™", "(TM)"}, {"★", "*"},   {"☆", "*"},
      {"±", "+/-"},  {"²", "2"},     {"³", "3"},    {"µ", "u"},    {"‰", "o/oo"}, {"№", "No."},
      {"§", "S."},   {"⇒", "=>"},    {"✓", "v"},    {"●", "*"},    {"►", ">"},   {"£", "GBP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sign);
    const Decoded d = DecodeInPieces("utf-8", std::string("x ") + c.sign + " y");
    EXPECT_EQ(d.text, std::string("x ") + c.as + " y");
    EXPECT_EQ(d.counts.look_alikes, 1u);
    EXPECT_EQ(d.counts.not_in_viscii, 0u);
  }
  // Counted in the report line with the others.
  const Decoded d = DecodeInPieces("utf-8", "Giá 5.000₫ → 20°C, ½ lít");
  EXPECT_EQ(DecodingReport(d.counts, "printed"),
            "read as UTF-8; 4 characters printed as ASCII look-alikes");
}

// The batch modes refuse a file that is no text, and print it when its
// encoding is named.
TEST(Detection, BatchModesRefuseAFileThatIsNoText) {
  TempDir dir;
  std::string binary = "\x7f" "ELF";
  for (int i = 0; i < 2000; ++i) binary += static_cast<char>(i % 7 == 0 ? 0 : 'a' + i % 26);
  WriteFile("bin.dat", binary);
  WriteFile("text.txt", Iconv(kShortTexts[1], "CP1258"));
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"--print bin.dat", 1, "kopran2: bin.dat is not text\n"},
      {"--convert bin.dat out.tan", 1, "kopran2: bin.dat is not text\n"},
      {"--encoding viscii --print bin.dat", 0, "kopran2: "},
      {"--encoding viscii --convert bin.dat out.tan", 0, "kopran2: Converted to out.tan.\n"},
      {"--print text.txt", 0, "kopran2: text.txt: read as CP1258\n"},
      {"--convert text.txt out.tan", 0, "kopran2: text.txt: read as CP1258\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::remove("out.tan");
    const std::string command = std::string("KOPRAN2_PRINTER=file:cap.prn ") + KOPRAN2_BINARY + " " +
                                c.args + " 2>err.txt >/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string err = ReadFile("err.txt");
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (c.status != 0) {
      EXPECT_EQ(err, c.says);
    }
  }
}

}  // namespace
}  // namespace kopran::test
