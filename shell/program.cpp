#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/prompt.h"
#include "output/printjob.h"
#include "output/tanu.h"
#include "terminal/terminal.h"
#include "text/decoder.h"
#include "text/hostname.h"
#include "shell/kopran.h"
#include "shell/layout_flags.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "shell/startup.h"

#ifndef KOPRAN2_VERSION
#define KOPRAN2_VERSION "2"
#endif

namespace kopran {

namespace {

const char kUsage[] =
    "Usage: kopran2 [FILE]\n"
    "       kopran2 --print FILE\n"
    "       kopran2 --convert IN OUT\n"
    "       kopran2 --encoding NAME ...   any of these, FILE or IN read as NAME\n"
    "       kopran2 LAYOUT-FLAGS ...      any of these, laid out as the flags say\n"
    "\n"
    "Prints Vietnamese text files on PCL laser printers with a downloaded soft font,\n"
    "on an 80x25 menu screen. The settings are kept in KOPRAN.PAR in the current\n"
    "folder.\n"
    "\n"
    "  FILE               the text file to print or convert\n"
    "  --print FILE       print FILE with the settings of KOPRAN.PAR, no screen\n"
    "  --convert IN OUT   convert IN to the TANU format as OUT, no screen\n"
    "  --encoding NAME    (first) what the text file is written in: auto (the default:\n"
    "                     UTF-8 when it reads as UTF-8, VISCII otherwise), viscii,\n"
    "                     utf-8, or any name iconv knows (TCVN5712-1, CP1258, ...)\n"
    "  --help             show this help\n"

