// The ipp:// destination's job as the printer sees it: the paper asked for
// (media) and refused where the printer lacks it, the sides asked of a PDF
// printer, the printer's state told to the job while it waits on the
// printer and at its end, and the job canceled at the printer when its user
// stops it while it is sent or waited on. ippeveprinter in a namespace of
// the test's own (private_ipp.h); its state comes from the command it runs
// for each job, which writes "STATE:" lines as a CUPS filter does.
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "filter_cups_fixture.h"
#include "job_bytes.h"
#include "output/printjob.h"
#include "port/ipp_printer.h"
#include "private_ipp.h"

namespace {

using namespace kopran;
using namespace kopran::test;

constexpr int kPclPort = 19671, kPdfPort = 19672;
constexpr const char* kPcl = "application/vnd.hp-PCL";
constexpr const char* kPdf = "application/pdf";

// The program run in a folder of its own, a short text file in it.
struct RunFolder {
  std::filesystem::path back = std::filesystem::current_path();
  explicit RunFolder(const std::string& in) {
    std::filesystem::create_directories(in + "/run/tmp");
    std::filesystem::current_path(in + "/run");
    WriteFile("thu.txt", "Vi\xe1\xbb\x87t Nam\nd\xc3\xb2ng hai\n");
  }
  ~RunFolder() { std::filesystem::current_path(back); }
  int Print(const std::string& uri, const std::string& flags) {
    return RunProgram("TMPDIR=" + std::filesystem::current_path().string() + "/tmp KOPRAN2_PRINTER=" + uri,
                      "--print " + flags + " thu.txt");
  }
};

// A command for the printer's jobs, in the test's folder: a shell script.
std::string Command(const std::string& dir, const std::string& name, const std::string& body) {
  const std::string path = dir + "/" + name;
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

TEST_F(PrivateIpp, JobAsksForItsPaperAsMediaInEitherFormat) {
  const std::string pcl = StartPrinter(kPcl, kPclPort), pdf = StartPrinter(kPdf, kPdfPort);
  ASSERT_FALSE(pcl.empty());
  ASSERT_FALSE(pdf.empty());
  RunFolder run(dir_);
  const struct {
    const char* paper;
    const char* media;
  } cases[] = {{"Letter", "na_letter_8.5x11in"}, {"A4", "iso_a4_210x297mm"}, {"Legal", "na_legal_8.5x14in"}};
  int job = 0;
  for (const auto& c : cases) {
    ++job;
    for (const std::string& uri : {pcl, pdf}) {
      SCOPED_TRACE(uri + " " + c.paper);
      ASSERT_EQ(run.Print(uri, std::string("--paper ") + c.paper), 0) << ReadFile("err.txt") << Log();
      EXPECT_EQ(JobAttribute(uri, job, "media"), c.media);
      EXPECT_EQ(JobAttribute(uri, job, "job-state"), "completed");
    }
  }
  EXPECT_EQ(Kept(kPclPort).size(), 3u);
  EXPECT_EQ(Kept(kPdfPort).size(), 3u);
}

TEST_F(PrivateIpp, PaperThePrinterLacksIsRefusedNamingThoseItHas) {
  // Its formats in the same file: ippeveprinter takes no -f beside one.
  for (const char* format : {kPcl, kPdf})
    WriteFile(dir_ + "/papers-" + std::string(format == kPcl ? "pcl" : "pdf") + ".conf",
              std::string("ATTR mimeMediaType document-format-supported ") + format + "\n" +
                  "ATTR keyword media-supported na_letter_8.5x11in,na_legal_8.5x14in\n"
                  "ATTR keyword media-default na_letter_8.5x11in\n");
  const std::string pcl = StartPrinter("", kPclPort, "true", {"-a", dir_ + "/papers-pcl.conf"});
  const std::string pdf = StartPrinter("", kPdfPort, "true", {"-a", dir_ + "/papers-pdf.conf"});
  ASSERT_FALSE(pcl.empty());
  ASSERT_FALSE(pdf.empty());
  RunFolder run(dir_);
  for (const std::string& uri : {pcl, pdf}) {
    SCOPED_TRACE(uri);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Print(uri, "--paper A4"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(ReadFile("err.txt").find("printer not ready: printer " + uri + ": the printer has no A4 paper (it "
                                       "has na_letter_8.5x11in, na_legal_8.5x14in)"),
              std::string::npos)
        << ReadFile("err.txt");
    EXPECT_EQ(JobAttribute(uri, 1, "job-state"), "") << "a job was made";
    // A paper it has prints.
    ASSERT_EQ(run.Print(uri, "--paper Legal"), 0) << ReadFile("err.txt") << Log();
    EXPECT_EQ(JobAttribute(uri, 1, "media"), "na_legal_8.5x14in");
  }
  EXPECT_EQ(Kept(kPclPort).size(), 1u);
  EXPECT_EQ(Kept(kPdfPort).size(), 1u);
}

TEST_F(PrivateIpp, SidesAreAskedOfAPdfPrinterThatListsThemAndStayInAPclStream) {
  const std::string pcl = StartPrinter(kPcl, kPclPort, "true", {"-2"});
  const std::string pdf = StartPrinter(kPdf, kPdfPort, "true", {"-2"});
  ASSERT_FALSE(pcl.empty());
  ASSERT_FALSE(pdf.empty());
  RunFolder run(dir_);
  ASSERT_EQ(run.Print(pdf, "--duplex"), 0) << ReadFile("err.txt");
  ASSERT_EQ(run.Print(pdf, "--duplex=short --copies 3"), 0) << ReadFile("err.txt");
  ASSERT_EQ(run.Print(pdf, ""), 0) << ReadFile("err.txt");
  EXPECT_EQ(JobAttribute(pdf, 1, "sides"), "two-sided-long-edge");
  EXPECT_EQ(JobAttribute(pdf, 2, "sides"), "two-sided-short-edge");
  EXPECT_EQ(JobAttribute(pdf, 3, "sides"), "") << "one side is the printer's own default";
  // The copies are in the PDF, each page as often: none asked of the printer.
  EXPECT_EQ(JobAttribute(pdf, 2, "copies"), "");
  const std::vector<std::string> pdfs = Kept(kPdfPort);
  ASSERT_EQ(pdfs.size(), 3u);
  const int one_copy = PdfPages(ReadFile(KeptFile(kPdfPort, pdfs[0])), dir_);
  EXPECT_GT(one_copy, 0);
  EXPECT_EQ(PdfPages(ReadFile(KeptFile(kPdfPort, pdfs[1])), dir_), 3 * one_copy);

  ASSERT_EQ(run.Print(pcl, "--duplex=short --copies 2"), 0) << ReadFile("err.txt");
  EXPECT_EQ(JobAttribute(pcl, 1, "sides"), "");
  EXPECT_EQ(JobAttribute(pcl, 1, "copies"), "");
  const std::vector<std::string> kept = Kept(kPclPort);
  ASSERT_EQ(kept.size(), 1u);
  const std::string stream = ReadFile(KeptFile(kPclPort, kept[0]));
  EXPECT_NE(stream.find("\033&l2S"), std::string::npos) << "the sides are not in the stream";
  EXPECT_NE(stream.find("\033&l2X"), std::string::npos) << "the copies are not in the stream";
}

TEST_F(PrivateIpp, PdfPrinterThatListsNoSidesIsAskedForNone) {
  const std::string pdf = StartPrinter(kPdf, kPdfPort);  // one side only
  ASSERT_FALSE(pdf.empty());
  RunFolder run(dir_);
  ASSERT_EQ(run.Print(pdf, "--duplex"), 0) << ReadFile("err.txt") << Log();
  EXPECT_EQ(JobAttribute(pdf, 1, "sides"), "");
  EXPECT_EQ(JobAttribute(pdf, 1, "job-state"), "completed");
}

TEST_F(PrivateIpp, PrintersStateIsToldWhileTheJobWaitsAndAtItsEnd) {
  // Out of paper and low on toner for two seconds, then paper again.
  const std::string command = Command(dir_, "state.sh",
                                      "echo 'STATE: +media-empty-error,toner-low-report' >&2\nsleep 2\n"
                                      "echo 'STATE: -media-empty-error' >&2\nsleep 1\nexit 0\n");
  const std::string uri = StartPrinter(kPcl, kPclPort, command.c_str());
  ASSERT_FALSE(uri.empty());
  RunFolder run(dir_);
  ASSERT_EQ(run.Print(uri, ""), 0) << ReadFile("err.txt") << Log();
  const std::string err = ReadFile("err.txt");
  const std::size_t waiting = err.find("kopran2: the printer says: out of paper, toner low\n");
  const std::size_t after = err.find("kopran2: the printer says: toner low\n");
  EXPECT_NE(waiting, std::string::npos) << err;
  EXPECT_NE(after, std::string::npos) << err;
  EXPECT_LT(waiting, after) << err;
  // The job's end line says what the printer says at its end.
  EXPECT_NE(err.find("to printer " + uri + ". The printer says: toner low."), std::string::npos) << err;
  EXPECT_EQ(JobAttribute(uri, 1, "job-state"), "completed");
}

// The state the printer's job comes to, asked for 12 s: ippeveprinter
// lets the command of a job it is told to cancel end (8 s), then has it
// canceled rather than completed.
std::string FinalState(const std::string& uri, int id) {
  std::string state;
  for (int i = 0; i < 120; ++i) {
    state = JobAttribute(uri, id, "job-state");
    if (state != "processing" && state != "pending") break;
    Pause(100);
  }
  return state;
}

// A port's job that records what the printer says and asks to stop as
// stop_wanted answers.
struct WatchedPort {
  PrinterPort port;
  std::vector<std::string> said;
  int asked = 0;
  WatchedPort(const std::string& uri, bool stop) : port(PortOptions(uri)) {
    port.Watch({[this](const std::string& words) { said.push_back(words); }, [this, stop] {
                  ++asked;
                  return stop;
                }});
  }
};

TEST_F(PrivateIpp, StopWhileTheJobWaitsOnThePrinterCancelsItThere) {
  const std::string uri = StartPrinter(kPcl, kPclPort, Command(dir_, "slow.sh", "sleep 8\n").c_str());
  ASSERT_FALSE(uri.empty());
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "not stopped");
    WatchedPort watched(uri, stop);
    ASSERT_TRUE(watched.port.Open(JobMetadata{"t.txt"})) << watched.port.Reason();
    const std::string job = JobBytes(20000, 1);
    watched.port.Put(job.data(), job.size());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(watched.port.Close()) << watched.port.Reason();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(watched.asked, 0);
    const int id = stop ? 1 : 2;
    if (stop) {
      EXPECT_LT(took, std::chrono::seconds(4));
      EXPECT_EQ(FinalState(uri, id), "canceled");
      EXPECT_EQ(watched.port.PrinterSaid(), "job canceled");
    } else {
      EXPECT_GT(took, std::chrono::seconds(7));
      EXPECT_EQ(JobAttribute(uri, id, "job-state"), "completed");
      EXPECT_EQ(watched.port.PrinterSaid(), "");
    }
  }
}

// Stops after its first page, as P does on the menu.
class StopAfterFirstPage : public JobEvents {
 public:
  void PageDone(int page) override { last = page; }
  bool StopWanted() override { return last >= 1; }
  void PrinterSays(const std::string& words) override { said.push_back(words); }
  int last = 0;
  std::vector<std::string> said;
};

TEST_F(PrivateIpp, JobStoppedWhileItIsSentIsCanceledAtThePrinter) {
  const std::string uri = StartPrinter(kPcl, kPclPort, Command(dir_, "slow.sh", "sleep 8\n").c_str());
  ASSERT_FALSE(uri.empty());
  RunFolder run(dir_);
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile("text.txt", text);
  WriteFile("Courier.kpf", std::string(51200, '\x33'));
  JobSettings settings;
  settings.font_name = "Courier";
  settings.font_file = "Courier.kpf";
  settings.text_file = settings.metadata.title = "text.txt";
  settings.encoding = "viscii";
  PrintSession session{PortOptions(uri)};
  StopAfterFirstPage events;
  JobSummary summary;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunPrintJob(settings, session, events, summary), PrintDone) << session.port.Reason();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(summary.StoppedAfter, 1);
  EXPECT_EQ(summary.PrinterSaid, "job canceled");
  EXPECT_EQ(events.said, std::vector<std::string>{"job canceled"});
  EXPECT_EQ(FinalState(uri, 1), "canceled");
  EXPECT_EQ(JobAttribute(uri, 1, "media"), "na_letter_8.5x11in");
  EXPECT_NE(JobEndLine(summary, false).find("Stopped after page 1. The printer says: job canceled."),
            std::string::npos)
      << JobEndLine(summary, false);
}

// The printer's state reasons in plain words, without a printer.
TEST(IppReasonWords, KeywordsAreToldInPlainWords) {
  const struct {
    std::vector<std::string> keywords;
    const char* words;
  } cases[] = {
      {{}, ""},
      {{"none"}, ""},
      {{"media-empty"}, "out of paper"},
      {{"media-empty-error", "toner-low-report"}, "out of paper, toner low"},
      {{"door-open-warning", "media-jam", "offline"}, "a door is open, paper jam, offline"},
      {{"toner-low-warning", "toner-low-report"}, "toner low"},
      {{"com.example-tray-stuck"}, "com.example tray stuck"},
      {{"none", "cover-open"}, "the cover is open"},
  };
  for (const auto& c : cases) EXPECT_EQ(port::ReasonWords(c.keywords), c.words);
}

}  // namespace
