// The CUPS filter's options onto the print settings: the same settings as
// the menu's editors make from the defaults, the margins in points to the
// nearest line or column, the page range counted from the first page, the
// model's defaults where the job gives nothing, and every value that the
// menu does not offer left out, the job printed without it, with the
// option named.
#include <cups/cups.h>

#include <array>
#include <cstring>
#include <vector>
#include <regex>
#include <sstream>

#include "download_expectation.h"
#include "editors_support.h"
#include "filter/options.h"
#include "printer/softfont.h"
#include "job/page_selection.h"

namespace kopran::test {
namespace {

// Fonts as the program finds them: the current folder, then the folders
// of KOPRAN2_FONTS, the installation and the build.
const FontFinder& TestFonts() {
  static const FontFinder fonts{true, FontFolders(std::getenv("KOPRAN2_FONTS"))};
  return fonts;
}

using Settings = std::array<int, 12>;

// The twelve numbers that the parameter file stores, in its order: of the
// menu's settings, and of a job's.
Settings Current() {
  return {MenuSettings().font,  MenuSettings().pitch,   MenuSettings().left_offset, MenuSettings().spacing, MenuSettings().starting_page, MenuSettings().ending_page,
          MenuSettings().first_page,    MenuSettings().top_margin,     MenuSettings().bottom_margin, MenuSettings().paging,          MenuSettings().page_num_column, MenuSettings().paper};
}
Settings Numbers(const JobSettings& s) {
  return {s.font,       s.pitch,         s.left_offset,   s.spacing,        s.starting_page, s.ending_page,
          s.first_page, s.top_margin,    s.bottom_margin, s.paging,         s.page_num_column, s.paper};
}

std::string Show(const Settings& s) {
  std::string out;
  for (int v : s) out += std::to_string(v) + " ";
  return out;
}

class FilterOptionsTest : public EditorTest {
 protected:
  Settings FromOptions(const char* options, const OptionList& model = {}) {
    std::vector<std::string> dropped;
    EXPECT_TRUE(SettingsFromOptions(ParseJobOptions(options), model, last_, dropped, TestFonts())) << options;
    EXPECT_TRUE(dropped.empty()) << options << ": " << (dropped.empty() ? "" : dropped[0]);
    return Numbers(last_);
  }
  JobSettings last_;
};

// Each case: the options, and the keys that the menu's editors take for the
// same choices (0: that editor is not run), in the filter's order.
struct EditorCase {
  const char* options;
  char paper;    // SetPaperSize: L, A, G, E
  char spacing;  // SetLineSpacing: 0..4
  char pitch;    // SetPitch: 0, 1
  bool paging;   // SetPaging: Y
};

TEST_F(FilterOptionsTest, PaperSpacingPitchAndNumbersRescaleAsTheEditorsDo) {
  const EditorCase cases[] = {
      {"media=A4 lpi=5", 'A', '1', 0, false},
      {"PageSize=Legal lpi=3 kopran-page-numbers=on", 'G', '3', 0, true},
      {"media=Executive lpi=2.5 cpi=10 kopran-page-numbers=on", 'E', '4', '0', true},
      {"cpi=10", 0, 0, '0', false},
      {"lpi=4 kopran-page-numbers=on PageSize=A4", 'A', '2', 0, true},
      {"media=na_legal_8.5x14in lpi=6 cpi=12", 'G', '0', '1', false},
      {"media=iso_a4_210x297mm,tray1 lpi=3", 'A', '3', 0, false},
      {"KopranPageNumbers=True PageSize=Executive", 'E', 0, 0, true},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.options);
    ResetSettings();
    if (c.paper) Run(SetPaperSize, std::string(1, c.paper));
    if (c.spacing) Run(SetLineSpacing, std::string(1, c.spacing));
    if (c.pitch) Run(SetPitch, std::string(1, c.pitch));
    if (c.paging) Run(SetPaging, "y");
    const Settings editors = Current();
    const Settings filter = FromOptions(c.options);
    EXPECT_EQ(Show(filter), Show(editors));
  }
}

struct Expected {
  const char* options;
  const char* settings;  // the twelve stored numbers
};

TEST_F(FilterOptionsTest, MarginsPagesFontsAndColumns) {
  const Expected cases[] = {
      {"", "0 1 10 0 1 9999 1 3 57 0 39 0 "},
      // 1 inch from each edge on Executive, whose logical page begins a
      // quarter inch in: column 9 of Elite, line 4, and 3 lines above the
      // end of the 57 lines.
      {"page-left=72 page-top=72 page-bottom=72 media=Executive", "0 1 9 0 1 9999 1 4 54 0 39 3 "},
      // Three quarters of an inch at Pica on Letter: (0.75 - 0.25) * 10 = 5 columns.
      {"cpi=10 page-left=54", "0 0 5 0 1 9999 1 3 57 0 33 0 "},
      // A4's logical page begins 71/300 inch in: (1 - 0.2367) * 12 = 9.2 columns.
      {"media=A4 page-left=72", "0 1 9 0 1 9999 1 3 61 0 39 1 "},
      // and 2 inches in at Pica: (2 - 0.2367) * 10 = 17.6.
      {"media=A4 cpi=10 page-left=144", "0 0 18 0 1 9999 1 3 61 0 33 1 "},
      // 1.5 inch at 3 lines per inch: line 1 + 3.
      {"lpi=3 page-top=108", "0 1 10 3 1 9999 1 4 29 0 39 0 "},
      {"page-ranges=2-3 kopran-first-page-number=5", "0 1 10 0 6 7 5 3 57 0 39 0 "},
      {"page-ranges=4", "0 1 10 0 4 4 1 3 57 0 39 0 "},
      {"page-ranges=3-", "0 1 10 0 3 9999 1 3 57 0 39 0 "},
      {"page-ranges=-2 kopran-first-page-number=9990", "0 1 10 0 9990 9991 9990 3 57 0 39 0 "},
      {"page-ranges=5-20 kopran-first-page-number=9990", "0 1 10 0 9994 9999 9990 3 57 0 39 0 "},
      // An end beyond any page, however large, is the end of the text.
      {"kopran-first-page-number=2 page-ranges=1-9223372036854775807", "0 1 10 0 2 9999 2 3 57 0 39 0 "},
      {"kopran-first-page-number=2 page-ranges=1-99999999999999999999999", "0 1 10 0 2 9999 2 3 57 0 39 0 "},
      {"kopran-first-page-number=9000 page-ranges=2-9223372036854775807", "0 1 10 0 9001 9999 9000 3 57 0 39 0 "},
      // Several ranges: from the first page of the first to the last of the last.
      {"page-ranges=2-3,7-9,12", "0 1 10 0 2 12 1 3 57 0 39 0 "},
      {"page-ranges=5,1-2 kopran-first-page-number=3", "0 1 10 0 3 7 3 3 57 0 39 0 "},
      // The models' own names, and a custom first number.
      {"KopranPitch=10 KopranLineSpacing=3", "0 0 8 3 1 9999 1 2 29 0 33 0 "},
      {"KopranFirstPageNumber=Custom.17 KopranPageNumberColumn=12", "0 1 10 0 17 9999 17 3 57 0 12 0 "},
      {"KopranLeftOffset=0 KopranTopLine=6 KopranBottomLine=50", "0 1 0 0 1 9999 1 6 50 0 39 0 "},
      {"KopranLeftOffset=Auto KopranTopLine=Auto KopranPageNumberColumn=Auto", "0 1 10 0 1 9999 1 3 57 0 39 0 "},
      // The job's IPP name wins over the model's.
      {"cpi=12 KopranPitch=10", "0 1 10 0 1 9999 1 3 57 0 39 0 "},
      {"kopran-font=Palatino", "2 1 10 0 1 9999 1 3 57 0 39 0 "},
      {"KopranFont=Prestige kopran-page-numbers=off", "3 1 10 0 1 9999 1 3 57 0 39 0 "},
      {"kopran-font=chancery", "1 1 10 0 1 9999 1 3 57 0 39 0 "},
      {"kopran-page-number-column=85", "0 1 10 0 1 9999 1 3 57 0 85 0 "},
      {"cpi=10 kopran-page-number-column=70", "0 0 8 0 1 9999 1 3 57 0 70 0 "},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(Show(FromOptions(c.options)), c.settings);
  }
  FromOptions("kopran-font=Palatino");
  EXPECT_EQ(last_.font_name, "Palatino");
}

// The pages a job prints, counted from its first page as 1.
TEST_F(FilterOptionsTest, SeveralRangesAndOddOrEvenPages) {
  const struct {
    const char* options;
    std::vector<int> printed;  // of pages 1 to 12
  } cases[] = {
      {"", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"page-ranges=1-2,5-6", {1, 2, 5, 6}},
      {"page-ranges=9-,2", {2, 9, 10, 11, 12}},
      {"page-set=odd", {1, 3, 5, 7, 9, 11}},
      {"page-set=even page-ranges=3-8", {4, 6, 8}},
      {"page-set=all page-ranges=4-5,11-99999999999999999999", {4, 5, 11, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    FromOptions(c.options);
    std::vector<int> printed;
    for (int page = 1; page <= 12; ++page)
      if (page + last_.first_page - 1 >= last_.starting_page && page + last_.first_page - 1 <= last_.ending_page &&
          last_.pages.Prints(page))
        printed.push_back(page);
    EXPECT_EQ(printed, c.printed);
  }
}

TEST_F(FilterOptionsTest, AnInstalledFontByItsBaseName) {
  TempDir dir;
  WriteFile("Rieng.kpf", std::string(51200, '\x33'));
  EXPECT_EQ(Show(FromOptions("kopran-font=Rieng")), "4 1 10 0 1 9999 1 3 57 0 39 0 ");
  EXPECT_EQ(last_.font_name, "Rieng");
  EXPECT_EQ(last_.font_file, "Rieng.kpf");
}

TEST_F(FilterOptionsTest, ValuesTheMenuDoesNotOfferAreRefusedByName) {
  TempDir dir;
  WriteFile("Rieng.kpf", std::string(51200, '\x33'));
  WriteFile("Rieng?.kpf", std::string(51200, '\x33'));  // what a lacking letter would become
  const char* cases[][2] = {
      {"cpi=11", "cpi=11"},
      {"cpi=ten", "cpi=ten"},
      {"lpi=7", "lpi=7"},
      {"media=A3", "media=A3"},
      {"media=tray1", "media=tray1"},
      {"PageSize=A5 media=A4", "PageSize=A5"},
      {"page-ranges=9-3", "page-ranges=9-3"},
      {"page-ranges=1-2,,5-6", "page-ranges=1-2,,5-6"},
      {"page-ranges=1-2,6-5", "page-ranges=1-2,6-5"},
      {"page-set=third", "page-set=third"},
      {"KopranPitch=11", "KopranPitch=11"},
      {"KopranLineSpacing=7", "KopranLineSpacing=7"},
      {"KopranFirstPageNumber=Custom.0", "KopranFirstPageNumber=Custom.0"},
      {"KopranLeftOffset=96", "KopranLeftOffset=96"},
      {"KopranTopLine=0", "KopranTopLine=0"},
      {"KopranBottomLine=61", "KopranBottomLine=61"},
      {"KopranTopLine=30 KopranBottomLine=20", "KopranBottomLine=20"},
      {"KopranPageNumberColumn=86", "KopranPageNumberColumn=86"},
      {"page-ranges=0-2", "page-ranges=0-2"},
      {"page-ranges=x", "page-ranges=x"},
      {"page-ranges=2 kopran-first-page-number=9999", "page-ranges=2"},
      {"page-ranges=9223372036854775807", "page-ranges=9223372036854775807"},
      {"page-ranges=99999999999999999999-", "page-ranges=99999999999999999999-"},
      {"kopran-font=NoSuchFont", "kopran-font=NoSuchFont"},
      {"kopran-font=./Rieng", "kopran-font=./Rieng"},
      {"kopran-font=Rieng\xe2\x82\xac", "kopran-font=Rieng\xe2\x82\xac"},  // a letter VISCII lacks
      {"KopranFont=Times", "KopranFont=Times"},
      {"kopran-page-numbers=maybe", "kopran-page-numbers=maybe"},
      {"kopran-first-page-number=0", "kopran-first-page-number=0"},
      {"kopran-first-page-number=10000", "kopran-first-page-number=10000"},
      {"kopran-page-number-column=86", "kopran-page-number-column=86"},
      {"cpi=10 kopran-page-number-column=71", "kopran-page-number-column=71"},
      {"kopran-page-number-column=-1", "kopran-page-number-column=-1"},
      {"page-left=0", "page-left=0"},  // column -2: left of column 0
      {"page-left=700", "page-left=700"},
      {"page-top=10", "page-top=10"},
      {"page-top=1e9", "page-top=1e9"},
      {"page-bottom=0", "page-bottom=0"},
      // With page numbers the last lines are kept for the number.
      {"kopran-page-numbers=on page-bottom=36", "page-bottom=36"},
      {"page-top=700 page-bottom=200", "page-bottom=200"},
      {"page-top=720", "page-top=720"},
  };
  // Each job prints without the value: as the job of the options that are
  // left, and the first line names the value (a conflict left without its
  // one side may name the other side next).
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    std::vector<std::string> dropped;
    JobSettings settings;
    ASSERT_TRUE(SettingsFromOptions(ParseJobOptions(c[0]), {}, settings, dropped, TestFonts()));
    ASSERT_FALSE(dropped.empty());
    EXPECT_EQ(dropped[0].rfind(std::string(c[1]) + ": ", 0), 0u) << dropped[0];
    std::string left;
    std::istringstream words(c[0]);
    for (std::string word; words >> word;) {
      bool named = false;
      for (const std::string& line : dropped) named = named || line.rfind(word + ": ", 0) == 0;
      if (!named) left += word + " ";
    }
    const Settings rest = FromOptions(left.c_str());
    EXPECT_EQ(Show(Numbers(settings)), Show(rest)) << "without the value: " << left;
    EXPECT_TRUE(settings.layout == last_.layout);
  }
}

TEST_F(FilterOptionsTest, TheModelsDefaultsStandInForOptionsNotGiven) {
  TempDir dir;
  const std::string model = std::string(KOPRAN2_BUILD_DIR) + "/cups/kopran2-laserjet.ppd";
  const OptionList shipped = ReadModelDefaults(model.c_str());
  ASSERT_EQ(shipped.count("pagesize"), 1u);
  // The models' defaults are the settings' defaults.
  EXPECT_EQ(Show(FromOptions("", shipped)), "0 1 10 0 1 9999 1 3 57 0 39 0 ");
  EXPECT_EQ(shipped.at("kopranoutput"), "PCL");

  // A queue whose defaults were changed (lpadmin -o PageSize=A4 ...).
  std::string text = ReadFile(model);
  for (auto [from, to] : {std::pair{"*DefaultPageSize: Letter", "*DefaultPageSize: A4"},
                          {"*DefaultKopranFont: Courier", "*DefaultKopranFont: Palatino"},
                          {"*DefaultKopranPageNumbers: False", "*DefaultKopranPageNumbers: True"}}) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, std::strlen(from), to);
  }
  WriteFile("queue.ppd", text);
  const OptionList queue = ReadModelDefaults("queue.ppd");
  const Settings by_default = FromOptions("", queue);
  EXPECT_EQ(Show(by_default), Show(FromOptions("PageSize=A4 KopranFont=Palatino kopran-page-numbers=on")));
  EXPECT_EQ(Show(by_default), "2 1 10 0 1 9999 1 3 61 1 39 1 ");
  // The job's own options win.
  EXPECT_EQ(Show(FromOptions("media=Legal kopran-font=Courier KopranPageNumbers=False", queue)),
            Show(FromOptions("PageSize=Legal")));
}

