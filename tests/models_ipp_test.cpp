// The two printer models right through CUPS' ipp backend: a private cupsd
// (filter_cups_fixture.h) and ippeveprinter printers (private_ipp.h) in a
// network namespace of the test's own, queues made with `lpadmin -v
// ipp://...`, jobs given with lp. A PCL printer must receive the bytes the
// same job writes through a file queue; a PDF printer a PDF of the text on
// the job's paper.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter_cups_fixture.h"
#include "private_ipp.h"

namespace kopran::test {
namespace {

constexpr int kPclPort = 19671, kPdfPort = 19672;

class ModelsIpp : public FilterCups {
 protected:
  void SetUp() override {
    ipp_.Enter();
    if (IsSkipped() || HasFatalFailure()) return;
    FilterCups::SetUp();
  }
  void TearDown() override {
    FilterCups::TearDown();
    ipp_.Leave();
  }

  // A queue of the model to a new printer that takes format on port; the
  // printer's URI, "" with a failure.
  std::string AddIppQueue(const std::string& queue, const char* nick, const char* format, int port) {
    const std::string uri = ipp_.StartPrinter(format, port);
    if (uri.empty()) return "";
    const std::string model = ModelName(nick);
    EXPECT_FALSE(model.empty()) << nick;
    EXPECT_EQ(Run({"lpadmin", "-p", queue, "-E", "-v", uri, "-m", model}), 0) << Log();
    return uri;
  }

  // Prints with lp and waits for the scheduler's job to end; its id, 0
  // when it did not complete.
  int PrintAndWait(const std::string& queue, const std::vector<std::string>& options,
                   const std::string& file) {
    const int id = Submit(queue, options, file);
    EXPECT_GT(id, 0) << ReadFile(dir_ + "/lp.err");
    if (id <= 0) return 0;
    const ipp_jstate_t state = WaitForJob(queue, id);
    EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << Log() << ipp_.Log();
    return state == IPP_JSTATE_COMPLETED ? id : 0;
  }

  // The documents the printer on port kept, read, in the order received.
  std::vector<std::string> Received(int port) const {
    std::vector<std::string> docs;
    for (const std::string& name : ipp_.Kept(port)) docs.push_back(ReadFile(ipp_.KeptFile(port, name)));
    return docs;
  }

