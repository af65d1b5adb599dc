#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/prompt.h"
#include "job/page_selection.h"
#include "job/setting_rows.h"
#include "output/printjob.h"
#include "shell/batch.h"
#include "shell/jobs.h"
#include "output/tanu.h"
#include "port/printer_port.h"
#include "sys/io.h"
#include "terminal/terminal.h"
#include "text/encoding.h"
#include "text/escape.h"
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

// text after head, its words wrapped onto lines of at most 78 characters,
// each further line indented as far as head is long.
std::string WrapAfter(const std::string& head, const std::string& text) {
  constexpr std::size_t kWidth = 78;
  std::string out = head, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && head.size() + line.size() + 1 + word.size() > kWidth) {
      out += line + "\n" + std::string(head.size(), ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return out + line + "\n";
}

// The usage; the settings' flags' lines are their rows'.
const char kUsageHead[] =
    "Usage: kopran2 [FILE]\n"
    "       kopran2 --print [FILE...]\n"
    "       kopran2 --convert IN OUT\n"
    "       kopran2 --convert FILE...\n"
    "       kopran2 OPTION ...            any of these, with the options below\n"
    "\n"
    "Prints Vietnamese text files on PCL laser printers with a downloaded soft font,\n"
    "on an 80x25 menu screen. The settings are kept in KOPRAN.PAR in the current\n"
    "folder. Options may come anywhere among the names, as --name VALUE or\n"
    "--name=VALUE.\n"
    "\n"
    "  FILE               the text file to print or convert\n"
    "  --print FILE...    print the files with the settings of KOPRAN.PAR, no\n"
    "                     screen, as one job, each from a new page; FILE - or none\n"
    "                     (when it is no terminal): standard input\n"
    "  --convert IN OUT   convert IN to the TANU format as OUT, no screen; one\n"
    "                     FILE, or more than two: each to its name with .tanu\n"
    "  --encoding NAME    what the text file is written in: auto (the default: told\n"
    "                     from the text, UTF-8, UTF-16, VISCII, TCVN5712-1 or CP1258),\n"
    "                     viscii, utf-8, or any name iconv knows (TCVN5712-1, ...)\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "  --                 the end of the options: a FILE that begins with - follows\n"
    "                     it (or is given as ./-name)\n"
    "\n"
    "The printer, for --print:\n"
    "  --printer DEST     where the job goes, over KOPRAN2_PRINTER (its forms below)\n"
    "  --copies N         N copies of each page (1 to 32767), by the printer\n"
    "  --duplex[=SIDES]   both sides of the sheet: long (the default) or short edge\n"
    "\n"
    "The page, for --print, this run only (KOPRAN.PAR keeps its own):\n";
// The usage: its head, the flags' lines from their rows, and the
// environment that the front end reads, whose destinations are the port's
// own phrase, so that a new kind shows here.
std::string Usage() {
  std::string usage = kUsageHead + PageFlagsUsage() + "\nLayout, for this run only:\n" + LayoutFlagsUsage() +
                      "\nEnvironment:\n";
  usage += WrapAfter("  KOPRAN2_PRINTER    ", "where print jobs go: " + DestinationKinds() + "; default pdf:kopran2.pdf");
  usage += "  KOPRAN2_FONTS      a further folder of .kpf font files\n";
  usage += "\nExit status: 0 when done, 1 when a job could not be done (each file's line\n"
           "says why), 2 for an argument refused, 128 + N after signal N.\n";
  return usage;
}

// Shut-down as at Quit: normal cursor, the attribute of the start, a clear
// screen, the terminal given back, then the settings saved. The run's exit
// status: 1 when the settings could not be saved.
int Shutdown() {
  ConSetCursor(CursorNormal);
  ConSetAttr(Menu().screen_info.attribute);
  ConClear();
  ConPresent();
  TerminalStop();
  return SaveEnvironment() ? 0 : 1;
}

// A signal: the program ends as at Quit, with the settings the menu last
// accepted (an editor that was asking is abandoned as with Esc). A print job
// stops at its next page end as at P; should the signal be taken inside the
// job all the same, the job's port is closed first.
void QuitNow() {
  EndMenuJobNow();
  RestoreAcceptedSettings();
  std::_Exit(Shutdown());
}

// The most copies that PCL's copies command (ESC & l # X) makes.
constexpr int kMostCopies = 32767;

// --copies N: 1 to kMostCopies, else -1.
int CopiesOf(const char* text) {
  if (!text || !*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 5) return -1;
  const int n = std::atoi(text);
  return n >= 1 && n <= kMostCopies ? n : -1;
}

// --duplex alone is the long edge, as a book turns.
bool SidesOf(const char* text, Sides* sides) {
  if (!text || std::strcmp(text, "long") == 0) *sides = Sides::kLongEdge;
  else if (std::strcmp(text, "short") == 0) *sides = Sides::kShortEdge;
  else return false;
  return true;
}

// An argument that begins with "-" and is no option, or an option given
// twice: refused with the usage, status 2.
int Refuse(const std::string& why) {
  Say(why);
  std::fputs("\n", stderr);
  std::fputs(Usage().c_str(), stderr);
  return 2;
}

// What the command line asks for.
enum Mode { kMenu, kPrint, kConvert };
struct CommandLine {
  Mode mode = kMenu;
  const char* encoding = nullptr;
  int copies = 1;
  Sides sides = Sides::kOne;
  std::vector<char*> names;
};

// Reads the options and the names into cl: -1, or the status the run ends
// with (--help, --version, or an option refused).
int ReadCommandLine(int argc, char** argv, CommandLine& cl) {
  // GNU's way: options anywhere among the names, --name=value or --name
  // value, "--" ending the options. getopt_long returns the names in their
  // places ("-" first in its string), so that an argument it refuses is
  // the one it was reading.
  std::vector<option> options = {
      {"print", no_argument, nullptr, 'p'},      {"convert", no_argument, nullptr, 'c'},
      {"encoding", required_argument, nullptr, 'e'}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},    {"printer", required_argument, nullptr, 'P'},
      {"copies", required_argument, nullptr, 'C'}, {"duplex", optional_argument, nullptr, 'D'},
  };
  for (const option& o : SettingOptions()) options.push_back(o);
  options.push_back({nullptr, 0, nullptr, 0});
  opterr = 0;
  optind = 0;  // a fresh scan
  for (;;) {
    const int at = std::max(optind, 1);
    const int c = getopt_long(argc, argv, "-:", options.data(), nullptr);
    if (c == -1) break;
    const char* arg = argv[at];
    std::string why;
    switch (c) {
      case 1:
        cl.names.push_back(optarg);
        break;
      case 'h':
        std::fputs(Usage().c_str(), stdout);
        return 0;
      case 'V':
        std::printf("kopran2 %s\n", KOPRAN2_VERSION);
        return 0;
      case 'e':
        if (cl.encoding) return Refuse("--encoding is given twice");
        cl.encoding = optarg;
        break;
      case 'p':
      case 'c':
        if (cl.mode != kMenu) return Refuse("one of --print and --convert, once");
        cl.mode = c == 'p' ? kPrint : kConvert;
        break;
      case 'P':
        // For this run, over the environment's.
        setenv("KOPRAN2_PRINTER", optarg, 1);
        break;
      case 'C':
        cl.copies = CopiesOf(optarg);
        if (cl.copies < 1) {
          Say(std::string("--copies ") + optarg + ": the copies are 1 to " + std::to_string(kMostCopies));
          return 1;
        }
        break;
      case 'D':
        if (!SidesOf(optarg, &cl.sides)) {
          Say(std::string("--duplex=") + optarg + ": the sides are long or short");
          return 1;
        }
        break;
      case ':':
        // An option without the value it needs.
        if (optopt == 'e') {
          Say("usage: kopran2 --encoding NAME [--print FILE | --convert IN OUT | FILE]");
          return 1;
        }
        if (optopt >= kFirstSettingOption) {
          TakeSettingFlag(optopt, nullptr, why);
          Say(why);
          return 1;
        }
        Say(std::string(arg) + " needs a value");
        return 1;
      case '?':
        // A name of no option, one more than one option begins with, or a
        // value given to an option that takes none.
        if (optopt != 0 && std::strchr(arg, '=') && std::strncmp(arg, "--", 2) == 0)
          return Refuse(std::string(arg, std::strchr(arg, '=')) + " takes no value");
        return Refuse(std::string("unknown option ") + arg);
      default:
        if (!TakeSettingFlag(c, optarg, why)) {
          Say(why);
          return 1;
        }
    }
  }
  for (; optind < argc; ++optind) cl.names.push_back(argv[optind]);
  return -1;
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  // A printer that goes away mid-job is a failed write, not the end of us;
  // so is a file that would grow past the limit of file sizes (ulimit -f):
  // the write fails with "file too large", the job or the conversion says
  // so, and a conversion's temporary file is removed.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  CommandLine cl;
  if (const int status = ReadCommandLine(argc, argv, cl); status >= 0) return status;
  // The page's settings would be kept by the menu at its end: they are for
  // a run without one.
  if (cl.mode == kMenu && (PageFlagsTaken() || cl.copies > 1 || cl.sides != Sides::kOne))
    return Refuse("the font's, the page's, the copies' and the sides' flags are for --print and --convert");
  const std::string setup_commands = PclSetupCommands(cl.copies, cl.sides);
  if (const char* encoding = cl.encoding) {
    std::string why;
    if (!CheckTextEncoding(encoding, why))
      return Refuse(std::string("--encoding ") + encoding + ": " + why);
    Menu().settings.encoding = encoding;
  }
  if (cl.mode == kPrint) {
    // "-", or no name when standard input is no terminal, is standard
    // input; "./-" is a file of that name.
    const bool piped = cl.names.empty() && !isatty(STDIN_FILENO);
    if (cl.names.empty() && !piped) {
      Say("usage: kopran2 --print FILE...");
      return 1;
    }
    std::vector<const char*> files;
    for (const char* name : cl.names) files.push_back(std::strcmp(name, "-") == 0 ? nullptr : name);
    if (piped) files.push_back(nullptr);
    return BatchPrint(files, setup_commands, cl.sides);
  }
  if (cl.mode == kConvert) {
    if (cl.names.empty()) {
      Say("usage: kopran2 --convert IN OUT, or kopran2 --convert FILE...");
      return 1;
    }
    // Two names: IN and OUT. One, or more than two: each its own TANU
    // file, its name with the extension .tanu.
    if (cl.names.size() == 2) return BatchConvert(cl.names[0], cl.names[1]);
    int status = 0;
    for (std::size_t i = 0; i < cl.names.size() && !TerminatePending(); ++i)
      status = std::max(status, BatchConvert(cl.names[i], TanuNameOf(cl.names[i]).c_str()));
    return status;
  }
  if (!cl.names.empty() && !NameUsable(cl.names[0])) return 1;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Say("needs an interactive terminal");
    return 2;
  }
  if (!TerminalStart()) {
    Say("cannot use this terminal");
    return 2;
  }
  std::setlocale(LC_NUMERIC, "C");  // decimal points on the menu, whatever the locale
  SetTerminateHandler(&QuitNow);
  char* args[2] = {argv[0], cl.names.empty() ? nullptr : cl.names[0]};
  Initialize(cl.names.empty() ? 1 : 2, args);
  WriteMessages();
  ServiceCommands();
  return Shutdown();
}

}  // namespace kopran