// A job's settings are its own: the menu's store is not touched, whatever
// the options.
TEST_F(FilterOptionsTest, TheMenusSettingsStayAsTheyAre) {
  ResetSettings();
  Run(SetPaperSize, "G");
  Run(SetPitch, "0");
  MenuSettings().left_offset = 42;
  MenuSettings().text_file = "mine.txt";
  MenuSettings().font_name = "Mine";
  const Settings before = Current();
  for (const char* options : {"", "media=A4 lpi=3 cpi=12 kopran-page-numbers=on page-left=100",
                              "kopran-font=Palatino page-ranges=2-3", "cpi=11"}) {
    SCOPED_TRACE(options);
    std::vector<std::string> dropped;
    JobSettings settings;
    SettingsFromOptions(ParseJobOptions(options), {}, settings, dropped, TestFonts());
    EXPECT_EQ(Show(Current()), Show(before));
    EXPECT_EQ(MenuSettings().text_file, "mine.txt");
    EXPECT_EQ(MenuSettings().font_name, "Mine");
  }
}

// The scheduler writes the options as libcups reads them.
TEST(FilterJobOptions, ReadAsLibcupsReadsThem) {
  const char* cases[] = {
      "",
      "cpi=10 lpi=6",
      "  media=A4,tray1   page-ranges=2-3  ",
      "kopran-font='My Font' title=\"a b\" x=it\\'s",
      "nokopran-page-numbers collate noon=1 no",
      "job-uuid=urn:uuid:1234 job-originating-host-name=localhost time-at-creation=1797",
      "media-col={media-size={x-dimension=21000 y-dimension=29700}} PageSize=A4",
      "document-format='text/plain;charset=utf-8' CPI=12",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    OptionList expected;
    cups_option_t* list = nullptr;
    const int n = cupsParseOptions(text, 0, &list);
    for (int i = 0; i < n; ++i) {
      std::string name = list[i].name;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      expected[name] = list[i].value;
    }
    cupsFreeOptions(n, list);
    EXPECT_EQ(ParseJobOptions(text), expected);
  }
}

