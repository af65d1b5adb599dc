// Any file name works: a table of names that VISCII cannot hold, or that
// are longer than KOPRAN.PAR's field, or that are not UTF-8, through
// --print (with the header, into a PDF), --convert (as the text and as the
// output), KOPRAN.PAR (written and read back), and the filter's title.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "job/setting_rows.h"
#include "shell/param_name.h"
#include "shell/startup.h"
#include "text/viscii.h"

namespace kopran::test {
namespace {

using namespace std::string_literals;

const std::string kLongFolders = std::string(150, 'd') + "/" + std::string(150, 'e');

struct NameCase {
  const char* what;
  std::string name;       // the file's name, in a folder of its own
  std::string message;    // how the program's messages show it
  std::string header;     // what the page header shows of it, its characters as themselves
  std::string lookalike;  // ... as look-alikes and "?" (no face drawing them)
  std::string field;      // KOPRAN.PAR's first-line field, as UTF-8 (a stray byte as it is)
  bool held;              // the field alone gives the name back (no file= entry)
};

const std::vector<NameCase>& Names() {
  static const std::vector<NameCase> names = {
      {"a typographic apostrophe", "Tom\u2019s notes.txt", "Tom\u2019s notes.txt", "Tom\u2019s notes.txt",
       "Tom's notes.txt", "Tom?s notes.txt", false},
      {"a dash", "B\u00e1o c\u00e1o \u2013 b\u1ea3n cu\u1ed1i.txt", "B\u00e1o c\u00e1o \u2013 b\u1ea3n cu\u1ed1i.txt",
       "B\u00e1o c\u00e1o \u2013 b\u1ea3n cu\u1ed1i.txt", "B\u00e1o c\u00e1o - b\u1ea3n cu\u1ed1i.txt",
       "B\u00e1o c\u00e1o ? b\u1ea3n cu\u1ed1i.txt", false},
      {"NFD, as macOS writes it", "Ba\xcc\x81o ca\xcc\x81o.txt", "Ba\xcc\x81o ca\xcc\x81o.txt",
       "B\u00e1o c\u00e1o.txt", "B\u00e1o c\u00e1o.txt", "Ba?o ca?o.txt", false},
      {"NFD with a horn", "Ngu\xcc\x9bo\xcc\x9b\xcc\x80i ba\xcc\x81n.txt", "Ngu\xcc\x9bo\xcc\x9b\xcc\x80i ba\xcc\x81n.txt",
       "Ng\u01b0\u1eddi b\u00e1n.txt", "Ng\u01b0\u1eddi b\u00e1n.txt", "Ngu?o??i ba?n.txt", false},
      {"an emoji", "ghi ch\u00fa \U0001F600.txt", "ghi ch\u00fa \U0001F600.txt", "ghi ch\u00fa \U0001F600.txt",
       "ghi ch\u00fa ?.txt", "ghi ch\u00fa ?.txt", false},
      {"Chinese", "\u62a5\u544a.txt", "\u62a5\u544a.txt", "\u62a5\u544a.txt", "??.txt", "??.txt", false},
      {"a path of 300 bytes and more", kLongFolders + "/B\u00e1o c\u00e1o cu\u1ed1i.txt",
       kLongFolders + "/B\u00e1o c\u00e1o cu\u1ed1i.txt", "/B\u00e1o c\u00e1o cu\u1ed1i.txt",
       "/B\u00e1o c\u00e1o cu\u1ed1i.txt", std::string(59, 'd') + ".../B\u00e1o c\u00e1o cu\u1ed1i.txt", false},
      {"a line feed", "d\u00f2ng\nm\u1edbi.txt", "d\u00f2ng\\nm\u1edbi.txt", "d\u00f2ng\\nm\u1edbi.txt",
       "d\u00f2ng\\nm\u1edbi.txt", "d\u00f2ng?m\u1edbi.txt", false},
      {"an equals sign", "a=b \u2019.txt", "a=b \u2019.txt", "a=b \u2019.txt", "a=b '.txt", "a=b ?.txt", false},
      {"a stray byte (not UTF-8)", "caf\xe9.txt", "caf\\xe9.txt", "caf\\xe9.txt", "caf\\xe9.txt", "caf\xe9.txt",
       false},
      {"Vietnamese that VISCII holds", "Truy\u1ec7n Ki\u1ec1u.txt", "Truy\u1ec7n Ki\u1ec1u.txt",
       "Truy\u1ec7n Ki\u1ec1u.txt", "Truy\u1ec7n Ki\u1ec1u.txt", "Truy\u1ec7n Ki\u1ec1u.txt", true},
  };
  return names;
}

// The text of every file of the table.
constexpr char kText[] = "Xin ch\xc3\xa0o th\xe1\xba\xbf gi\xe1\xbb\x9bi\n";

// Writes the text under name, making its folders.
void WriteText(const std::string& name) {
  const std::filesystem::path path(name);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  WriteFile(name, kText);
}

// The first line of a PDF's text (the page header), its end's blanks
// dropped.
std::string FirstPdfLine(const std::string& pdf) {
  const std::string command = "pdftotext -layout '" + pdf + "' pdf.txt";
  if (std::system(command.c_str()) != 0) return "(pdftotext failed)";
  std::string text = ReadFile("pdf.txt");
  const std::size_t start = text.find_first_not_of("\n\f ");
  if (start == std::string::npos) return "";
  text = text.substr(start, text.find('\n', start) - start);
  return text;
}

bool HasFonts() { return std::filesystem::exists(std::string(KOPRAN2_BUILD_DIR) + "/fonts/Courier.kpf"); }

// --print NAME --header into a PDF: the file opens by its name, the job
// prints, and the header shows the name.
TEST(FileNames, PrintWithTheHeaderShowsTheName) {
  if (!HasFonts()) GTEST_SKIP() << "fonts not built";
  TempDir dir;
  for (const NameCase& c : Names()) {
    SCOPED_TRACE(c.what);
    WriteText(c.name);
    std::filesystem::remove("out.pdf");
    std::string err;
    ASSERT_EQ(RunProgramExactly({"--print", "--header", c.name}, {"KOPRAN2_PRINTER=pdf:out.pdf"}, &err), 0) << err;
    EXPECT_EQ(err.rfind("kopran2: Printed 1 page to ", 0), 0u) << err;
    EXPECT_NE(err.find("kopran2: " + c.message + ": read as UTF-8"), std::string::npos) << err;
    const std::string header = FirstPdfLine("out.pdf");
    EXPECT_TRUE(header.find(c.header) != std::string::npos || header.find(c.lookalike) != std::string::npos)
        << header;
    EXPECT_NE(header.find("page 1"), std::string::npos) << header;
  }
}

// --convert with each name as the text and as the output: the output is
// written under its name exactly, and the messages show it.
TEST(FileNames, ConvertTakesEachNameAsTheTextAndAsTheOutput) {
  TempDir dir;
  WriteFile("in.txt", kText);
  std::string expected;
  for (const NameCase& c : Names()) {
    SCOPED_TRACE(c.what);
    WriteText(c.name);
    std::string err;
    ASSERT_EQ(RunProgramExactly({"--convert", c.name, "out.tanu"}, {}, &err), 0) << err;
    if (expected.empty()) expected = ReadFile("out.tanu");
    EXPECT_EQ(ReadFile("out.tanu"), expected);
    EXPECT_EQ(err, "kopran2: Converted to out.tanu.\nkopran2: " + c.message + ": read as UTF-8\n");
    const std::string out = c.name + ".tanu";
    ASSERT_EQ(RunProgramExactly({"--convert", "in.txt", out}, {}, &err), 0) << err;
    EXPECT_EQ(ReadFile(out), expected);
    EXPECT_EQ(err, "kopran2: Converted to " + c.message + ".tanu.\nkopran2: in.txt: read as UTF-8\n");
    // The output that is the text itself is refused by its name.
    ASSERT_EQ(RunProgramExactly({"--convert", c.name, c.name}, {}, &err), 1);
    EXPECT_EQ(err, "kopran2: output file cannot have the same name as " + c.message + "\n");
    EXPECT_EQ(ReadFile(c.name), kText);
  }
  ASSERT_FALSE(expected.empty());
}

class ParamName : public ProgramTest {
 protected:
  void Start(const char* arg = nullptr) {
    char arg0[] = "kopran2";
    std::string a = arg ? arg : "";
    char* argv[] = {arg0, a.data(), nullptr};
    Initialize(arg ? 2 : 1, argv);
  }
  TempDir dir;
};

constexpr char kNumbers[] = "0 1 10 0 1 9999 1 3 57 0 39 0 ";

// The field as its bytes in the file: VISCII, a stray byte as it is.
std::string FieldBytes(const std::string& utf8) {
  std::string viscii;
  Utf8ToViscii(utf8.c_str(), viscii);
  return viscii;
}

// Written and read back, every name of the table comes back whole; the
// first line's field is its VISCII form where that holds it, as the file
// has always had it, and a stand-in with the name in file= where not.
TEST_F(ParamName, EveryNameRoundTrips) {
  std::vector<NameCase> cases = Names();
  const std::string ascii79(79, 'n');
  cases.push_back({"79 bytes fill the field", ascii79, "", "", "", ascii79, true});
  cases.push_back({"80 bytes", ascii79 + "x", "", "", "", "..." + std::string(75, 'n') + "x", false});
  cases.push_back({"a blank at the end", "name.txt ", "", "", "", "name.txt?", false});
  cases.push_back({"a blank at the start", " name.txt", "", "", "", "?name.txt", false});
  cases.push_back({"a tab inside", "a\tb.txt", "", "", "", "a\tb.txt", true});
  cases.push_back({"a percent sign and a backslash", "50%\\\u2019.txt", "", "", "", "50%\\?.txt", false});
  cases.push_back({"Ctrl-Z, which ends a text file", "a\x1a.txt", "", "", "", "a?.txt", false});
  cases.push_back({"a C0 control that is a VISCII letter's byte", "a\x02.txt", "", "", "", "a?.txt", false});
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSettings();
    MenuSettings().text_file = c.name;
    ASSERT_TRUE(SaveEnvironment());
    const std::string par = ReadFile("KOPRAN.PAR");
    const std::string first = par.substr(0, par.find('\n'));
    EXPECT_EQ(first, kNumbers + FieldBytes(c.field));
    EXPECT_LE(first.size() - std::strlen(kNumbers), static_cast<std::size_t>(kMaxNameLength));
    EXPECT_EQ(par.find("file="), c.held ? std::string::npos : first.size() + 1) << par;
    if (c.held) EXPECT_EQ(par, first);
    ResetSettings();
    Start();
    EXPECT_EQ(MenuSettings().text_file, c.name);
    // Saved again, the same file.
    ASSERT_TRUE(SaveEnvironment());
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), par);
  }
}

