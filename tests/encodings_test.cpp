// Text files in UTF-8 and the other Vietnamese encodings, through the
// program: printed, converted, reported, and read back from the virtual
// printer's PDF.
#include <sys/wait.h>

#include <sstream>
#include <vector>

#include "download_expectation.h"
#include "harness.h"
#include "tanu_rule.h"
#include "text_support.h"
#include "shell/jobs.h"
#include "shell/menu.h"
#include "text/translate.h"
#include "text/viscii.h"

namespace kopran::test {
namespace {

// What a batch run said on standard error about its text: every line but
// the one on where the job went ("Printed ..." or "Converted to ...").
std::string TextReport() {
  std::istringstream err(ReadFile("err.txt"));
  std::string line, report;
  while (std::getline(err, line))
    if (line.rfind("kopran2: Printed ", 0) != 0 && line.rfind("kopran2: Converted to ", 0) != 0)
      report += line + "\n";
  return report;
}

class EncodingsTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile("Courier.kpf", std::string(51200, '\x11')); }
  // The job printed from file, alone in a fresh capture, on a system with
  // no face for the characters beyond VISCII (a fontconfig that knows no
  // fonts; the test font records none), unless with_faces.
  std::string Print(const std::string& file, const std::string& options = "", bool with_faces = false) {
    std::filesystem::remove("cap.prn");
    WriteFile("no-faces.conf", "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>fc-cache</cachedir></fontconfig>\n");
    const std::string faces =
        with_faces ? "" : " FONTCONFIG_FILE=" + (std::filesystem::current_path() / "no-faces.conf").string();
    EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:cap.prn" + faces, options + " --print " + file), 0)
        << ReadFile("err.txt");
    return ReadFile("cap.prn");
  }
  std::string Convert(const std::string& file, const std::string& options = "") {
    EXPECT_EQ(RunProgram("", options + " --convert " + file + " out.tan"), 0) << ReadFile("err.txt");
    return ReadFile("out.tan");
  }
  TempDir dir;
};

// The same text in every form prints the VISCII file's job and converts to
// its TANU file; the batch modes say how it was read.
TEST_F(EncodingsTest, EveryFormPrintsAndConvertsAsTheVisciiFile) {
  for (const char* name : {"testpage", "vanban"}) {
    SCOPED_TRACE(name);
    const std::string viscii = Example(std::string(name) + ".txt");
    const std::string utf8 = Example(std::string(name) + ".utf8.txt");
    WriteFile("v.txt", viscii);
    WriteFile("vcrlf.txt", Crlf(viscii));
    const std::string job = Print("v.txt");
    ASSERT_GT(job.size(), 60162u + viscii.size());
    EXPECT_EQ(TextReport(), "kopran2: v.txt: read as VISCII\n");
    EXPECT_EQ(Print("vcrlf.txt"), job);
    const std::string tanu = Convert("v.txt");
    EXPECT_EQ(tanu, TanuRule(viscii));
    const std::string tanu_crlf = Convert("vcrlf.txt");

    WriteFile("nfc.txt", utf8);
    WriteFile("nfd.txt", Nfd(utf8));
    WriteFile("bom.txt", "\xEF\xBB\xBF" + utf8);
    WriteFile("crlf.txt", Crlf(Nfd(utf8)));
    WriteFile("crlfnfc.txt", Crlf(utf8));
    ASSERT_EQ(std::system("iconv -f UTF-8 -t TCVN5712-1 nfc.txt > tcvn.txt && "
                          "iconv -f UTF-8 -t CP1258 nfc.txt > cp1258.txt && "
                          "iconv -f UTF-8 -t CP1258 crlfnfc.txt > cp1258crlf.txt"),
              0);
    ASSERT_NE(ReadFile("cp1258.txt"), viscii);
    struct Form {
      const char* file;
      const char* options;
      bool crlf;
      const char* read_as;
    };
    const Form forms[] = {
        {"nfc.txt", "", false, "UTF-8"},
        {"nfd.txt", "", false, "UTF-8"},
        {"bom.txt", "", false, "UTF-8"},
        {"crlf.txt", "", true, "UTF-8"},
        {"nfd.txt", "--encoding utf-8", false, "UTF-8"},
        {"tcvn.txt", "--encoding TCVN5712-1", false, "TCVN5712-1"},
        {"cp1258.txt", "--encoding CP1258", false, "CP1258"},
        {"cp1258crlf.txt", "--encoding CP1258", true, "CP1258"},
    };
    for (const Form& f : forms) {
      SCOPED_TRACE(std::string(f.file) + " " + f.options);
      const std::string report = std::string("kopran2: ") + f.file + ": read as " + f.read_as + "\n";
      EXPECT_EQ(Print(f.file, f.options), job);
      EXPECT_EQ(TextReport(), report);
      EXPECT_EQ(Convert(f.file, f.options), f.crlf ? tanu_crlf : tanu);
      EXPECT_EQ(TextReport(), report);
    }
  }
}