TEST_F(FilterOptionsTest, TheCharsetComesFromTheOptionsOrTheContentType) {
  EXPECT_EQ(NamedCharset(ParseJobOptions(""), nullptr), "");
  EXPECT_EQ(NamedCharset(ParseJobOptions(""), "text/plain"), "");
  EXPECT_EQ(NamedCharset(ParseJobOptions(""), "text/plain; charset=UTF-8"), "utf-8");
  EXPECT_EQ(NamedCharset(ParseJobOptions("document-format='text/plain;charset=viscii'"), "text/plain"),
            "viscii");
  EXPECT_EQ(NamedCharset(ParseJobOptions("charset=utf-8"), "text/plain; charset=viscii"), "utf-8");
}

// The scheduler's CHARSET variable, after the options and the content type;
// utf-8 there is what the scheduler sets for a job that names none.
TEST_F(FilterOptionsTest, TheCharsetComesFromTheSchedulersVariableLast) {
  struct Case {
    const char* options;
    const char* content_type;
    const char* variable;
    const char* charset;
  };
  const Case cases[] = {
      {"", "text/plain", "windows-1258", "windows-1258"},
      {"", "text/plain", "TCVN5712-1", "tcvn5712-1"},
      {"", "text/plain", "utf-8", ""},
      {"", "text/plain", "UTF-8", ""},
      {"", "text/plain", "", ""},
      {"", nullptr, "utf-16", "utf-16"},
      {"", "text/plain; charset=viscii", "windows-1258", "viscii"},
      {"charset=utf-8", "text/plain", "windows-1258", "utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    EXPECT_EQ(NamedCharset(ParseJobOptions(c.options), c.content_type, c.variable), c.charset);
  }
}

// The text layout's options: texttopdf's wrap and prettyprint, page-right
// in points from the sheet's right edge to a column, the program's own tab
// stops and form feeds.
TEST_F(FilterOptionsTest, TextLayoutOptions) {
  struct Case {
    const char* options;
    LayoutSettings layout;
  } cases[] = {
      {"", {}},
      {"wrap=true", {true, 0, false, false, 0}},
      {"wrap", {true, 0, false, false, 0}},
      {"nowrap", {}},
      {"wrap=false prettyprint=true", {false, 0, true, false, 0}},
      {"kopran-tabs=4", {false, 4, false, false, 0}},
      {"kopran-tabs=16 kopran-tabs=0", {}},  // the last one given counts
      {"kopran-form-feeds=on", {false, 0, false, true, 0}},
      {"kopran-form-feeds=off", {}},
      // Letter, Elite, offset 10: the text's right edge 7.5 inches from the
      // sheet's left edge, 7.25 inches from the logical page's, is column
      // 87, 77 columns after the offset.
      {"page-right=72", {false, 0, false, false, 77}},
      // At the sheet's edge, more than fits: the page's edge.
      {"page-right=0", {}},
      // Pica: the offset becomes 8 columns; 6.5 inches is column 63.
      {"page-right=144 cpi=10", {false, 0, false, false, 55}},
      // A4 is 595 points wide, its logical page 71 dots in: column 84.
      {"page-right=72 PageSize=A4", {false, 0, false, false, 74}},
      // The left margin moves the offset to 22 columns.
      {"page-right=72 page-left=144", {false, 0, false, false, 66}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    FromOptions(c.options);
    EXPECT_EQ(last_.layout, c.layout);
  }
  struct Refused {
    const char* options;
    const char* why;
  } refused[] = {
      {"wrap=maybe", "wrap=maybe: not true or false"},
      {"prettyprint=2", "prettyprint=2: not true or false"},
      {"kopran-form-feeds=page", "kopran-form-feeds=page: not true or false"},
      {"kopran-tabs=1", "kopran-tabs=1: tab stops are every 2 to 16 columns, or 0 for eight blanks"},
      {"kopran-tabs=eight", "kopran-tabs=eight: tab stops are every 2 to 16 columns, or 0 for eight blanks"},
      {"page-right=-1", "page-right=-1: not a distance on the sheet in points"},
      {"page-right=600", "page-right=600: the right margin would lie left of the text"},
  };
  for (const Refused& r : refused) {
    std::vector<std::string> dropped;
    JobSettings settings;
    EXPECT_TRUE(SettingsFromOptions(ParseJobOptions(r.options), {}, settings, dropped, TestFonts())) << r.options;
    EXPECT_EQ(dropped, std::vector<std::string>{r.why});
    EXPECT_TRUE(settings.layout.IsDefault()) << r.options;  // printed without it
  }
}

TEST_F(FilterOptionsTest, TextLayoutFromTheModelsDefaults) {
  TempDir dir;
  for (const char* name : {"kopran2-laserjet.ppd", "kopran2-pdf.ppd"}) {
    SCOPED_TRACE(name);
    const std::string model = std::string(KOPRAN2_BUILD_DIR) + "/cups/" + name;
    const OptionList shipped = ReadModelDefaults(model.c_str());
    // Every layout option is one of the model's, its default the setting's.
    for (const char* key : {"wrap", "prettyprint", "kopran-tabs", "kopran-form-feeds", "page-right"})
      EXPECT_EQ(shipped.count(key), 1u) << key;
    FromOptions("", shipped);
    EXPECT_TRUE(last_.layout.IsDefault());
    std::string text = ReadFile(model);
    for (auto [from, to] : {std::pair{"*Defaultwrap: False", "*Defaultwrap: True"},
                            {"*Defaultkopran-tabs: 0", "*Defaultkopran-tabs: 4"},
                            {"*Defaultpage-right: 0", "*Defaultpage-right: 72"}}) {
      const std::size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, std::strlen(from), to);
    }
    WriteFile("queue.ppd", text);
    const OptionList queue = ReadModelDefaults("queue.ppd");
    FromOptions("", queue);
    EXPECT_EQ(last_.layout, (LayoutSettings{true, 4, false, false, 77}));
    // The job's own options win.
    FromOptions("nowrap kopran-tabs=0 page-right=0", queue);
    EXPECT_TRUE(last_.layout.IsDefault());
  }
}

// The filter itself: the header names the job by its title, not by the
// file the filter reads.
TEST(FilterLayoutRun, HeaderShowsTheJobsTitle) {
  TempDir dir;
  WriteFile("job.txt", "one\ntwo\n");
  const std::string command = std::string("env PPD=") + KOPRAN2_BUILD_DIR +
                              "/cups/kopran2-laserjet.ppd " + KOPRAN2_BUILD_DIR +
                              "/kopran2-filter 7 user 'monthly report' 1 'prettyprint=true page-right=72' job.txt" +
                              " >out.pcl 2>err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile("err.txt");
  const std::string out = ReadFile("out.pcl");
  // 77 columns: the title, blanks, the date and the page number.
  const std::regex header("\r\n {10}monthly report {45}[0-9]{4}-[0-9]{2}-[0-9]{2}  page 1\r\n {10}\r\n {10}one");
  EXPECT_TRUE(std::regex_search(out, header));
  EXPECT_EQ(out.find("/dev/fd"), std::string::npos);
}

// The filter's PCL for a job on a text of several pages, with its PAGE:
// lines counted; the pages are what follows the set-up (the line spacing
// and the page length commands), each to its form feed.
struct FilterJob {
  std::string setup;
  std::vector<std::string> sheets;
  int page_lines = 0;
};
FilterJob RunLaserJetFilter(const std::string& options) {
  const std::string command = std::string("env PPD=") + KOPRAN2_BUILD_DIR +
                              "/cups/kopran2-laserjet.ppd " + KOPRAN2_BUILD_DIR +
                              "/kopran2-filter 7 user pages 1 '" + options + "' job.txt >out.pcl 2>err.txt";
  FilterJob job;
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile("err.txt");
  const std::string pcl = ReadFile("out.pcl");
  std::smatch m;
  const std::regex setup_end("\x1b&l[0-9]+C\x1b&l[0-9]+P");
  const std::size_t download = kopran::test::DownloadEnd(pcl);
  EXPECT_TRUE(std::regex_search(pcl.begin() + static_cast<std::ptrdiff_t>(download), pcl.end(), m, setup_end));
  std::size_t start = download + static_cast<std::size_t>(m.position(0) + m.length(0));
  job.setup = pcl.substr(0, start);
  for (std::size_t ff; (ff = pcl.find('\f', start)) != std::string::npos; start = ff + 1)
    job.sheets.push_back(pcl.substr(start, ff + 1 - start));
  EXPECT_EQ(start, pcl.size()) << "text after the last page";
  const std::string err = ReadFile("err.txt");
  for (std::size_t at = 0; (at = err.find("PAGE: ", at)) != std::string::npos; ++at) ++job.page_lines;
  return job;
}

// A page selection that leaves out the text's last pages ends the job with
// the last page chosen: the pages read past at the end make no sheet.
TEST(FilterLayoutRun, PagesLeftOutAtTheEndMakeNoSheet) {
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 175; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile("job.txt", text);
  for (const char* header : {"", "prettyprint=true "}) {
    SCOPED_TRACE(header);
    // Four pages of 55 lines (53 below a header), the last one short.
    const FilterJob all = RunLaserJetFilter(header);
    ASSERT_EQ(all.sheets.size(), 4u);
    ASSERT_EQ(all.page_lines, 4);
    const struct {
      const char* options;
      std::vector<int> pages;
    } cases[] = {
        {"page-set=odd", {1, 3}},
        {"page-set=even", {2, 4}},
        {"page-ranges=1,5", {1}},
        {"page-ranges=2-3,5", {2, 3}},
        {"page-ranges=1-2", {1, 2}},
        {"page-ranges=4", {4}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.options);
      const std::vector<int>& pages = c.pages;
      const FilterJob got = RunLaserJetFilter(std::string(header) + c.options);
      EXPECT_EQ(got.setup, all.setup);
      ASSERT_EQ(got.sheets.size(), pages.size());
      for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_TRUE(got.sheets[i] == all.sheets[static_cast<std::size_t>(pages[i] - 1)]) << "sheet " << i + 1;
      EXPECT_EQ(got.page_lines, static_cast<int>(pages.size()));
    }
  }
}

}  // namespace
}  // namespace kopran::test
