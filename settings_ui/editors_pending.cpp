// Editors still to come: each takes the highlight and returns.
#include "settings_ui/editors.h"
#include "shell/menu.h"

namespace kopran {

void EnterFileName() { MakeCurrentLine(-2); }
void SelectFontName() { MakeCurrentLine(-1); }
void EnterFontName() {}
void MoveFontBox(char) {}
void SetPitch() { MakeCurrentLine(0); }
void SetStartingPage() { MakeCurrentLine(3); }
void SetEndingPage() { MakeCurrentLine(4); }
void SetFirstPage() { MakeCurrentLine(5); }
void SetPaging() { MakeCurrentLine(8); }
void SetLeftOffset() { MakeCurrentLine(1); }
void SetPageNumColumn() { MakeCurrentLine(9); }
void SetLineSpacing() { MakeCurrentLine(2); }
void MoveLSBox(char) {}
void SetTopMargin() { MakeCurrentLine(6); }
void SetBottomMargin() { MakeCurrentLine(7); }
void SetPaperSize() { MakeCurrentLine(10); }
void MoveSizeBox(char) {}

}  // namespace kopran