TEST_F(EncodingsTest, PunctuationAndMissingCharactersAreCountedInTheReport) {
  WriteFile("p.txt", "\u201CCh\u00E0o\u201D \u2013 th\u1EBF gi\u1EDBi\u2026 \u2663\u2665 \u4E2D\n");
  const std::string viscii = "\"Ch\xE0o\" - th\xAA gi\xBEi... ?? ?\n";
  WriteFile("v.txt", viscii);
  const std::string job = Print("v.txt");
  EXPECT_EQ(Print("p.txt"), job);
  const char report[] = "read as UTF-8; 3 characters not in VISCII %s as \"?\"; "
                        "4 characters %s as ASCII look-alikes\n";
  char line[200];
  // A print names the characters it printed as "?".
  EXPECT_EQ(TextReport(), "kopran2: p.txt: read as UTF-8; 3 characters printed as \"?\": \u2663 (U+2663), "
                          "\u2665 (U+2665), \u4E2D (U+4E2D); 4 characters printed as ASCII look-alikes\n");
  // Where the system's faces have them, the same characters print as
  // themselves.
  const std::string drawn = Print("p.txt", "", true);
  EXPECT_NE(drawn, job);
  EXPECT_EQ(TextReport(), "kopran2: p.txt: read as UTF-8; 7 characters from other faces\n");
  EXPECT_NE(drawn.find("KOPRAN2 U+4E00 W"), std::string::npos);
  EXPECT_EQ(Convert("p.txt"), TanuRule(viscii));
  std::snprintf(line, sizeof line, report, "written", "written");
  EXPECT_EQ(TextReport(), std::string("kopran2: p.txt: ") + line);
  // Malformed UTF-8 in a file judged UTF-8 does not stop the job.
  WriteFile("bad.txt", "\u1EBF\n" + std::string(70000, 'a') + "\xC3(\n");
  EXPECT_EQ(TanuRule("\xAA\n" + std::string(70000, 'a') + "?(\n"), Convert("bad.txt"));
  EXPECT_EQ(TextReport(),
            "kopran2: bad.txt: read as UTF-8; 1 malformed sequence written as \"?\"\n");
}

// A UTF-8 text with a stray byte in its head prints and converts as UTF-8,
// as when UTF-8 is named, and the report counts the stray.
TEST_F(EncodingsTest, AStrayByteInTheHeadOfAUtf8TextIsCounted) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "Tiếng Việt là ngôn ngữ.\n";
  WriteFile("s.txt", text.substr(0, 3000) + "\xFF" + text.substr(3000));
  const std::string named = Print("s.txt", "--encoding utf-8");
  EXPECT_EQ(Print("s.txt"), named);
  EXPECT_EQ(TextReport(), "kopran2: s.txt: read as UTF-8; 1 malformed sequence printed as \"?\"\n");
  std::string head, rest;
  ASSERT_TRUE(Utf8ToViscii(text.substr(0, 3000).c_str(), head));
  ASSERT_TRUE(Utf8ToViscii(text.substr(3000).c_str(), rest));
  EXPECT_EQ(Convert("s.txt"), TanuRule(head + "?" + rest));
  EXPECT_EQ(TextReport(), "kopran2: s.txt: read as UTF-8; 1 malformed sequence written as \"?\"\n");
}

