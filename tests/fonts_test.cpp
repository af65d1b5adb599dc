// The four default fonts as the build renders them from the Debian font
// packages: size, coverage, fit in the cell, distinct glyphs, and the code
// of every character checked against iconv's VISCII.
#include <cstring>
#include <map>
#include <set>

#include "tests/kpf_support.h"

using namespace kpftest;

namespace {

class DefaultFont : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    path_ = std::string(KOPRAN2_BUILD_DIR "/fonts/") + GetParam() + ".kpf";
    data_ = ReadFile(path_);
    ASSERT_TRUE(IsFontFile(data_)) << path_;
    codes_ = ExpectedCodes();
  }
  int CodeOf(char32_t c) const {
    for (int k = 0; k < 256; ++k)
      if (codes_[k] == c) return k;
    ADD_FAILURE() << Name(c) << " has no font code";
    return 0;
  }
  std::string path_, data_;
  std::vector<char32_t> codes_;
};

TEST_P(DefaultFont, HoldsEveryLetterAndAsciiCharacterWithInk) {
  int letters = 0, ascii = 0;
  for (int k = 0; k < 256; ++k) {
    char32_t c = codes_[k];
    if (!c || c == ' ') continue;
    (c < 0x80 ? ascii : letters)++;
    EXPECT_GE(At(data_, k).Ink(), 6) << Name(c) << " at code " << k;
  }
  EXPECT_EQ(letters, 134);
  EXPECT_EQ(ascii, 94);
}

TEST_P(DefaultFont, SpaceAndCodesWithoutACharacterAreBlank) {
  EXPECT_EQ(At(data_, 32).Ink(), 0) << "code 32 prints the blanks of the left offset";
  EXPECT_EQ(At(data_, kopran::kTabCode).Ink(), 0);
  int blank = 0;
  for (int k = 0; k < 256; ++k) {
    if (codes_[k]) continue;
    ++blank;
    EXPECT_EQ(At(data_, k).Ink(), 0) << "code " << k;
  }
  // 256 codes less the 228 printable characters (space included).
  EXPECT_EQ(blank, 256 - 229);
}

TEST_P(DefaultFont, InkStaysInsideTheCellAwayFromItsEdges) {
  for (int k = 0; k < 256; ++k) {
    Cell cell = At(data_, k);
    int left, right, top, bottom;
    cell.Box(left, right, top, bottom);
    if (right < left) continue;
    SCOPED_TRACE(Name(codes_[k]));
    EXPECT_LE(right, 24) << "ink in the 7 bits beyond the 25-dot width";
    // A glyph that reached the top row or an outer column would have been
    // cut there: the builder keeps a one-dot guard on those edges.
    EXPECT_GE(top, 1);
    EXPECT_GE(left, 1);
    EXPECT_LE(right, 23);
    EXPECT_LE(bottom, 49);
  }
}

TEST_P(DefaultFont, StackedMarksStayAboveTheBaselineOfTheirCapital) {
  // Capitals with two marks stacked above: the tallest glyphs of the set.
  for (const char* pair : {"ẪA", "ẴA", "ẤA", "ẦA", "ẨA", "ẲA", "ỖO", "ỐO", "ỒO", "ỔO", "ỄE", "ỂE"}) {
    std::vector<char32_t> two;
    const auto* p = reinterpret_cast<const unsigned char*>(pair);
    for (std::size_t i = 0, n = std::strlen(pair); i < n;) {
      char32_t c;
      int len = kopran::DecodeUtf8(p + i, n - i, &c);
      ASSERT_GT(len, 0);
      two.push_back(c);
      i += len;
    }
    SCOPED_TRACE(Name(two[0]));
    int l1, r1, t1, b1, l2, r2, t2, b2;
    At(data_, CodeOf(two[0])).Box(l1, r1, t1, b1);
    At(data_, CodeOf(two[1])).Box(l2, r2, t2, b2);
    // On the baseline, row 41 being the last above it; a round letter (O)
    // may overshoot it by the one row its outline dips below.
    EXPECT_GE(b1, 41) << "sits on the baseline";
    EXPECT_LE(b1, 42) << "sits on the baseline";
    EXPECT_EQ(b1, b2) << "same baseline as the plain capital";
    EXPECT_GE(t1, 1);
    EXPECT_LE(t1, t2 - 6) << "marks stand clearly above the capital";
  }
}

