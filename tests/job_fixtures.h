// The print job's test fixtures: a job of the menu's settings over a text
// file (PrintJobTest), and the same on small pages (SmallPageTest): top line
// 2, bottom line 3, one blank of offset, 3 lines per inch (the page number
// one line under the bottom line), page-number column 2, the soft fonts
// already downloaded.
#pragma once
#include <cstring>
#include <string>

#include "harness.h"
#include "shell/jobs.h"
#include "shell/menu.h"

namespace kopran::test {

class PrintJobTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    MenuSettings().font_name = "Courier";
    MenuSettings().text_file = "text.txt";
    WriteMessages();
  }
  std::string Job(const std::string& text) {
    WriteFile("text.txt", text);
    printed.clear();
    EXPECT_EQ(RunPrintJob(), PrintDone);
    return printed;
  }
  TempDir dir;
};

class SmallPageTest : public PrintJobTest {
 protected:
  void SetUp() override {
    PrintJobTest::SetUp();
    MenuSession().font.downloaded = 1;
    MenuSettings().top_margin = 2;
    MenuSettings().bottom_margin = 3;
    MenuSettings().left_offset = 1;
    MenuSettings().spacing = 3;
    MenuSettings().page_num_column = 2;
  }
  // The set-up commands of a job on these pages.
  static constexpr const char* kSetup = "\x1b&l16C\x1b&l33P";
};

}  // namespace kopran::test