TEST_F(EncodingsTest, DetectionKeepsVisciiTextsAndTheOptionForcesTheOldBytes) {
  // VISCII whose first high byte comes after 1 MB of ASCII.
  const std::string viscii = Example("vanban.txt");
  WriteFile("late.txt", std::string(1 << 20, 'a') + "\n" + viscii);
  EXPECT_EQ(Convert("late.txt"), TanuRule(std::string(1 << 20, 'a') + "\n" + viscii));
  EXPECT_EQ(TextReport(), "kopran2: late.txt: read as VISCII\n");
  // A VISCII text that is not UTF-8 stays VISCII, and prints as it did.
  EXPECT_EQ(Convert("late.txt", "--encoding viscii"), ReadFile("out.tan"));
  // --encoding viscii on a UTF-8 file gives its bytes as VISCII bytes.
  const std::string utf8 = Example("vanban.utf8.txt");
  WriteFile("u.txt", utf8);
  EXPECT_EQ(Convert("u.txt", "--encoding viscii"), TanuRule(utf8));
  EXPECT_EQ(TextReport(), "");
  WriteFile("u8.txt", utf8);  // (the same bytes as a VISCII file)
  WriteFile("v.txt", utf8);
  EXPECT_EQ(Print("u8.txt", "--encoding VISCII"), Print("v.txt", "--encoding viscii"));
  EXPECT_NE(Print("u8.txt"), Print("v.txt", "--encoding viscii"));
}

TEST_F(EncodingsTest, EncodingOptionMistakes) {
  WriteFile("a.txt", "x\n");
  // A name of no encoding is refused as other arguments are, with the usage.
  EXPECT_EQ(RunProgram("", "--encoding NO-SUCH-ONE --print a.txt"), 2);
  EXPECT_EQ(TextReport().rfind(
                "kopran2: --encoding NO-SUCH-ONE: unknown encoding (not auto, viscii, utf-8 or a "
                "name the system's iconv knows)\n\nUsage: kopran2 [FILE]\n",
                0),
            0u)
      << TextReport();
  EXPECT_FALSE(std::filesystem::exists("cap.prn"));
  // A job that fails before it reads the text says nothing of it.
  EXPECT_EQ(RunProgram("KOPRAN2_PRINTER=file:/nonexistent/cap.prn", "--encoding utf-8 --print a.txt"), 1);
  EXPECT_EQ(ReadFile("err.txt").rfind("kopran2: printer not ready: ", 0), 0u) << ReadFile("err.txt");
  EXPECT_EQ(ReadFile("err.txt").find("read as"), std::string::npos) << ReadFile("err.txt");
  EXPECT_EQ(RunProgram("", "--encoding"), 1);
  EXPECT_NE(ReadFile("err.txt").find("usage"), std::string::npos);
  // The menu takes it too: the option goes, the file stays.
  EXPECT_EQ(RunProgram("", "--encoding cp1258 a.txt"), 2);
  EXPECT_EQ(TextReport(), "kopran2: needs an interactive terminal\n");
  EXPECT_EQ(RunProgram("", "--encoding utf-8 --help"), 0);
  EXPECT_NE(ReadFile("out.txt").find("--encoding NAME"), std::string::npos);
}

// Through the virtual printer: the PDF's text is the file's text composed.
TEST_F(EncodingsTest, VirtualPrinterTextIsTheComposedText) {
  const std::string fonts = std::string(KOPRAN2_BUILD_DIR) + "/fonts";
  if (!std::filesystem::exists(fonts + "/Courier.kpf")) GTEST_SKIP() << "fonts not built";
  std::filesystem::remove("Courier.kpf");
  const std::string nfc = Example("vanban.utf8.txt");
  WriteFile("nfd.txt", Nfd(nfc));
  // Page numbers on, so that the page-number lines must be told apart.
  WriteFile("KOPRAN.PAR", "0 1 10 0 1 9999 1 3 57 1 39 0 nfd.txt");
  ASSERT_EQ(RunProgram("KOPRAN2_FONTS=" + fonts + " KOPRAN2_PRINTER=pdf:out.pdf", "--print nfd.txt"),
            0)
      << ReadFile("err.txt");
  EXPECT_EQ(TextReport(), "kopran2: nfd.txt: read as UTF-8\n");
  ASSERT_EQ(std::system("pdftotext -layout out.pdf text.txt"), 0);
  auto lines = [](const std::string& text, bool drop_numbers) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string s; std::getline(in, s);) {
      std::string squeezed;
      for (char c : s)
        if (!((c == ' ' || c == '\f' || c == '\t') && (squeezed.empty() || squeezed.back() == ' ')))
          squeezed += (c == '\f' || c == '\t') ? ' ' : c;
      while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
      if (squeezed.empty()) continue;
      if (drop_numbers && squeezed.find_first_not_of("0123456789") == std::string::npos) continue;
      v.push_back(squeezed);
    }
    return v;
  };
  const std::vector<std::string> want = lines(nfc, false);
  const std::vector<std::string> got = lines(ReadFile("text.txt"), true);
  ASSERT_GT(want.size(), 20u);
  EXPECT_EQ(got, want);
}

