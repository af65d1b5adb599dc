// The system's paper, for a first run without KOPRAN.PAR: what libpaper
// says (the PAPERSIZE variable, the file PAPERCONF names, /etc/papersize,
// else its built-in default), when it is one of the program's papers.
#pragma once

namespace kopran {

// The row of the system's paper in the paper table, or the first row (0) when
// the system names none of the program's papers.
int SystemPaperRow();

// The row of a paper's name as libpaper spells it ("a4", "letter",
// "legal", "executive", in any case), or -1.
int PaperRowOfSystemName(const char* name);

}  // namespace kopran