TEST_P(DefaultFont, DescendersUseTheDescentRows) {
  for (char32_t c : {U'g', U'p', U'q', U'y', U'ạ', U'ỵ', U'Ặ', U'Ọ'}) {
    int l, r, t, b;
    At(data_, CodeOf(c)).Box(l, r, t, b);
    EXPECT_GE(b, 44) << Name(c) << " reaches well below the baseline";
    EXPECT_LE(b, 49) << Name(c);
  }
  int l, r, t, b;
  At(data_, CodeOf(U'n')).Box(l, r, t, b);
  EXPECT_EQ(b, 41) << "n sits on the baseline";
}

TEST_P(DefaultFont, LettersAreCentredInTheWidth) {
  std::u32string letters = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzĐđ0123456789";
  for (char32_t c : letters) {
    int l, r, t, b;
    At(data_, CodeOf(c)).Box(l, r, t, b);
    EXPECT_LE(std::abs(l - (24 - r)), 1) << Name(c) << " ink " << l << "-" << r;
  }
  // A vowel with its marks stands where the plain vowel stands.
  for (auto [plain, marked] : std::vector<std::pair<char32_t, char32_t>>{{U'a', U'ạ'}, {U'o', U'ộ'}, {U'E', U'Ệ'}}) {
    int l1, r1, t1, b1, l2, r2, t2, b2;
    At(data_, CodeOf(plain)).Box(l1, r1, t1, b1);
    At(data_, CodeOf(marked)).Box(l2, r2, t2, b2);
    EXPECT_NEAR(l1 + r1, l2 + r2, 3) << Name(marked);
  }
}

TEST_P(DefaultFont, NoTwoCharactersShareABitmap) {
  std::map<std::string, char32_t> seen;
  for (int k = 0; k < 256; ++k) {
    char32_t c = codes_[k];
    if (!c || c == ' ') continue;
    auto [it, fresh] = seen.emplace(At(data_, k).Bits(), c);
    EXPECT_TRUE(fresh) << Name(c) << " looks exactly like " << Name(it->second);
  }
}