// On the menu the report stands on the prompt area after the job, until the
// next key.
class MenuReportTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteFile("Courier.kpf", std::string(51200, '\x11'));
    MenuSettings().font_name = "Courier";
    MenuSettings().text_file = "text.txt";
    WriteMessages();
    // The look-alikes and "?" of a printer with no face for the characters
    // beyond VISCII.
    MenuSession().beyond_viscii = false;
  }
  void TearDown() override {
    MenuSession().beyond_viscii = true;
    ProgramTest::TearDown();
  }
  void Run(const std::string& keys) {
    Keys(keys);
    EXPECT_THROW(ServiceCommands(), KeysExhausted);
  }
  TempDir dir;
};

// The prompt area after a command: rows 24 and 25 as one line, without
// the blanks at the end of each (a line breaks between words, the blank of
// the break beginning row 25).
std::string PromptArea() {
  return RowFrom(24, 1) + RowFrom(25, 1);
}

TEST_F(MenuReportTest, AfterThePrintAndTheConversion) {
  WriteFile("text.txt", "\u2018x\u2019 \u2663\n");
  Run("p ");
  const std::string line = MenuSession().text.ReadReport();
  EXPECT_EQ(line,
            "read as UTF-8; 1 character not in VISCII printed as \"?\"; 2 characters printed as "
            "ASCII look-alikes");
  // The report ends the line that tells where the job went.
  EXPECT_EQ(RowFrom(24, 1).rfind(" Printed 1 page to ", 0), 0u) << RowFrom(24, 1);
  EXPECT_NE(PromptArea().find(". Read as UTF-8; 1 character not in VISCII printed as \"?\"; 2 "
                              "characters printed as ASCII look-alikes."),
            std::string::npos)
      << PromptArea();
  EXPECT_NE(printed.find("'x' ?"), std::string::npos);
  Run(kDown);
  EXPECT_EQ(PromptArea(), "");
  Run("cout.tan\r");
  EXPECT_EQ(ReadFile("out.tan"), "'x' ?\n");
  EXPECT_EQ(PromptArea(),
            " Converted to out.tan. Read as UTF-8; 1 character not in VISCII written as \"?\"; 2 "
            "characters written as ASCII look-alikes.");
  // A VISCII file says so after the line on the job; one of ASCII alone
  // leaves only the line.
  WriteFile("text.txt", "t\xAA\n");
  Run("p ");
  EXPECT_NE(PromptArea().find(". Read as VISCII."), std::string::npos) << PromptArea();
  EXPECT_EQ(PromptArea().rfind(" Printed 1 page to ", 0), 0u) << PromptArea();
  Run(kDown);
  WriteFile("text.txt", "t\n");
  Run("p ");
  EXPECT_EQ(PromptArea().find("Read as"), std::string::npos) << PromptArea();
  EXPECT_EQ(PromptArea().rfind(" Printed 1 page to ", 0), 0u) << PromptArea();
  // A print abandoned at the start key leaves nothing.
  WriteFile("text.txt", "\u2663\n");
  Run("p\x1b");
  EXPECT_EQ(PromptArea(), "");
}

TEST_F(MenuReportTest, NothingWhenTheJobReadNoText) {
  NamedEncoding utf8("utf-8");
  ASSERT_TRUE(utf8.named());
  WriteFile("text.txt", "x\n");
  MenuSettings().font_name = "Missing";  // the job ends before the text is read
  Run("p ");
  EXPECT_EQ(PromptArea().find("Read as"), std::string::npos) << PromptArea();
  MenuSettings().font_name = "Courier";
  Run("p ");
  EXPECT_EQ(PromptArea().substr(PromptArea().size() - 16), ". Read as UTF-8.") << PromptArea();
}

}  // namespace
}  // namespace kopran::test
