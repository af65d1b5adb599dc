#include "shell/about.h"

#include "console/prompt.h"
#include "shell/menu.h"

namespace kopran {

// The page as KOPRAN2 has always shown it, mended where it was no longer
// true: the text files it reads (not VISCII alone; the encodings that
// --encoding auto tells apart) and where jobs go (not the parallel port
// alone; the kinds of KOPRAN2_PRINTER).
void ExplainKOPRAN() {
  MakeCurrentLine(kAboutLine);
  ConClear();
  ConGoto(9, 2);
  ConWrite(
      "  KOPRAN2 is a version of KOPRAN modified for VISCII 8-bit text files.\n\r"
      "\n\r"
      "          KOPRAN is a laser printing module supporting TANU version 1.6,\n\r"
      "                   a public-domain word processor.\n\r"
      "                   KOPRAN and KOPRAN2 both use *.KPF font files.\n\r"
      "\n\r\n\r\n\r\n\r\n\r"
      "         Usage:      kopran2 [filename]\n\r"
      "\n\r"
      "                      where 'filename' is UTF-8, VISCII, TCVN3 or CP1258 text.\n\r"
      "\n\r"
      "         Printers supported are:    Laserjet+ \n\r"
      "                                    Laserjet500+\n\r"
      "                                    Laserjet Series II\n\r"
      "                                    Laserjet II, IIP, IID, III, IIIP\n\r"
      "                                    and compatibles.\n\r"
      "\n\r"
      "                 Jobs go to a port, a file, a network printer, CUPS or a PDF.");
  ConGoto(14, 24);
  OutWrite("******* Press any key to return to main menu *******");
  const char key = static_cast<char>(KeyRead());
  AbsorbChar(key);
  WriteMessages();
}

}  // namespace kopran
