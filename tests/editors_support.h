// Shared fixture of the setting-editor tests: the menu screen drawn from the
// default settings, and a way to tell which menu lines an editor redrew.
#pragma once
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "console/prompt.h"
#include "harness.h"
#include "settings_ui/editors.h"
#include "settings_ui/lines.h"
#include "shell/menu.h"

namespace kopran::test {

class EditorTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    MenuSettings().font_name = "Courier";
    NormalBackground();
    WriteMessages();
  }

  // Runs an editor on the menu's settings over a whole key script; the
  // editor must return without asking for a key past it.
  void Run(void (*editor)(JobSettings&), const std::string& keys) {
    Keys(keys);
    editor(MenuSettings());
    EXPECT_FALSE(KeyWaiting()) << "keys left over";
  }

  // Runs an editor until it waits for a key past the script, so that the
  // prompt area can be looked at in the middle of an entry.
  void RunUntilWaiting(void (*editor)(JobSettings&), const std::string& keys) {
    Keys(keys);
    EXPECT_THROW(editor(MenuSettings()), KeysExhausted);
  }

  // Overwrites the setting lines (rows 6 to 18) with a marker; afterwards
  // RedrawnRows() names the rows that were drawn again.
  void MarkSettingRows() {
    for (int row = MenuRow(kFirstMenuLine); row <= MenuRow(kLastSettingLine); ++row) {
      ConGoto(kMenuColumn, row);
      ConWrite("#MARK#");
    }
    NormalBackground();
  }
  std::set<int> RedrawnRows() {
    std::set<int> rows;
    for (int row = MenuRow(kFirstMenuLine); row <= MenuRow(kLastSettingLine); ++row)
      if (Row(row).substr(14, 6) != "#MARK#") rows.insert(row);
    return rows;
  }

  // The attribute of every cell of a text written at (col,row) equals attr.
  static bool TextHasAttr(int col, int row, const std::string& text, unsigned char attr) {
    if (Row(row).substr(col - 1, text.size()) != text) return false;
    for (int c = col; c < col + static_cast<int>(text.size()); ++c)
      if (AttrAt(c, row) != attr) return false;
    return true;
  }
};

}  // namespace kopran::test