// The entry's form: characters from U+00A0 up and printable ASCII as they
// are, every other byte as %XX; a value it does not write is none.
TEST(ParamNameForm, TheEntryIsLosslessAndReadable) {
  const struct {
    std::string name, value;
  } cases[] = {
      {"Tom\u2019s notes.txt", "Tom\u2019s%20notes.txt"},
      {"d\u00f2ng\nm\u1edbi.txt", "d\u00f2ng%0Am\u1edbi.txt"},
      {"a=b.txt", "a=b.txt"},
      {"50%\\x", "50%25%5Cx"},
      {"caf\xe9\t\x7f.txt", "caf%E9%09%7F.txt"},
      {"\xc2\x9b" "c1", "%C2%9Bc1"},
      {"\U0001F600", "\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NameKeyValue(c.name), c.value);
    std::string back;
    ASSERT_TRUE(NameOfKeyValue(c.value, back));
    EXPECT_EQ(back, c.name);
  }
  std::string name;
  for (const char* bad : {"50%", "50%2", "%zz", "a%00b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(NameOfKeyValue(bad, name));
  }
  // A path's length and no more, as the command line takes.
  EXPECT_TRUE(NameOfKeyValue(std::string(kMaxPathLength, 'p'), name));
  EXPECT_FALSE(NameOfKeyValue(std::string(kMaxPathLength + 1, 'p'), name));
}

// Files as an older version leaves them: its field read as it always was;
// a file= entry it kept while the user chose another name there gives way
// to the field, and is not written again; a name it kept as its own bytes
// (not UTF-8) opens as it did.
TEST_F(ParamName, FilesOfAnOlderVersionReadAsBefore) {
  struct Case {
    const char* what;
    std::string par;
    std::vector<std::string> files;  // that exist
    std::string name;                // the text file's name read
    std::string saved;               // KOPRAN.PAR saved at once
  } cases[] = {
      {"a VISCII name", kNumbers + FieldBytes("Truy\u1ec7n Ki\u1ec1u.txt"), {}, "Truy\u1ec7n Ki\u1ec1u.txt",
       kNumbers + FieldBytes("Truy\u1ec7n Ki\u1ec1u.txt")},
      {"another name chosen, the entry kept", kNumbers + "other.txt"s + "\nfile=Tom\u2019s%20notes.txt wrap=on\n",
       {}, "other.txt", kNumbers + "other.txt"s + "\nwrap=on\n"},
      {"the entry with its stand-in", kNumbers + "Tom?s notes.txt"s + "\nfile=Tom\u2019s%20notes.txt\n", {},
       "Tom\u2019s notes.txt", kNumbers + "Tom?s notes.txt"s + "\nfile=Tom\u2019s%20notes.txt\n"},
      {"an entry that is no name", kNumbers + "Tom?s notes.txt"s + "\nfile=50%\n", {}, "Tom?s notes.txt",
       kNumbers + "Tom?s notes.txt"s},
      {"own bytes, the only file", kNumbers + "caf\xe9.txt"s, {"caf\xe9.txt"}, "caf\xe9.txt",
       kNumbers + "caf\xe9.txt"s + "\nfile=caf%E9.txt\n"},
      {"own bytes, the UTF-8 name there too", kNumbers + "caf\xe9.txt"s, {"caf\xe9.txt", "caf\u00e9.txt"},
       "caf\u00e9.txt", kNumbers + "caf\xe9.txt"s},
      {"own bytes, no file", kNumbers + "caf\xe9.txt"s, {}, "caf\u00e9.txt", kNumbers + "caf\xe9.txt"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e.path());
    for (const std::string& f : c.files) WriteFile(f, kText);
    WriteFile("KOPRAN.PAR", c.par);
    ResetSettings();
    Start();
    EXPECT_EQ(MenuSettings().text_file, c.name);
    ASSERT_TRUE(SaveEnvironment());
    EXPECT_EQ(ReadFile("KOPRAN.PAR"), c.saved);
  }
}

// A name of the command line for the menu is kept as it is given, and the
// next run without one reads it back.
TEST_F(ParamName, ANameOfTheCommandLineIsKeptForTheNextRun) {
  for (const NameCase& c : Names()) {
    SCOPED_TRACE(c.what);
    ResetSettings();
    Start(c.name.c_str());
    EXPECT_EQ(MenuSettings().text_file, c.name);
    ASSERT_TRUE(SaveEnvironment());
    ResetSettings();
    Start();
    EXPECT_EQ(MenuSettings().text_file, c.name);
  }
}

}  // namespace
}  // namespace kopran::test