    "  --version          show the version\n"    "\n"
    "Layout, for this run only (first, before the others):\n"
    "  --wrap             wrap long lines at the last blank that fits\n"
    "  --tabs N           tab stops every N columns (2 to 16), not eight blanks\n"
    "  --header           the file's name, date and page number on every page\n"
    "  --form-feeds       a form feed starts a new page\n"
    "  --right COLUMN     lines of at most COLUMN characters\n"
    "\n"
    "Environment:\n"
    "  KOPRAN2_PRINTER    where print jobs go: PATH or file:PATH (a capture file or\n"
    "                     a printer device), socket://HOST[:PORT] (network printer,\n"
    "                     port 9100), cups:QUEUE or cups: (a CUPS queue), or\n"
    "                     pdf:PATH (the built-in virtual printer); default\n"
    "                     pdf:kopran2.pdf\n"
    "  KOPRAN2_FONTS      a further folder of .kpf font files\n";

// Shut-down as at Quit: normal cursor, the attribute of the start, a clear
// screen, the terminal given back, then the settings saved.
void Shutdown() {
  ConSetCursor(CursorNormal);
  ConSetAttr(screen_info.attribute);
  ConClear();
  ConPresent();
  TerminalStop();
  SaveEnvironment();
}

// A signal: the program ends as at Quit, with the settings the menu last
// accepted (an editor that was asking is abandoned as with Esc). A print job
// stops at its next page end as at P; should the signal be taken inside the
// job all the same, the job's port is closed first.
void QuitNow() {
  EndJobNow();
  RestoreAcceptedSettings();
  Shutdown();
  std::_Exit(0);
}

// A name of the command line that would not be kept exactly is refused
// with the reason, rather than a shorter or altered name being opened.
bool NameUsable(const char* arg) {
  char name[80];
  std::string why;
  if (ArgumentToName(arg, name, why)) return true;
  std::fprintf(stderr, "kopran2: can't use the name %s: %s\n", arg, why.c_str());
  return false;
}

// The line a batch job ends with when its text was not VISCII as it is.
void ReportTextRead(const char* file) {
  const std::string report = TextReadReport();
  if (!report.empty()) std::fprintf(stderr, "kopran2: %s: %s\n", file, report.c_str());
}

int BatchPrint(const char* file) {
  if (!NameUsable(file)) return 1;
  char arg0[] = "kopran2";
  char* args[2] = {arg0, const_cast<char*>(file)};
  Initialize(2, args);
  // SIGINT, SIGTERM and SIGHUP end the job as P does, at a page end with
  // the port closed; the run then ends with 128 + the signal number.
  SetTerminateHandler(&EndJobNow);
  const PrintOutcome outcome = RunPrintJob();
  CheckTerminate();
  switch (outcome) {
    case PrintDone:
      std::fprintf(stderr, "kopran2: %s\n", JobEndLine(false).c_str() + 1);
      ReportTextRead(file);
      return 0;
    case PrintNoText:
      std::fprintf(stderr, "kopran2: can't open %s\n", file);
      return 1;
    case PrintNoFont:
      std::fprintf(stderr, "kopran2: can't find font file %s.kpf\n", HostName(FontName).c_str());
      return 1;
    case PrintBadFont:
      std::fprintf(stderr, "kopran2: font file %s.kpf is damaged\n", HostName(FontName).c_str());
      return 1;
    case PrintNoRead:
      std::fprintf(stderr, "kopran2: can't read %s\n", file);
      return 1;
    case PrintNoPrinter:
      std::fprintf(stderr, "kopran2: printer not ready: %s\n", LastPrinterReason());
      return 1;
  }
  return 1;
}

// A batch conversion told to end has nothing to save: ConvertOpenText has
// already dropped its unfinished output.
void LeaveAsItIs() {}

int BatchConvert(const char* in, const char* out) {
  if (!NameUsable(in) || !NameUsable(out)) return 1;
  char arg0[] = "kopran2";
  char* args[2] = {arg0, const_cast<char*>(in)};
  Initialize(2, args);
  char name[80];
  std::string why;
  ArgumentToName(out, name, why);
  if (IsTextFileName(name)) {
    std::fprintf(stderr, "kopran2: output file cannot have the same name as %s\n", in);
    return 1;
  }
  if (!OpenTextFile()) {
    std::fprintf(stderr, "kopran2: can't open %s\n", in);
    return 1;
  }
  // SIGINT, SIGTERM and SIGHUP stop the copy and keep the file it would
  // have replaced; the run then ends with 128 + the signal number.
  SetTerminateHandler(&LeaveAsItIs);
  const ConvertOutcome outcome = ConvertOpenText(name);
  CheckTerminate();
  switch (outcome) {
    case ConvertDone:
      std::fprintf(stderr, "kopran2: %s\n", ConvertEndLine(name).c_str() + 1);
      ReportTextRead(in);
      return 0;
    case ConvertNoOpen:
      std::fprintf(stderr, "kopran2: can't open output file %s\n", out);
      return 1;
    case ConvertSameFile:
      std::fprintf(stderr, "kopran2: output file cannot have the same name as %s\n", in);
      return 1;
    case ConvertNoRead:
      std::fprintf(stderr, "kopran2: can't read %s\n", in);
      return 1;
    default:
      std::fprintf(stderr, "kopran2: can't write output file %s\n", out);
      return 1;
  }
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  // A printer that goes away mid-job is a failed write, not the end of us.
  std::signal(SIGPIPE, SIG_IGN);
  {
    std::string why;
    if (!TakeLayoutFlags(argc, argv, why)) {
      std::fprintf(stderr, "kopran2: %s\n", why.c_str());
      return 1;
    }
  }
  if (argc > 1 && std::strcmp(argv[1], "--encoding") == 0) {
    if (argc < 3) {
      std::fputs("kopran2: usage: kopran2 --encoding NAME [--print FILE | --convert IN OUT | FILE]\n",
                 stderr);
      return 1;
    }
    std::string why;
    if (!SelectTextEncoding(argv[2], why)) {
      std::fprintf(stderr, "kopran2: --encoding %s: %s\n", argv[2], why.c_str());
      return 1;
    }
    // The rest of the command line as if the option were not there.
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kopran2 %s\n", KOPRAN2_VERSION);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--print") == 0) {
    if (argc != 3) {
      std::fputs("kopran2: usage: kopran2 --print FILE\n", stderr);
      return 1;
    }
    return BatchPrint(argv[2]);
  }
  if (argc > 1 && std::strcmp(argv[1], "--convert") == 0) {
    if (argc != 4) {
      std::fputs("kopran2: usage: kopran2 --convert IN OUT\n", stderr);
      return 1;
    }
    return BatchConvert(argv[2], argv[3]);
  }
  if (argc > 1 && !NameUsable(argv[1])) return 1;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("kopran2: needs an interactive terminal\n", stderr);
    return 2;
  }
  if (!TerminalStart()) {
    std::fputs("kopran2: cannot use this terminal\n", stderr);
    return 2;
  }
  std::setlocale(LC_NUMERIC, "C");  // decimal points on the menu, whatever the locale
  SetTerminateHandler(&QuitNow);
  Initialize(argc, argv);
  WriteMessages();
  ServiceCommands();
  Shutdown();
  return 0;
}

}  // namespace kopran