// Every VISCII byte b, decoded by iconv, is drawn at font code Translate[b]:
// the builder renders the characters one by one, in an order the test
// chooses, and each must match the cell of its code.
TEST_P(DefaultFont, EveryByteFindsItsCharacterAtItsTranslatedCode) {
  FontSource source;
  for (const FontSource& s : DefaultFontSources())
    if (s.name == GetParam()) source = s;
  ASSERT_FALSE(source.file.empty()) << "fonts/sources.txt lacks " << GetParam();

  std::vector<char32_t> order;
  std::string text;
  for (int b = 255; b >= 0; --b) {
    char32_t u = IconvViscii(static_cast<unsigned char>(b));
    if (IsControl(u)) continue;
    order.push_back(u);
    text += Utf8(u);
  }
  ASSERT_EQ(order.size(), 229u);
  TempDir dir;
  RunResult r = RunKpfmake(dir, source.options + " --chars " + Quote(text) + " " + Quote(source.file) + " " +
                                    Quote(dir / "one.bin"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string single = ReadFile(dir / "one.bin");
  ASSERT_EQ(single.size(), order.size() * kRecord);

  for (int b = 0; b < 256; ++b) {
    char32_t u = IconvViscii(static_cast<unsigned char>(b));
    int code = kopran::Translate[b];
    if (IsControl(u)) {
      // A control byte's code is blank unless a letter shares it.
      if (codes_[code] == 0) EXPECT_EQ(At(data_, code).Ink(), 0) << "byte " << b;
      else EXPECT_GE(codes_[code], 0x80u) << "byte " << b;
      continue;
    }
    std::size_t i = 0;
    while (order[i] != u) ++i;
    EXPECT_EQ(At(data_, code).Bits(), At(single, static_cast<int>(i)).Bits())
        << "byte " << b << " " << Name(u) << " at code " << code;
  }
}

// Equal strokes get equal dots: the stems of l, i, n and m, crossed by the
// row halfway up the lowercase body, all have one width.
TEST_P(DefaultFont, StemsOfALetterFamilyAreEqual) {
  int l, r, top, b;
  At(data_, CodeOf(U'n')).Box(l, r, top, b);
  const int row = (top + 41) / 2;
  std::map<int, std::string> widths;
  // Courier's m is as wide as the cell allows at the pitch of its
  // capitals; Palatino's m is narrowed to fit and Prestige's is drawn with
  // lighter stems, so their families are l, i, n, h and u.
  const bool courier = std::string(GetParam()) == "Courier";
  for (char32_t c : courier ? std::u32string(U"linm") : std::u32string(U"linhu"))
    for (int w : At(data_, CodeOf(c)).Runs(row)) widths[w] += Utf8(c);
  std::string seen;
  for (auto& [w, letters] : widths) seen += " " + std::to_string(w) + " dots in " + letters + ";";
  // Chancery's stems slant: a row crosses each in one of two widths.
  const bool italic = std::string(GetParam()) == "Chancery";
  EXPECT_LE(widths.rbegin()->first - widths.begin()->first, italic ? 1 : 0) << "row " << row << ":" << seen;
  EXPECT_GE(widths.begin()->first, 2) << "stems of at least 2 dots print solid at 300 dpi";
}

// Each Vietnamese letter with a mark above, and the letter it is drawn on.
const std::vector<std::pair<std::string, char32_t>>& MarkedLetters() {
  static const std::vector<std::pair<std::string, char32_t>> kLetters = {
      {"ÀÁẢÃĂẰẮẲẴẶÂẦẤẨẪẬ", U'A'}, {"ÈÉẺẼÊỀẾỂỄỆ", U'E'}, {"ÌÍỈĨ", U'I'},     {"ÒÓỎÕÔỒỐỔỖỘ", U'O'},
      {"ỜỚỞỠ", U'Ơ'},            {"ÙÚỦŨ", U'U'},       {"ỪỨỬỮ", U'Ư'},    {"ỲÝỶỸ", U'Y'},
      {"àáảãăằắẳẵặâầấẩẫậ", U'a'}, {"èéẻẽêềếểễệ", U'e'}, {"òóỏõôồốổỗộ", U'o'}, {"ờớởỡ", U'ơ'},
      {"ùúủũ", U'u'},             {"ừứửữ", U'ư'},      {"ỳýỷỹ", U'y'},
  };
  return kLetters;
}

// The marks of a letter stand clear of it: the row above the top of the
// plain letter is blank and the marks are above it; marks stacked on marks
// stay separate shapes.
TEST_P(DefaultFont, MarksStandABlankRowAboveTheirLetter) {
  const std::u32string stacked = U"ẰẮẲẴẦẤẨẪỀẾỂỄỒỐỔỖằắẳẵầấẩẫềếểễồốổỗ";
  for (const auto& [marked, plain] : MarkedLetters()) {
    int l, r, top, b;
    At(data_, CodeOf(plain)).Box(l, r, top, b);
    for (char32_t c : Chars(marked)) {
      SCOPED_TRACE(Name(c));
      Cell cell = At(data_, CodeOf(c));
      ASSERT_GE(top, 4);
      // The top row of the letter under the marks: the plain letter's, or
      // one row above or below it (a round top or a stub of the outline
      // may differ by a row between the two glyphs).
      int body = top;
      if (!cell.RowBlank(top - 1) && cell.RowBlank(top - 2)) body = top - 1;
      else if (cell.RowBlank(top) && !cell.RowBlank(top + 1)) body = top + 1;
      EXPECT_TRUE(cell.RowBlank(body - 1)) << "row " << body - 1 << ", just above the top of " << Name(plain);
      EXPECT_GE(cell.Shapes(0, body - 2), 1) << "no mark above row " << body - 1;
      if (stacked.find(c) != std::u32string::npos) {
        EXPECT_GE(cell.Shapes(0, body - 2), 2) << "the two marks merge";
      }
    }
  }
}

// The acute rises to the right and the grave to the left, on capitals and
// small letters alike.
TEST_P(DefaultFont, AcuteAndGraveSlopeApart) {
  for (const char* pair : {"ÁÀA", "ÉÈE", "ÓÒO", "ÚÙU", "ÝỲY", "áàa", "éèe", "óòo", "úùu", "ýỳy"}) {
    std::u32string c = Chars(pair);
    int l, r, top, b;
    At(data_, CodeOf(c[2])).Box(l, r, top, b);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(Name(c[k]));
      Cell cell = At(data_, CodeOf(c[k]));
      int first = 0, last = top - 2;
      while (first < last && cell.RowBlank(first)) ++first;
      while (last > first && cell.RowBlank(last)) --last;
      ASSERT_GE(last - first, 2) << "a mark of at least 3 rows";
      double rise = cell.Centre(first) - cell.Centre(last);  // > 0: the top stands to the right
      if (k == 0) {
        EXPECT_GE(rise, 1) << "acute";
      } else {
        EXPECT_LE(rise, -1) << "grave";
      }
    }
  }
}

// The horn tells Ư from U and Ơ from O: the horned letter has a clear
// shape of dots at its upper right that the plain letter lacks.
TEST_P(DefaultFont, HornsTellTheirLetterFromThePlainOne) {
  for (const char* pair : {"ƯU", "ưu", "ƠO", "ơo"}) {
    std::u32string c = Chars(pair);
    SCOPED_TRACE(Name(c[0]));
    Cell horned = At(data_, CodeOf(c[0])), plain = At(data_, CodeOf(c[1]));
    int l, r, top, b;
    plain.Box(l, r, top, b);
    // The horned letter may stand a column left of the plain one, where its
    // horn reaches the last column: compare it at its best offset.
    int best = 0;
    for (int shift = -1; shift <= 1; ++shift) {
      int extra = 0;
      for (int row = 0; row < 50; ++row)
        for (int col = (l + r) / 2; col < 25; ++col) {
          int from = col - shift;
          bool had = from >= 0 && from < 32 && row <= top + 3 && plain.Dot(row, from);
          if (row <= top + 3 && horned.Dot(row, col) && !had) ++extra;
        }
      if (shift == -1 || extra < best) best = extra;
    }
    EXPECT_GE(best, 10) << "dots of the horn at the top right";
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, DefaultFont, ::testing::Values("Courier", "Chancery", "Palatino", "Prestige"));

}  // namespace

namespace {

// A whole text through iconv(3); fails the test on a character the target
// lacks.
std::string Convert(const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in = text, out(text.size() * 4 + 16, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  EXPECT_NE(r, static_cast<size_t>(-1)) << "at byte " << (ip - in.data());
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Examples, VisciiFilesAreTheirUtf8SourcesConverted) {
  for (const char* name : {"testpage", "vanban"}) {
    SCOPED_TRACE(name);
    std::string viscii = ReadFile(std::string(KOPRAN2_SOURCE_DIR "/examples/") + name + ".txt");
    std::string utf8 = ReadFile(std::string(KOPRAN2_SOURCE_DIR "/examples/") + name + ".utf8.txt");
    ASSERT_FALSE(viscii.empty());
    EXPECT_EQ(Convert(utf8, "UTF-8", "VISCII"), viscii);
    // Composed letters only: the text comes back unchanged from VISCII,
    // which has no combining marks.
    EXPECT_EQ(Convert(viscii, "VISCII", "UTF-8"), utf8);
    EXPECT_EQ(viscii.find('\r'), std::string::npos);
    EXPECT_EQ(viscii.back(), '\n');
  }
}

TEST(Examples, TestPageHasEveryLetterAsciiTabsAndALongLine) {
  std::string page = ReadFile(KOPRAN2_SOURCE_DIR "/examples/testpage.txt");
  std::set<unsigned char> bytes(page.begin(), page.end());
  int letters = 0;
  for (int b = 0; b < 256; ++b) {
    char32_t u = IconvViscii(static_cast<unsigned char>(b));
    if (u >= 0x80) {
      ++letters;
      EXPECT_TRUE(bytes.count(b)) << Name(u) << " (byte " << b << ") missing";
    }
  }
  EXPECT_EQ(letters, 134);
  for (int b = 0x20; b < 0x7F; ++b) EXPECT_TRUE(bytes.count(b)) << "ASCII " << b;
  EXPECT_TRUE(bytes.count('\t'));
  std::size_t longest = 0;
  for (const std::string& line : Lines(page)) longest = std::max(longest, line.size());
  EXPECT_GT(longest, 100u);
}

TEST(Examples, SampleTextRunsToSeveralPages) {
  std::string text = ReadFile(KOPRAN2_SOURCE_DIR "/examples/vanban.txt");
  std::vector<std::string> lines = Lines(text);
  EXPECT_GE(lines.size(), 150u);
  bool control[256];
  for (int b = 0; b < 256; ++b) control[b] = IsControl(IconvViscii(static_cast<unsigned char>(b)));
  int vietnamese = 0;
  for (unsigned char b : text) {
    EXPECT_TRUE(b == '\n' || !control[b]) << "byte " << int(b) << " is a control byte";
    vietnamese += b >= 0x80 || (b < 0x20 && !control[b]);
  }
  EXPECT_GT(vietnamese, 500);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