  IppNetwork ipp_;
};

struct Paper {
  const char* name;
  std::vector<std::string> options;  // none: the model's default, Letter
  double width, height;              // points
  const char* settings;              // KOPRAN.PAR of the same choices
};
const Paper kPapers[] = {
    {"Letter", {}, 612, 792, "0 1 10 0 1 9999 1 3 57 0 39 0"},
    {"A4", {"media=A4", "cpi=10"}, 595.28, 841.89, "0 0 8 0 1 9999 1 3 61 0 33 1"},
};

// The sizes of every page of a PDF, as pdfinfo gives them, in points.
std::vector<std::pair<double, double>> PageSizes(const std::string& pdf, const std::string& dir) {
  WriteFile(dir + "/sizes.pdf", pdf);
  std::vector<std::pair<double, double>> sizes;
  if (RunWith({"pdfinfo", "-f", "1", "-l", "9999", dir + "/sizes.pdf"}, "", dir + "/sizes.txt", "") != 0)
    return sizes;
  const std::string info = ReadFile(dir + "/sizes.txt");
  for (std::size_t at = 0; (at = info.find(" size: ", at)) != std::string::npos; ++at) {
    double w = 0, h = 0;
    if (std::sscanf(info.c_str() + at, " size: %lf x %lf", &w, &h) == 2) sizes.emplace_back(w, h);
  }
  return sizes;
}

// The LaserJet model's text job reaches an IPP printer that takes PCL as
// exactly the bytes it writes through a file queue, which are those of
// kopran2 --print; the printer is told it is PCL and the job's name.
TEST_F(ModelsIpp, LaserJetModelSendsAPclPrinterTheJobsBytes) {
  const std::string uri = AddIppQueue("kji", "KOPRAN2 LaserJet", "application/vnd.hp-PCL", kPclPort);
  ASSERT_FALSE(uri.empty());
  ASSERT_TRUE(AddQueue("kj", "KOPRAN2 LaserJet")) << Log();
  int printer_job = 0;
  for (const Paper& paper : kPapers) {
    SCOPED_TRACE(paper.name);
    std::filesystem::remove(Output("kj"));
    ASSERT_GT(PrintAndWait("kj", paper.options, job_), 0);
    const std::string file = ReadFile(Output("kj"));
    ASSERT_GT(file.size(), 10000u);
    EXPECT_TRUE(file == Reference(paper.settings, ReadFile(job_))) << "the file queue's job is not --print's";
    ASSERT_GT(PrintAndWait("kji", paper.options, job_), 0);
    ++printer_job;
    const std::vector<std::string> docs = Received(kPclPort);
    ASSERT_EQ(docs.size(), static_cast<std::size_t>(printer_job)) << ipp_.Log();
    EXPECT_EQ(docs.back().size(), file.size());
    EXPECT_TRUE(docs.back() == file) << "the printer received other bytes than the file queue";
    EXPECT_EQ(JobAttribute(uri, printer_job, "document-format-supplied"), "application/vnd.hp-PCL");
    EXPECT_EQ(JobAttribute(uri, printer_job, "job-name"), "job.txt");
    EXPECT_EQ(JobAttribute(uri, printer_job, "job-state"), "completed");
  }
}

// The PDF model's text job reaches an IPP printer that takes PDF as one
// PDF whose text is the job's and whose pages are the job's paper.
TEST_F(ModelsIpp, PdfModelSendsAPdfPrinterThePdfOfTheTextOnItsPaper) {
  const std::string uri = AddIppQueue("kpi", "KOPRAN2 PDF", "application/pdf", kPdfPort);
  ASSERT_FALSE(uri.empty());
  int printer_job = 0;
  for (const Paper& paper : kPapers) {
    SCOPED_TRACE(paper.name);
    ASSERT_GT(PrintAndWait("kpi", paper.options, job_), 0);
    ++printer_job;
    const std::vector<std::string> docs = Received(kPdfPort);
    ASSERT_EQ(docs.size(), static_cast<std::size_t>(printer_job)) << ipp_.Log();
    const std::string& pdf = docs.back();
    ExpectTextBack(pdf, dir_);
    const auto sizes = PageSizes(pdf, dir_);
    // Lines 3 to 57 of Letter and 3 to 61 of A4 at 6 lines per inch.
    const int lines = paper.height > 800 ? 59 : 55;
    const std::string text = ReadFile(job_);
    const auto text_lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_EQ(sizes.size(), static_cast<std::size_t>(text_lines / lines + 1));
    for (const auto& [w, h] : sizes) {
      EXPECT_NEAR(w, paper.width, 0.01);
      EXPECT_NEAR(h, paper.height, 0.01);
    }
    EXPECT_EQ(JobAttribute(uri, printer_job, "document-format-supplied"), "application/pdf");
    EXPECT_EQ(JobAttribute(uri, printer_job, "job-name"), "job.txt");
    EXPECT_EQ(JobAttribute(uri, printer_job, "job-state"), "completed");
  }
}

// How many times a PDF's header is in a document: 1 for one PDF.
int PdfHeaders(const std::string& doc) {
  int n = 0;
  for (std::size_t at = 0; (at = doc.find("%PDF-", at)) != std::string::npos; ++at) ++n;
  return n;
}

// A job of two texts between two banners reaches a PDF printer whole:
// every document a PDF of its own, each a printer job, in the job's order,
// rather than the PDFs back to back in one document, of which a PDF
// printer prints only one.
TEST_F(ModelsIpp, PdfModelSendsEveryDocumentOfAJobAsAPdfOfItsOwn) {
  const std::string uri = AddIppQueue("kpi", "KOPRAN2 PDF", "application/pdf", kPdfPort);
  ASSERT_FALSE(uri.empty());
  const std::string second = dir_ + "/second.txt";
  WriteFile(second, "T\xc3\xa0i li\xe1\xbb\x87u th\xe1\xbb\xa9 hai c\xe1\xbb\xa7\x61 c\xc3\xb9ng m\xe1\xbb\x99t vi\xe1\xbb\x87\x63\n");
  chmod(second.c_str(), 0644);
  std::vector<std::string> argv = {"lp", "-d", "kpi", "-o", "job-sheets=standard,standard", job_, second};
  ASSERT_EQ(RunWith(argv, "", dir_ + "/lp.out", dir_ + "/lp.err"), 0) << ReadFile(dir_ + "/lp.err");
  const std::string said = ReadFile(dir_ + "/lp.out");  // "request id is kpi-1 (2 file(s))"
  ASSERT_NE(said.find("kpi-"), std::string::npos) << said;
  const int id = std::atoi(said.c_str() + said.find("kpi-") + 4);
  ASSERT_EQ(WaitForJob("kpi", id), IPP_JSTATE_COMPLETED) << Log() << ipp_.Log();
  const std::vector<std::string> docs = Received(kPdfPort);
  ASSERT_EQ(docs.size(), 4u) << "banner, two texts, banner" << ipp_.Log();
  for (std::size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PdfHeaders(docs[i]), 1);
    EXPECT_GE(PdfPages(docs[i], dir_), 1);
    EXPECT_EQ(JobAttribute(uri, static_cast<int>(i) + 1, "job-state"), "completed");
    EXPECT_EQ(JobAttribute(uri, static_cast<int>(i) + 1, "document-format-supplied"), "application/pdf");
  }
  ExpectTextBack(docs[1], dir_);
  WriteFile(dir_ + "/second.pdf", docs[2]);
  ASSERT_EQ(RunWith({"pdftotext", dir_ + "/second.pdf", dir_ + "/second.out"}, "", "", ""), 0);
  EXPECT_NE(ReadFile(dir_ + "/second.out").find("T\xc3\xa0i li\xe1\xbb\x87u th\xe1\xbb\xa9 hai"), std::string::npos)
      << ReadFile(dir_ + "/second.out");
}

}  // namespace
}  // namespace kopran::test
