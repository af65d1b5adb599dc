// The ipp:// destination against real IPP printers: ippeveprinter taking
// PCL, PDF or only raster, in a network namespace of the test's own
// (private_ipp.h), each keeping the documents it receives.
#include <cups/cups.h>

#include <chrono>
#include <string>

#include "job_bytes.h"
#include "port_support.h"
#include "private_ipp.h"

namespace {

using namespace kopran;
using namespace kopran::test;

// The program run in a folder of its own with the text file name in it.
struct ProgramFolder {
  // Read before the constructor's body moves the process, so the destructor can go back to the
  // folder the test began in.
  std::filesystem::path back = std::filesystem::current_path();
  std::string path;
  // The working folder belongs to the whole process: the relative names in the tests, such as
  // job.prn and text.out, are resolved in this folder for as long as the object lives.
  explicit ProgramFolder(const std::string& in) : path(in + "/run") {
    std::filesystem::create_directories(path);
    std::filesystem::current_path(path);
  }
  ~ProgramFolder() { std::filesystem::current_path(back); }
};

// Each kind of printer has a port of its own, and Kept and KeptFile find the documents a printer
// received by that number.
constexpr int kPclPort = 19661, kPdfPort = 19662, kRasterPort = 19663;

TEST_F(PrivateIpp, PclPrinterGetsTheBytesOfTheJobToAFileUnderTheFileName) {
  const std::string uri = StartPrinter("application/vnd.hp-PCL", kPclPort);
  ASSERT_FALSE(uri.empty());
  ProgramFolder run(dir_);
  // The copy gives the document a bare name, which is expected back below as the job's name.
  std::filesystem::copy_file(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.utf8.txt", "vanban.txt");
  ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=" + uri, "--print vanban.txt --copies 2 --duplex"), 0)
      << ReadFile("err.txt") << Log();
  EXPECT_NE(ReadFile("err.txt").find("to printer " + uri), std::string::npos) << ReadFile("err.txt");
  // The same flags as for the printer: copies and sides are part of the byte stream, so other
  // flags here would make the two streams differ.
  ASSERT_EQ(RunProgram("KOPRAN2_PRINTER=job.prn", "--print vanban.txt --copies 2 --duplex"), 0)
      << ReadFile("err.txt");
  const std::string file = ReadFile("job.prn");
  // Without a least size, two empty streams would compare as equal and the test would show
  // nothing.
  ASSERT_GT(file.size(), 10000u);
  const std::vector<std::string> kept = Kept(kPclPort);
  ASSERT_EQ(kept.size(), 1u) << (kept.empty() ? "" : kept[0] + " " + kept.back()) << Log();
  const std::string sent = ReadFile(KeptFile(kPclPort, kept[0]));
  EXPECT_EQ(sent.size(), file.size());
  // Compared inside EXPECT_TRUE so that a failure prints the message and not two long binary
  // strings.
  EXPECT_TRUE(sent == file) << "the printer received other bytes than the file holds";
  EXPECT_EQ(JobAttribute(uri, 1, "job-name"), "vanban.txt");
  EXPECT_EQ(JobAttribute(uri, 1, "document-format-supplied"), "application/vnd.hp-PCL");
  EXPECT_EQ(JobAttribute(uri, 1, "job-state"), "completed");
  // The copies and both sides stay in the stream: none asked of the printer.
  EXPECT_EQ(JobAttribute(uri, 1, "copies"), "");
}

TEST_F(PrivateIpp, PdfPrinterGetsThePdfOfTheText) {
  const std::string uri = StartPrinter("application/pdf", kPdfPort);
  ASSERT_FALSE(uri.empty());
  ProgramFolder run(dir_);
  WriteFile("thu.txt", "Vi\xe1\xbb\x87t Nam qu\xc3\xaa h\xc6\xb0\xc6\xa1ng\nd\xc3\xb2ng hai\n");
  std::filesystem::create_directories("tmp");
  // The program's temporary files are sent to a folder that starts empty, so that anything left
  // there at the end was left by this job.
  ASSERT_EQ(RunProgram("TMPDIR=" + run.path + "/tmp KOPRAN2_PRINTER=" + uri, "--print thu.txt"), 0)
      << ReadFile("err.txt") << Log();
  const std::vector<std::string> kept = Kept(kPdfPort);
  ASSERT_EQ(kept.size(), 1u) << (kept.empty() ? "" : kept[0] + " " + kept.back()) << Log();
  const std::string pdf = KeptFile(kPdfPort, kept[0]);
  EXPECT_EQ(ReadFile(pdf).rfind("%PDF-", 0), 0u);
  // This needs pdftotext to be installed: when the shell cannot find it the status is not 0, and
  // the test stops before it reads text.out.
  const int status = std::system(("pdftotext -layout '" + pdf + "' text.out").c_str());
  ASSERT_EQ(status, 0);
  const std::string text = ReadFile("text.out");
  EXPECT_NE(text.find("Vi\xe1\xbb\x87t Nam qu\xc3\xaa h\xc6\xb0\xc6\xa1ng"), std::string::npos) << text;
  EXPECT_NE(text.find("d\xc3\xb2ng hai"), std::string::npos) << text;
  EXPECT_EQ(JobAttribute(uri, 1, "job-name"), "thu.txt");
  EXPECT_EQ(JobAttribute(uri, 1, "document-format-supplied"), "application/pdf");
  // The PDF made on the way is not left behind.
  EXPECT_TRUE(std::filesystem::is_empty("tmp"));
}

TEST_F(PrivateIpp, PrinterOfNeitherPclNorPdfIsRefusedNamingItsFormats) {
  const std::string uri = StartPrinter("image/pwg-raster", kRasterPort);
  ASSERT_FALSE(uri.empty());
  // The port is called in this process and not through the program, so the variable is set in the
  // test's own environment.
  setenv("KOPRAN2_PRINTER", uri.c_str(), 1);
  // The refusal has to come at the open, before a job exists: below, no document is kept and job 1
  // has no state, which JobAttribute gives as an empty string.
  EXPECT_FALSE(PortOpen("t.txt"));
  EXPECT_EQ(std::string(PortReason()),
            uri + ": the printer takes neither PCL nor PDF (it takes image/pwg-raster)");
  EXPECT_TRUE(Kept(kRasterPort).empty());
  EXPECT_EQ(JobAttribute(uri, 1, "job-state"), "") << "a job was made";
}

TEST_F(PrivateIpp, JobThePrinterAbortsFailsWithThePrintersWord) {
  // The last argument is the command the printer runs for each job. The command false exits with a
  // failure, and that makes the printer abort the job.
  const std::string uri = StartPrinter("application/vnd.hp-PCL", kPclPort, "false");
  ASSERT_FALSE(uri.empty());
  setenv("KOPRAN2_PRINTER", uri.c_str(), 1);
  ASSERT_TRUE(PortOpen("t.txt")) << PortReason();
  EXPECT_EQ(std::string(PortWhere()), "printer " + uri);
  const std::string job = JobBytes(20000, 1);
  PortPut(job.data(), job.size());
  // The printer takes all the bytes and fails only while it processes them, so the failure is
  // known when the close has learned how the job ended.
  EXPECT_FALSE(PortClose());
  // Only the start of the reason is compared; rfind with position 0 matches there or not at all.
  EXPECT_EQ(std::string(PortReason()).rfind("the printer aborted the job", 0), 0u) << PortReason();
  EXPECT_EQ(JobAttribute(uri, 1, "job-state"), "aborted");
}

// No printer at all needs no namespace: a refused connection on loopback.
TEST(IppAbsent, PrinterThatIsNotThereFailsWithinSecondsWithItsAddress) {
  LoopbackListener closed = ListenOnLoopback();
  ASSERT_GE(closed.fd, 0);
  // The listener serves only to get a port number that was free a moment ago: the digits after the
  // last colon of its URI go into the ipp address below.
  const std::string port = closed.uri.substr(closed.uri.rfind(':') + 1);
  close(closed.fd);  // nobody listens there now
  const std::string uri = "ipp://127.0.0.1:" + port + "/ipp/print";
  setenv("KOPRAN2_PRINTER", uri.c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PortOpen("t.txt"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(std::string(PortReason()), uri + ": connection refused");
  EXPECT_LT(took, std::chrono::seconds(3));
  unsetenv("KOPRAN2_PRINTER");
}

}  // namespace
