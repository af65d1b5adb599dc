// The virtual printer and kopran2-render against a full disk, an output
// that is the input, and hostile printer streams; and the fuzz seeds.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "port/printer_port.h"
#include "harness.h"
#include "vprinter/devices.h"
#include "vprinter/pcl.h"

namespace kopran::test {
namespace {

namespace fs = std::filesystem;
using kopran::pcl::Interpreter;

struct Shell {
  int rc = -1;
  std::string out;  // standard output and error together
};

Shell Sh(const std::string& script) {
  Shell r;
  FILE* p = popen(("(" + script + ") 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Render() { return std::string(KOPRAN2_BUILD_DIR) + "/kopran2-render"; }
std::string Fonts() { return std::string(KOPRAN2_BUILD_DIR) + "/fonts"; }

// A text of about `lines` lines from the sample text, and its print job
// captured to NAME.pcl.
void MakeJob(const std::string& name, int lines) {
  const std::string sample = ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.txt");
  std::string text;
  while (std::count(text.begin(), text.end(), '\n') < lines) text += sample;
  WriteFile(name + ".txt", text);
  Shell r = Sh("KOPRAN2_FONTS='" + Fonts() + "' KOPRAN2_PRINTER=file:" + name + ".pcl '" + KOPRAN2_BINARY +
             "' --print " + name + ".txt");
  ASSERT_EQ(r.rc, 0) << r.out;
}

class VPrinterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Fonts() + "/Courier.kpf")) GTEST_SKIP() << "default fonts not built";
    MakeJob("small", 3);
    MakeJob("big", 55 * 200);  // a PDF of well over the full disk's 96 KB
  }
  TempDir dir;
};

// A disk that fills up while the PDF is written: a small private tmpfs.
TEST_F(VPrinterFiles, FullDiskFailsWithStatusOneAndKeepsTheOldPdf) {
  if (Sh("unshare -m sh -c 'mount --make-rprivate / && mkdir -p t && mount -t tmpfs tmpfs t'").rc != 0)
    GTEST_SKIP() << "no private mounts here";
  struct Case {
    const char* name;
    std::string command;  // writes full/link.pdf, a link to full/real.pdf
    std::string said;     // of the failure
  };
  const std::string env = "KOPRAN2_FONTS='" + Fonts() + "' ";
  const Case cases[] = {
      {"kopran2-render", "'" + Render() + "' big.pcl full/link.pdf", "printer not ready: no space left"},
      {"virtual printer", env + "KOPRAN2_PRINTER=pdf:full/link.pdf '" + KOPRAN2_BINARY + "' --print big.txt",
       "printer not ready: " + fs::current_path().string() + "/full/link.pdf: no space left"},
  };
  for (const Case& c : cases) {
    fs::remove_all("full");
    fs::create_directory("full");
    // The old PDF, then the job that does not fit, then a small one that
    // does: it replaces the link's target and the link stays.
    const std::string script =
        "unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs -o size=96k tmpfs full && "
        "\"" + Render() + "\" small.pcl full/real.pdf && ln -s real.pdf full/link.pdf && "
        "cp full/real.pdf before.pdf && "
        "{ " + c.command + "; echo \"status $?\"; } && ls -A full && "
        "cmp -s before.pdf full/real.pdf && echo kept && "
        "\"" + Render() + "\" small.pcl full/link.pdf && echo \"second $?\" && "
        "test -L full/link.pdf && echo link && pdfinfo full/real.pdf | grep Pages: && ls -A full'";
    const std::string out = Sh(script).out;
    SCOPED_TRACE(c.name);
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("status 1\nlink.pdf\nreal.pdf\nkept\n"), std::string::npos) << out;
    EXPECT_NE(out.find("second 0\nlink\nPages:"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\nlink.pdf\nreal.pdf\n")) << out;
  }
}

TEST_F(VPrinterFiles, RenderRefusesAnOutputThatIsTheCapture) {
  struct Case {
    const char* name;
    const char* make;  // makes out.pcl from cap.pcl
    const char* output;
  };
  const Case cases[] = {
      {"the same name", "true", "cap.pcl"},
      {"a hard link", "ln cap.pcl out.pcl", "out.pcl"},
      {"a symbolic link", "ln -s cap.pcl out.pcl", "out.pcl"},
      {"a path through a folder", "mkdir d && ln -s .. d/up", "d/up/cap.pcl"},
  };
  const std::string capture = ReadFile("small.pcl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh("rm -rf out.pcl d");
    WriteFile("cap.pcl", capture);
    ASSERT_EQ(Sh(c.make).rc, 0);
    Shell r = Sh("'" + Render() + "' cap.pcl " + c.output);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "kopran2-render: output file cannot be the input file cap.pcl\n");
    EXPECT_TRUE(ReadFile("cap.pcl") == capture) << "the capture changed";
  }
  // Another file is no problem.
  Shell r = Sh("'" + Render() + "' cap.pcl other.pdf && pdfinfo other.pdf | grep Pages:");
  EXPECT_EQ(r.rc, 0) << r.out;
}

// A capture, an output or an image folder that cannot be opened is told in
// the program's plain words, by kopran2-render and by the virtual printer
// alike, and nothing is left behind.
TEST_F(VPrinterFiles, FilesThatCannotBeOpenedAreToldInPlainWords) {
  struct Case {
    const char* name;
    std::string command;
    std::string said;
  };
  const std::string env = "KOPRAN2_FONTS='" + Fonts() + "' ";
  const std::string print = env + "'" + KOPRAN2_BINARY + "' --print small.txt";
  const Case cases[] = {
      {"no capture", "'" + Render() + "' missing.pcl out.pdf", "kopran2-render: missing.pcl: no such file\n"},
      {"no such folder for the PDF", "'" + Render() + "' small.pcl gone/out.pdf",
       "kopran2-render: gone/out.pdf: no such file\n"},
      {"a file as the PDF's folder", "'" + Render() + "' small.pcl small.txt/out.pdf",
       "kopran2-render: small.txt/out.pdf: no such folder\n"},
      {"a folder as the PDF", "mkdir -p d && '" + Render() + "' small.pcl d", "kopran2-render: d: is a folder\n"},
      {"a file as the images' folder", "'" + Render() + "' --png small.txt/png small.pcl out.pdf",
       "kopran2-render: small.txt/png: no such folder\n"},
      {"the virtual printer, no such folder", "KOPRAN2_PRINTER=pdf:gone/out.pdf " + print,
       "kopran2: printer not ready: " + fs::current_path().string() + "/gone/out.pdf: no such file\n"},
      {"the virtual printer, a file as the folder", "KOPRAN2_PRINTER=pdf:small.txt/out.pdf " + print,
       "kopran2: printer not ready: " + fs::current_path().string() + "/small.txt/out.pdf: no such folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell r = Sh(c.command);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, c.said);
    EXPECT_FALSE(fs::exists("out.pdf"));
    EXPECT_EQ(Sh("ls -A d 2>/dev/null; ls -A | grep '^[.]' || true").out, "") << "a file left behind";
  }
}

// A target that is not a regular file is written in place: a pipe gets the
// PDF and no temporary file is left anywhere.
TEST_F(VPrinterFiles, APipeOrDeviceTargetIsWrittenInPlace) {
  Shell r = Sh("'" + Render() + "' small.pcl /dev/stdout | pdfinfo - | grep Pages: && ls -A /dev | grep -c '^\\.stdout' ; ls -A");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("Pages:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(".stdout"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n."), std::string::npos) << r.out;  // no hidden file here
}

// ------------------------------------------------------------------
// Hostile streams.

std::string Descriptor() {
  std::string d(26, '\0');
  d[1] = 26;
  d[3] = 1;
  d[17] = 120;
  return "\033E\033*c1D\033)s26W" + d + "\033(1X";
}

std::string CharHeader(int code, int cls, int width, int height, std::size_t data) {
  std::string h = {4, 0, 14, static_cast<char>(cls), 0, 0, 0, 0, 0, 42, 0, 0, 0, 0, 0, 120};
  h[10] = static_cast<char>(width >> 8), h[11] = static_cast<char>(width & 0xFF);
  h[12] = static_cast<char>(height >> 8), h[13] = static_cast<char>(height & 0xFF);
  return "\033*c" + std::to_string(code) + "E\033(s" + std::to_string(h.size() + data) + "W" + h;
}

// Run-length rows of a 4096-dot square, all black but for a white gap of
// `gap` dots at the start of the first row group: every gap makes another
// raster.
std::string BlackSquare(int gap) {
  std::string d;
  for (int group = 0; group < 16; ++group) {
    d += static_cast<char>(group == 15 ? 255 - 1 : 255);  // this row and 255 more
    int white = group == 0 ? gap : 0;
    int x = 0;
    d += static_cast<char>(white);
    x += white;
    while (x < 4096) {
      const int run = std::min(255, 4096 - x);
      d += static_cast<char>(run);
      x += run;
      if (x < 4096) d += '\0';  // an empty white run between black ones
    }
  }
  return d;
}

// Peak memory (KB) and status of kopran2-render on a stream.
Shell RenderPeak(const std::string& stream, long* peak_kb) {
  WriteFile("hostile.pcl", stream);
  // Under AddressSanitizer freed memory waits in a quarantine before it is
  // reused: keep that small, so that the peak is the program's own.
  Shell r = Sh("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=8 /usr/bin/time -f 'peak %M' '" +
               Render() + "' --png png hostile.pcl hostile.pdf");
  std::smatch m;
  *peak_kb = std::regex_search(r.out, m, std::regex("peak ([0-9]+)")) ? std::stol(m[1]) : -1;
  return r;
}

TEST(VPrinterHostile, DistinctLargeGlyphsStayWithinTheMemoryBudget) {
  TempDir dir;
  // Each character a new 4096-dot black square, printed once, after a
  // skipped block of 2,000 bytes that pays for building and printing it
  // within the stream's work allowance: about 260 KB.
  std::string stream = Descriptor();
  for (int k = 0; k < 100; ++k) {
    const std::string data = BlackSquare(k + 1);
    stream += "\033*b2000W" + std::string(2000, '\0');
    stream += CharHeader(65, 2, 4096, 4096, data.size()) + data + "A";
    if (k % 10 == 9) stream += "\f";
  }
  long peak = 0;
  Shell r = RenderPeak(stream, &peak);
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_GT(peak, 0) << r.out;
  EXPECT_LT(peak, 256 * 1024) << "KB";
  EXPECT_EQ(Sh("pdfinfo hostile.pdf | grep Pages:").out, "Pages:           10\n");
  // The first square is on page 1 with its gap.
  EXPECT_EQ(Sh("pdftoppm -r 30 -gray -f 1 -l 1 hostile.pdf | tail -c +16 | od -An -tu1 -v | tr -s ' ' '\\n' "
               "| grep . | sort -nu | head -1").out,
            "0\n");
}

// A character whose data comes in many continuation blocks is built as the
// same raster as one sent whole, and the blocks cost no more work than the
// bytes they bring.
TEST(VPrinterHostile, ContinuedCharacterDataIsReadOnce) {
  struct Case {
    const char* name;
    int cls, width, height;
    std::string data;
  };
  std::string plain;
  for (int i = 0; i < 512 / 8 * 500; ++i) plain += static_cast<char>(i * 37 % 251);
  std::string runs;
  for (int row = 0; row < 512; ++row) {
    runs += '\0';
    for (int x = 0, k = 0; x < 512; ++k) {
      const int run = std::min(512 - x, 1 + (row * 7 + k * 13) % 40);
      runs += static_cast<char>(run);
      x += run;
    }
  }
  const Case cases[] = {
      {"uncompressed", 1, 509, 500, plain},
      {"run lengths", 2, 512, 512, runs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string head = Descriptor();
    const std::string whole = head + CharHeader(66, c.cls, c.width, c.height, c.data.size()) + c.data;
    std::string split = head + CharHeader(66, c.cls, c.width, c.height, 1) + c.data.substr(0, 1);
    for (std::size_t i = 1; i < c.data.size(); i += 2)
      split += "\033(s" + std::to_string(2 + std::min<std::size_t>(2, c.data.size() - i)) + "W\x04\x01" +
               c.data.substr(i, 2);
    Interpreter a, b;
    a.Feed(whole.data(), whole.size());
    b.Feed(split.data(), split.size());
    ASSERT_TRUE(a.FontChar(1, 66) && b.FontChar(1, 66));
    EXPECT_EQ(a.FontChar(1, 66)->rows, b.FontChar(1, 66)->rows);
    EXPECT_FALSE(a.FontChar(1, 66)->Blank());
    EXPECT_LE(b.WorkDone(), a.WorkDone() + split.size());
  }
}

// However the stream is made, the work done stays within what its bytes
// allow: a glyph of the largest size printed over and over stops printing
// once the allowance is spent.
TEST(VPrinterHostile, WorkPerStreamByteIsBounded) {
  const std::string data = BlackSquare(1);
  std::string stream = Descriptor() + CharHeader(65, 2, 4096, 4096, data.size()) + data;
  stream += std::string(4000, 'A');
  struct Count : kopran::pcl::Device {
    void BeginPage(const kopran::pcl::Paper&) override {}
    void Glyph(const kopran::pcl::BitmapRef& g, int, int, char32_t, double) override {
      dots += g->rows.size();
    }
    void EndPage() override {}
    std::uint64_t dots = 0;
  } count;
  Interpreter p;
  p.SetDevice(&count);
  p.Feed(stream.data(), stream.size());
  EXPECT_LE(p.WorkDone(), p.WorkAllowed());
  EXPECT_LE(count.dots, p.WorkAllowed());
  EXPECT_GT(count.dots, 0u);
  // Each character of the text can print once the allowance lets it.
  EXPECT_LT(count.dots, 4000ull * 4096 * 4096 / 8);
}

// The largest number of copies costs no more than the stream's allowance:
// each copy of a page and of each glyph on it is paid for, and the copies
// stop where the allowance does.
TEST(VPrinterHostile, CopiesAreBoundedByTheWorkAllowance) {
  struct Case {
    const char* name;
    int width, height;
    int glyphs_per_page;
  };
  const Case cases[] = {
      {"small glyphs, many per page", 8, 8, 2000},
      {"one large glyph per page", 4096, 4096, 1},
      {"empty pages", 8, 8, 0},
  };
  struct Count : kopran::pcl::Device {
    void BeginPage(const kopran::pcl::Paper&) override { ++pages; }
    void Glyph(const kopran::pcl::BitmapRef&, int, int, char32_t, double) override { ++glyphs; }
    void EndPage() override {}
    std::uint64_t pages = 0, glyphs = 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = Descriptor() + CharHeader(65, 1, c.width, c.height, 0) + "\033&l32767X";
    for (int page = 0; page < 50; ++page) stream += std::string(c.glyphs_per_page, 'A') + "\f";
    Count count;
    Interpreter p;
    p.SetDevice(&count);
    p.Feed(stream.data(), stream.size());
    p.EjectPartialPage();
    EXPECT_LE(p.WorkDone(), p.WorkAllowed());
    EXPECT_EQ(count.pages, static_cast<std::uint64_t>(p.PagesPrinted()));
    EXPECT_GT(count.pages, 50u);  // copies print, as far as the allowance goes
    EXPECT_LE(count.pages, 50 + p.WorkAllowed() / Interpreter::kCopyPageWork);
    EXPECT_LE(count.glyphs, 50ull * c.glyphs_per_page + p.WorkAllowed() / Interpreter::kCopyGlyphWork);
  }
}

// A render that the work allowance cuts short says so, with how many pages
// were rendered whole of how many were asked for, and fails: kopran2-render
// with status 1, the virtual printer's job through the printer port as a
// failed job, in the same words. A stream within its allowance is no
// failure. The pages come out as far as they were rendered.
struct CutCase {
  const char* name;
  std::string stream;
  bool cut;
  long asked;  // pages asked for; 0 where only characters are left out
};

std::vector<CutCase> CutCases() {
  const std::string small = Descriptor() + CharHeader(65, 1, 8, 8, 0);
  // The same character made again and again, an empty raster of 2 MB from a
  // few bytes each time: the fonts' memory stays the same, the work grows.
  std::string remade = small;
  for (int k = 0; k < 40; ++k) remade += CharHeader(66, 1, 4096, 4096, 0);
  const std::string square = BlackSquare(1);
  return {
      {"copies within the allowance", small + "\033&l3XA\f", false, 3},
      {"copies past the allowance", small + "\033&l32767XA\f", true, 32767},
      {"a duplex sheet's copies past the allowance", small + "\033&l1S\033&l32767XA\fA\f", true, 65534},
      {"characters past the allowance", remade + "A\f", true, 0},
      {"a glyph printed past the allowance",
       Descriptor() + CharHeader(65, 2, 4096, 4096, square.size()) + square + std::string(60, 'A') + "\f", true,
       1},
  };
}

long PdfPages(const std::string& pdf) {
  std::smatch m;
  const std::string info = Sh("pdfinfo " + pdf).out;
  return std::regex_search(info, m, std::regex("Pages: +([0-9]+)")) ? std::stol(m[1]) : -1;
}

// The words of a cut: how much was rendered whole of how much was asked.
struct Cut {
  long whole = -1, asked = -1;
  bool characters = false;
};
Cut ParseCut(const std::string& words) {
  const std::string why = "needing more work than the printer allows a stream of this size";
  Cut cut;
  std::smatch m;
  const std::regex pages("render cut: ([0-9]+) of ([0-9]+) pages rendered whole, the rest " + why);
  if (std::regex_match(words, m, pages)) {
    cut.whole = std::stol(m[1]);
    cut.asked = std::stol(m[2]);
  } else if (words == "render cut: characters left out, " + why) {
    cut.characters = true;
  }
  return cut;
}

TEST(VPrinterHostile, RenderCutByTheAllowanceFailsAndSaysHowMuch) {
  TempDir dir;
  for (const CutCase& c : CutCases()) {
    SCOPED_TRACE(c.name);
    WriteFile("cut.pcl", c.stream);
    Shell r = Sh("'" + Render() + "' cut.pcl cut.pdf");
    const long pages = PdfPages("cut.pdf");
    if (!c.cut) {
      EXPECT_EQ(r.rc, 0) << r.out;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(pages, c.asked);
      continue;
    }
    EXPECT_EQ(r.rc, 1);
    const std::string lead = "kopran2-render: cut.pcl: ";
    ASSERT_TRUE(r.out.starts_with(lead) && r.out.ends_with("\n")) << r.out;
    const Cut cut = ParseCut(r.out.substr(lead.size(), r.out.size() - lead.size() - 1));
    if (c.asked == 0) {
      EXPECT_TRUE(cut.characters) << r.out;
      EXPECT_EQ(pages, 1);
      continue;
    }
    EXPECT_EQ(cut.asked, c.asked) << r.out;
    EXPECT_GE(cut.whole, 0) << r.out;
    EXPECT_LT(cut.whole, c.asked);
    // The pages rendered whole, and at most one cut short in its middle.
    EXPECT_GE(pages, cut.whole);
    EXPECT_LE(pages, cut.whole + 1);
    EXPECT_GT(pages, 0);
  }
}

// The job of a run's first print to the virtual printer: the stream in the
// file `stream` to the PDF `pdf`, by the test below in a fresh run of this
// test program, whose port has loaded no virtual printer yet whatever ran
// here before. Whether the port took the job, and the reason it gave.
std::pair<bool, std::string> FirstPdfJob(const std::string& stream, const std::string& pdf) {
  fs::remove("port.txt");
  const pid_t child = fork();
  if (child == 0) {
    setenv("KOPRAN2_PRINTER", ("pdf:" + pdf).c_str(), 1);
    setenv("KOPRAN2_TEST_FIRST_JOB", stream.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl("/proc/self/exe", "kopran2_tests", "--gtest_also_run_disabled_tests",
          "--gtest_filter=VPrinterHostile.DISABLED_FirstPdfJobOfARun", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::string said = ReadFile("port.txt");
  if (said.starts_with("failed: ")) return {false, said.substr(8)};
  return {said == "taken", said};
}

// FirstPdfJob's job, alone in its program; what the port said goes to
// port.txt.
TEST(VPrinterHostile, DISABLED_FirstPdfJobOfARun) {
  const char* stream_file = std::getenv("KOPRAN2_TEST_FIRST_JOB");
  ASSERT_NE(stream_file, nullptr) << "run by FirstPdfJob";
  const std::string stream = ReadFile(stream_file);
  kopran::PrinterPort port(kopran::PortOptions(std::getenv("KOPRAN2_PRINTER")));
  std::string said;
  if (port.Open(kopran::JobMetadata{"cut"})) {
    port.Put(stream.data(), stream.size());
    said = port.Close() ? "taken" : std::string("failed: ") + port.Reason();
  } else {
    said = "not opened: " + std::string(port.Reason());
  }
  WriteFile("port.txt", said);
}

TEST(VPrinterHostile, VirtualPrinterJobCutByTheAllowanceIsAFailedJob) {
  TempDir dir;
  for (const CutCase& c : CutCases()) {
    SCOPED_TRACE(c.name);
    WriteFile("cut.pcl", c.stream);
    const std::string rendered = Sh("'" + Render() + "' cut.pcl rendered.pdf").out;
    const auto [taken, reason] = FirstPdfJob("cut.pcl", dir.path() + "/cut.pdf");
    EXPECT_EQ(taken, !c.cut) << reason;
    EXPECT_EQ(PdfPages("cut.pdf"), PdfPages("rendered.pdf"));
    if (!c.cut) continue;
    EXPECT_EQ("kopran2-render: cut.pcl: " + reason + "\n", rendered);
    const Cut cut = ParseCut(reason);
    EXPECT_TRUE(cut.characters || cut.asked == c.asked) << reason;
  }
}

// The PDF's glyph table never holds more than its budget, whatever fills
// it: new glyphs, and rasters of ink already there that come with new
// serials (a font downloaded again), whose records by serial are paid for
// too. One budget for each remainder of the serial record's cost, so that
// the last payment falls on every side of the edge.
TEST(VPrinterHostile, GlyphTableStaysWithinItsBudget) {
  using kopran::pcl::Bitmap;
  using kopran::pcl::GlyphTable;
  for (std::size_t budget = 4000; budget < 4000 + GlyphTable::kSerialRecord; ++budget) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    GlyphTable table(budget);
    std::uint64_t serial = 1;
    auto raster = [&](int k) {
      Bitmap b;
      b.width = b.height = 8;
      b.stride = 1;
      b.rows.assign(8, 0xFF);
      b.rows[0] = static_cast<std::uint8_t>(k);  // an ink of its own
      b.serial = serial++;
      return b;
    };
    // New glyphs until one does not fit, then the inks taken again, each
    // with a new serial, until the records do not fit either.
    int taken = 0, refused = 0;
    unsigned long index;
    for (int k = 0; k < 200 && table.Index(raster(k), U'a', 30, &index); ++k) {
      ++taken;
      ASSERT_LE(table.Bytes(), budget);
    }
    ASSERT_LE(table.Bytes(), budget);
    ASSERT_GT(taken, 1);
    for (int k = 0; refused < 3; k = (k + 1) % taken) {
      if (!table.Index(raster(k), U'a', 30, &index)) ++refused;
      ASSERT_LE(table.Bytes(), budget);
    }
    // Refused only when it was all but spent.
    EXPECT_GT(table.Bytes() + GlyphTable::kSerialRecord, budget);
  }
}

// Each PDF file has a glyph table of its own: what one file holds neither
// counts in the next one's budget nor changes what it is made of.
TEST(VPrinterHostile, EachPdfFileHasGlyphsOfItsOwn) {
  TempDir dir;
  auto glyph = std::make_shared<kopran::pcl::Bitmap>();
  glyph->width = glyph->height = 16;
  glyph->stride = 2;
  glyph->top = 12;
  glyph->rows.assign(32, 0x5A);
  glyph->serial = kopran::pcl::Bitmap::NewSerial();
  std::size_t first = 0;
  for (const char* name : {"a.pdf", "b.pdf"}) {
    SCOPED_TRACE(name);
    kopran::pcl::PdfDevice pdf(name);
    ASSERT_TRUE(pdf.Ok());
    EXPECT_EQ(pdf.GlyphBytes(), 0u);
    pdf.BeginPage(kopran::pcl::PaperLetter());
    pdf.Glyph(glyph, 300, 300, U'A', 30);
    pdf.EndPage();
    EXPECT_GT(pdf.GlyphBytes(), 0u);
    if (first == 0) first = pdf.GlyphBytes();
    EXPECT_EQ(pdf.GlyphBytes(), first);
    ASSERT_TRUE(pdf.Finish());
  }
  EXPECT_TRUE(ReadFile("a.pdf") == ReadFile("b.pdf"));
}

// A copy takes its rasters from the fonts again when the page goes out: a
// raster deleted or replaced after it was printed on the page is left out
// of the copies, and never read once it is gone.
TEST(VPrinterHostile, CopiesLeaveOutRastersGoneBeforeThePageWentOut) {
  struct Case {
    const char* name;
    std::string between;  // after the page's glyph, before its form feed
    std::vector<int> glyphs;  // per page
  };
  const Case cases[] = {
      {"nothing", "", {1, 1}},
      {"the font deleted", "\033*c1D\033*c2F", {1, 0}},
      {"every font deleted", "\033*c0F", {1, 0}},
      {"the character deleted", "\033*c65E\033*c3F", {1, 0}},
      {"the character replaced", CharHeader(65, 1, 16, 16, 0), {1, 0}},
  };
  struct Count : kopran::pcl::Device {
    void BeginPage(const kopran::pcl::Paper&) override { glyphs.push_back(0); }
    void Glyph(const kopran::pcl::BitmapRef& g, int, int, char32_t, double) override {
      EXPECT_EQ(g->width, 64);
      ++glyphs.back();
    }
    void EndPage() override {}
    std::vector<int> glyphs;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream =
        Descriptor() + CharHeader(65, 1, 64, 64, 0) + "\033&l2XA" + c.between + "\f";
    Count count;
    Interpreter p;
    p.SetDevice(&count);
    p.Feed(stream.data(), stream.size());
    p.EjectPartialPage();
    EXPECT_EQ(count.glyphs, c.glyphs);
  }
}

// What a stream prints does not depend on how it is split into calls. The
// smallest stream that showed otherwise: a blank raster of 4000 x 4093
// dots printed 32 times, then one byte more. Made and printed 33 times, the
// raster costs a little more than the allowance of the bytes up to the last
// print, and a little less than that of the whole stream, so an allowance
// figured from the bytes fed so far printed the last one only when the
// stream came whole.
TEST(VPrinterHostile, WorkAllowanceDoesNotDependOnHowTheStreamIsSplit) {
  const std::string stream = Descriptor() + CharHeader(65, 1, 4000, 4093, 0) + std::string(32, 'A') + "\r";
  struct Trace : kopran::pcl::Device {
    void BeginPage(const kopran::pcl::Paper&) override { glyphs.push_back(-1); }
    void Glyph(const kopran::pcl::BitmapRef& g, int x, int, char32_t, double) override {
      glyphs.push_back(x);
      EXPECT_EQ(g->rows.size(), 500u * 4093);
    }
    void EndPage() override { glyphs.push_back(-2); }
    std::vector<int> glyphs;
  };
  auto print = [&](const std::vector<std::size_t>& cuts) {
    Trace t;
    Interpreter p;
    p.SetDevice(&t);
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
      p.Feed(stream.data() + at, cut - at);
      at = cut;
    }
    p.Feed(stream.data() + at, stream.size() - at);
    p.EjectPartialPage();
    EXPECT_LE(p.WorkDone(), p.WorkAllowed());
    return t.glyphs;
  };
  const std::vector<int> whole = print({});
  ASSERT_GT(whole.size(), 2u);
  std::vector<std::size_t> each;
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE("split at " + std::to_string(cut));
    EXPECT_EQ(print({cut}), whole);
    each.push_back(cut);
  }
  EXPECT_EQ(print(each), whole) << "byte by byte";
}

// ------------------------------------------------------------------

// Every seed folder belongs to one fuzz target, and every target has one.
TEST(FuzzSeeds, EachFolderIsATargetsSeeds) {
  const std::string root = std::string(KOPRAN2_SOURCE_DIR) + "/tests/fuzz";
  const std::string cmake = ReadFile(root + "/CMakeLists.txt");
  std::set<std::string> targets, folders;
  std::regex add("\nkopran2_add_fuzzer\\(([a-z_]+) ");
  for (auto it = std::sregex_iterator(cmake.begin(), cmake.end(), add); it != std::sregex_iterator(); ++it)
    targets.insert((*it)[1]);
  add = std::regex("\n  kopran2_add_fuzzer\\(([a-z_]+) ");
  for (auto it = std::sregex_iterator(cmake.begin(), cmake.end(), add); it != std::sregex_iterator(); ++it)
    targets.insert((*it)[1]);
  for (const auto& e : fs::directory_iterator(root + "/corpus")) folders.insert(e.path().filename());
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(folders, targets);
  // Each is a folder of its own (not a link, which may point at nothing)
  // holding seeds.
  for (const std::string& f : folders) {
    SCOPED_TRACE(f);
    const fs::path path = root + "/corpus/" + f;
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::directory);
    std::error_code ec;
    EXPECT_NE(fs::directory_iterator(path, ec), fs::directory_iterator());
  }
}

// The fuzz runner refuses a target whose seeds are not there, and runs one
// whose seeds are. It runs here on a copy beside a seed tree of each shape,
// with a stand-in target that lists what it was given.
TEST(FuzzSeeds, RunnerFailsWithoutItsSeeds) {
  const std::string runner = std::string(KOPRAN2_SOURCE_DIR) + "/tests/fuzz/run.sh";
  struct Case {
    const char* name;
    const char* make;  // shell commands that make corpus/one_fuzz
    int rc;
    const char* says;
  };
  const Case cases[] = {
      {"seeds in a folder", "mkdir corpus/one_fuzz && echo x > corpus/one_fuzz/seed", 0, "ok"},
      {"a link to a folder of seeds", "mkdir seeds && echo x > seeds/seed && ln -s ../seeds corpus/one_fuzz", 0,
       "ok"},
      {"no folder", "true", 1, "no seed folder"},
      {"a link to nothing", "ln -s gone corpus/one_fuzz", 1, "which does not exist"},
      {"an empty folder", "mkdir corpus/one_fuzz", 1, "no seeds in"},
      {"a file in place of the folder", "echo x > corpus/one_fuzz", 1, "no seed folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Shell r = Sh("mkdir corpus build build/fuzz && cp '" + runner + "' run.sh && " + c.make +
                 " && printf '#!/bin/sh\necho ran $* > ran.txt\necho stat::number_of_executed_units: 7\n' "
                 "> build/fuzz/one_fuzz && chmod +x build/fuzz/one_fuzz && bash run.sh build 1");
    EXPECT_EQ(r.rc, c.rc) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // The target runs only when its seeds are there, and is given them.
    const std::string ran = ReadFile("ran.txt");
    if (c.rc == 0)
      EXPECT_NE(ran.find("/corpus/one_fuzz"), std::string::npos) << ran;
    else
      EXPECT_EQ(ran, "");
  }
}

}  // namespace
}  // namespace kopran::test
