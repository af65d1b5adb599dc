// kpfmake on real Debian fonts: failures, --allow-missing, the size and
// shift options, and the report of the ink boxes against the bitmaps.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <cstring>
#include <regex>
#include <set>

#include "tests/kpf_support.h"

using namespace kpftest;

namespace {

const char kCursor[] = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrecursor-regular.otf";
const char kPagella[] = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-regular.otf";
const char kPrestige[] = "/usr/share/fonts/truetype/cmu/cmuntt.ttf";
// A typewriter face with Latin letters but none of the Vietnamese ones.
const char kLatinOnly[] = "/usr/share/fonts/truetype/gnutypewriter/GNUTypewriter.ttf";

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int CodeOf(char32_t c) {
  for (int b = 0; b < 256; ++b)
    if (kopran::VisciiToUnicode[b] == c) return kopran::Translate[b];
  ADD_FAILURE() << Name(c);
  return 0;
}

struct Failure {
  const char* what;
  std::string args;   // after the output file is known: FONT
  const char* words;  // expected in the message
};

TEST(Kpfmake, FailsCleanlyOnFontsItCannotUse) {
  TempDir dir;
  {
    std::ofstream(dir / "notes.otf") << "These are not the glyphs you are looking for.\n";
    // The first 30,000 bytes of real fonts: the tables are listed but cut.
    for (auto [from, to] : {std::pair<std::string, std::string>{kPagella, "cut.otf"}, {kPrestige, "cut.ttf"}})
      std::ofstream(dir / to, std::ios::binary) << ReadFile(from).substr(0, 30000);
  }
  const Failure cases[] = {
      {"missing file", Quote(dir / "nowhere.otf"), "cannot open"},
      // A name's control characters are shown escaped, never sent to the terminal.
      {"name with controls", Quote(dir / "\x1b]0;x\a\x1b[31m.otf"), "\\e]0;x\\a\\e[31m.otf: cannot open"},
      {"not a font", Quote(dir / "notes.otf"), "not an OpenType or TrueType font"},
      {"a folder", Quote(dir.path), "not a font file"},
      {"cut OpenType font", Quote(dir / "cut.otf"), "cannot read the font"},
      {"cut TrueType font", Quote(dir / "cut.ttf"), "draws nothing for"},
  };
  for (const Failure& f : cases) {
    SCOPED_TRACE(f.what);
    RunResult r = RunKpfmake(dir, f.args + " " + Quote(dir / "out.kpf"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(f.words), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("kpfmake: ", 0), 0u) << r.err;
    EXPECT_FALSE(Exists(dir / "out.kpf"));
  }
}

// The font is written as the program writes its files: what is not a
// regular file, or is the face itself, is refused and left as it was; a
// link planted where a fixed temporary name would be is never followed; the
// file-size limit keeps the old font and leaves no temporary behind.
TEST(Kpfmake, WritesItsOutputSafely) {
  TempDir dir;
  const std::string face = dir / "face.otf";
  std::ofstream(face, std::ios::binary) << ReadFile(kCursor);
  std::ofstream(dir / "victim") << "keep me\n";
  ASSERT_EQ(symlink("victim", (dir / "planted.kpf.tmp").c_str()), 0);
  ASSERT_EQ(symlink("face.otf", (dir / "face-link.kpf").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Refused {
    const char* what;
    std::string out;
    const char* words;
  };
  const Refused refused[] = {
      {"a FIFO", dir / "fifo", "not a regular file"},
      {"the face itself", face, "is the face being read"},
      {"a link to the face", dir / "face-link.kpf", "is the face being read"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    RunResult run = RunKpfmake(dir, Quote(face) + " " + Quote(r.out));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(r.words), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadFile(face), ReadFile(kCursor));
  // (A device node takes the same way as the FIFO; no test writes to one,
  // since a faulty build run as root would replace it.)
  struct stat st;
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  EXPECT_EQ(RunKpfmake(dir, Quote(face) + " " + Quote(dir / "planted.kpf")).status, 0);
  EXPECT_EQ(ReadFile(dir / "victim"), "keep me\n");
  EXPECT_TRUE(IsFontFile(ReadFile(dir / "planted.kpf")));

  // An old font of another mode keeps it; a write past the size limit
  // keeps the old font whole and leaves nothing beside it.
  std::ofstream(dir / "old.kpf") << "old";
  ASSERT_EQ(chmod((dir / "old.kpf").c_str(), 0640), 0);
  RunResult big = RunKpfmake(dir, "--allow-missing " + Quote(face) + " " + Quote(dir / "old.kpf"), "ulimit -f 20; ");
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.err.find("file too large"), std::string::npos) << big.err;
  EXPECT_EQ(ReadFile(dir / "old.kpf"), "old");
  EXPECT_EQ(RunKpfmake(dir, Quote(face) + " " + Quote(dir / "old.kpf")).status, 0);
  ASSERT_EQ(stat((dir / "old.kpf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(IsFontFile(ReadFile(dir / "old.kpf")));
  int others = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().rfind("old.kpf.", 0) == 0) ++others;
  EXPECT_EQ(others, 0);
}

TEST(Kpfmake, NamesTheVietnameseLettersAFontLacks) {
  ASSERT_TRUE(Exists(kLatinOnly)) << "fonts-gnutypewriter is not installed";
  TempDir dir;
  RunResult r = RunKpfmake(dir, Quote(kLatinOnly) + " " + Quote(dir / "out.kpf"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists(dir / "out.kpf"));
  for (const char* name : {"U+1EB7 ặ", "U+01A0 Ơ", "U+01AF Ư", "U+1EAA Ẫ"})
    EXPECT_NE(r.err.find(name), std::string::npos) << name << " in\n" << r.err;
  EXPECT_EQ(r.err.find("U+0041"), std::string::npos) << "the font has A";
  EXPECT_NE(r.err.find("--allow-missing"), std::string::npos);
}

TEST(Kpfmake, AllowMissingLeavesTheLackingCellsBlank) {
  TempDir dir;
  RunResult r = RunKpfmake(dir, "--allow-missing " + Quote(kLatinOnly) + " " + Quote(dir / "out.kpf"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("U+1EB7"), std::string::npos) << "still warns: " << r.err;
  std::string data = ReadFile(dir / "out.kpf");
  ASSERT_TRUE(IsFontFile(data));
  // Every character the warning names is blank; the others have ink.
  std::regex named("U\\+([0-9A-F]{4,6})");
  std::set<char32_t> missing;
  for (std::sregex_iterator it(r.err.begin(), r.err.end(), named), end; it != end; ++it)
    missing.insert(static_cast<char32_t>(std::stoul((*it)[1], nullptr, 16)));
  ASSERT_GT(missing.size(), 60u);
  std::vector<char32_t> codes = ExpectedCodes();
  for (int k = 0; k < 256; ++k) {
    if (!codes[k] || codes[k] == ' ') continue;
    if (missing.count(codes[k])) EXPECT_EQ(At(data, k).Ink(), 0) << Name(codes[k]);
    else EXPECT_GT(At(data, k).Ink(), 0) << Name(codes[k]);
  }
}

TEST(Kpfmake, UsageErrorsAndHelp) {
  TempDir dir;
  RunResult help = RunKpfmake(dir, "--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--size", "--cap-rows", "--condense", "--mark-scale", "--mark-height", "--horn-weight", "--hinting",
                             "--stroke-x", "--stroke-y", "--shift-x", "--shift-y", "--bold", "--threshold",
                             "--cell-width", "--allow-missing", "--chars"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  for (const char* args : {"", "only-one-file", "--size", "--size big a b", "--shift-x 1.5 a b", "--frobnicate a b",
                           "--stroke-x 1.5 a b", "--hinting some a b", "--cap-rows 90 a b",
                           "--cell-width 26 a b", "--cell-width 7 a b", "--cell-width 17.5 a b"}) {
    RunResult r = RunKpfmake(dir, args);
    EXPECT_EQ(r.status, 2) << "'" << args << "': " << r.err;
    EXPECT_FALSE(r.err.empty()) << args;
  }
}

// The box of the ink of one glyph rendered alone.
struct Box {
  int left, right, top, bottom;
};
Box Render(const TempDir& dir, const std::string& options, const char* utf8, const char* font = kCursor) {
  RunResult r = RunKpfmake(dir, options + " --chars " + Quote(utf8) + " " + Quote(font) + " " + Quote(dir / "g.bin"));
  EXPECT_EQ(r.status, 0) << r.err;
  std::string data = ReadFile(dir / "g.bin");
  Box b{0, -1, 0, -1};
  if (data.size() == 200u) At(data, 0).Box(b.left, b.right, b.top, b.bottom);
  else ADD_FAILURE() << "wrote " << data.size() << " bytes";
  return b;
}

TEST(Kpfmake, ShiftsMoveTheGlyphAndSizeScalesIt) {
  TempDir dir;
  Box plain = Render(dir, "--size 30", "H");
  struct {
    const char* options;
    int dx, dy;  // expected move, right and down
  } cases[] = {{"--size 30 --shift-x 2", 2, 0}, {"--size 30 --shift-x -3", -3, 0}, {"--size 30 --shift-y 4", 0, -4},
               {"--size 30 --shift-y -2", 0, 2}};
  for (auto& c : cases) {
    Box moved = Render(dir, c.options, "H");
    EXPECT_EQ(moved.left, plain.left + c.dx) << c.options;
    EXPECT_EQ(moved.right, plain.right + c.dx) << c.options;
    EXPECT_EQ(moved.top, plain.top + c.dy) << c.options;
    EXPECT_EQ(moved.bottom, plain.bottom + c.dy) << c.options;
  }
  Box small = Render(dir, "--size 20", "H");
  double ratio = double(small.bottom - small.top + 1) / (plain.bottom - plain.top + 1);
  EXPECT_NEAR(ratio, 20.0 / 30.0, 0.08);
  EXPECT_EQ(small.bottom, 41) << "the size keeps the baseline";
}

TEST(Kpfmake, WideAndTallGlyphsAreScaledNotClipped) {
  TempDir dir;
  // Pagella's W is far wider than the cell at the chosen size: narrowed to
  // fit, it keeps the height of the H.
  RunResult r = RunKpfmake(dir, "--report --chars WH " + Quote(kPagella) + " " + Quote(dir / "wh.bin"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("U\\+0057 W cols (\\d+)-(\\d+) rows (\\d+)-(\\d+) scale ([0-9.]+)")))
      << r.out;
  EXPECT_LT(std::stod(m[5]), 0.95) << "narrowed";
  EXPECT_GE(std::stoi(m[1]), 1);
  EXPECT_LE(std::stoi(m[2]), 23);
  std::string data = ReadFile(dir / "wh.bin");
  ASSERT_EQ(data.size(), 400u);
  int l1, r1, t1, b1, l2, r2, t2, b2;
  At(data, 0).Box(l1, r1, t1, b1);
  At(data, 1).Box(l2, r2, t2, b2);
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(b1, b2);

  // At a size far too large, the tall capitals and the descenders shrink
  // into the cell instead of losing their tops and tails.
  Box tall = Render(dir, "--size 80", "Ẫ");
  Box deep = Render(dir, "--size 80", "ỵ");
  EXPECT_GE(tall.top, 1);
  EXPECT_EQ(tall.bottom, 41);
  EXPECT_LE(tall.right - tall.left, 22);
  EXPECT_LE(deep.bottom, 49);
  EXPECT_GE(deep.bottom, 45);
}

TEST(Kpfmake, ThresholdRenderingGivesSolidStrokes) {
  TempDir dir;
  Box mono = Render(dir, "", "l");
  Box grey = Render(dir, "--threshold 100", "l");
  EXPECT_NEAR(grey.top, mono.top, 1);
  EXPECT_EQ(grey.bottom, mono.bottom);
  // The stem of the l has no gap from top to foot in either rendering.
  for (const char* options : {"", "--threshold 100", "--bold 1"}) {
    RunResult r = RunKpfmake(dir, std::string(options) + " --chars l " + Quote(kCursor) + " " + Quote(dir / "l.bin"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string data = ReadFile(dir / "l.bin");
    Cell cell = At(data, 0);
    int l, rt, t, b;
    cell.Box(l, rt, t, b);
    for (int row = t; row <= b; ++row) {
      int n = 0;
      for (int c = 0; c < 25; ++c) n += cell.Dot(row, c);
      EXPECT_GT(n, 0) << options << " row " << row;
    }
  }
}

// --stroke-x and --stroke-y thicken the hinted strokes by whole dots: the
// stem of the l grows by exactly one dot per step, its height likewise.
TEST(Kpfmake, StrokeOptionsThickenStemsByWholeDots) {
  TempDir dir;
  std::vector<int> widths, heights;
  for (const char* options : {"--size 40", "--size 40 --stroke-x 1 --stroke-y 1", "--size 40 --stroke-x 2 --stroke-y 2"}) {
    RunResult r = RunKpfmake(dir, std::string(options) + " --chars l " + Quote(kCursor) + " " + Quote(dir / "l.bin"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string data = ReadFile(dir / "l.bin");
    Cell cell = At(data, 0);
    int l, rt, t, b;
    cell.Box(l, rt, t, b);
    std::vector<int> runs = cell.Runs((t + b) / 2);
    ASSERT_EQ(runs.size(), 1u) << options;
    widths.push_back(runs[0]);
    heights.push_back(b - t + 1);
    EXPECT_EQ(b, 41) << options << ": the foot stays on the baseline";
  }
  EXPECT_EQ(widths[1], widths[0] + 1);
  EXPECT_EQ(widths[2], widths[0] + 2);
  EXPECT_EQ(heights[1], heights[0] + 1);
  EXPECT_EQ(heights[2], heights[0] + 2);
}

// --cap-rows sets the size by the height of the capital H.
TEST(Kpfmake, CapRowsSetsTheHeightOfTheCapitals) {
  TempDir dir;
  for (int rows : {20, 26}) {
    Box h = Render(dir, "--cap-rows " + std::to_string(rows), "H");
    EXPECT_NEAR(h.bottom - h.top + 1, rows, 1) << rows;
    EXPECT_EQ(h.bottom, 41);
  }
}

// The report gives each glyph's ink box before it is placed in the cell; the
// bitmap must show the same box, inside the cell, for every glyph of every
// default font: nothing was cut off.
TEST(Kpfmake, ReportedInkBoxesMatchTheBitmapsOfTheDefaultFonts) {
  std::vector<FontSource> sources = DefaultFontSources();
  ASSERT_EQ(sources.size(), 4u);
  std::regex line("^\\s*(\\d+) U\\+([0-9A-F]+) \\S+ cols (-?\\d+)-(-?\\d+) rows (-?\\d+)-(-?\\d+) scale");
  for (const FontSource& s : sources) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    RunResult r = RunKpfmake(dir, s.options + " --report " + Quote(s.file) + " " + Quote(dir / "f.kpf"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string data = ReadFile(dir / "f.kpf");
    ASSERT_TRUE(IsFontFile(data));
    EXPECT_EQ(data, ReadFile(std::string(KOPRAN2_BUILD_DIR "/fonts/") + s.name + ".kpf")) << "same as the build's";
    std::istringstream in(r.out);
    std::string text;
    int glyphs = 0;
    while (std::getline(in, text)) {
      std::smatch m;
      if (!std::regex_search(text, m, line)) continue;
      int k = std::stoi(m[1]);
      Box want{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
      if (want.right < want.left) continue;  // the space
      ++glyphs;
      Box got;
      At(data, k).Box(got.left, got.right, got.top, got.bottom);
      EXPECT_EQ(got.left, want.left) << text;
      EXPECT_EQ(got.right, want.right) << text;
      EXPECT_EQ(got.top, want.top) << text;
      EXPECT_EQ(got.bottom, want.bottom) << text;
      EXPECT_TRUE(want.left >= 0 && want.right <= 24 && want.top >= 0 && want.bottom <= 49) << text;
    }
    EXPECT_EQ(glyphs, 228);
  }
}

TEST(Kpfmake, CodeCharactersAreTheVietnameseLettersAtTheirCodes) {
  // A letter that shares its code with a control byte wins it: VISCII 0xC5
  // (Ă) and the control byte 0x00 both give code 0.
  TempDir dir;
  RunResult r = RunKpfmake(dir, "--report " + Quote(kCursor) + " " + Quote(dir / "f.kpf"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  0 U+0102 Ă"), std::string::npos);
  EXPECT_EQ(CodeOf(U'Ă'), 0);
  EXPECT_NE(r.out.find(" 32 U+0020"), std::string::npos);
  EXPECT_EQ(r.out.find("254 U+"), std::string::npos) << "the tab code holds nothing";
}

}  // namespace
