// kopran2-filter in the print system: run by the scheduler's own filter
// runner (cupsfilter) and by a private cupsd whose queues are made from the
// two printer models and print into files. A job's bytes must equal those
// of `kopran2 --print` with the equivalent KOPRAN.PAR; a bad job must fail
// with its ERROR: line while the scheduler goes on with the next one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "download_expectation.h"
#include "filter_cups_fixture.h"

namespace kopran::test {
namespace {

namespace fs = std::filesystem;

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The PAGE: lines of a filter's messages.
std::vector<std::string> PageLines(const std::string& messages) {
  std::vector<std::string> pages;
  std::size_t at = 0;
  while ((at = messages.find("PAGE: ", at)) != std::string::npos) {
    if (at == 0 || messages[at - 1] == '\n')
      pages.push_back(messages.substr(at, messages.find('\n', at) - at));
    ++at;
  }
  return pages;
}

// One set of options and the KOPRAN.PAR numbers that the menu would have
// stored for the same choices.
struct OptionCase {
  std::vector<std::string> options;
  const char* settings;
};

const OptionCase kCases[] = {
    {{}, "0 1 10 0 1 9999 1 3 57 0 39 0"},
    {{"media=A4", "cpi=10"}, "0 0 8 0 1 9999 1 3 61 0 33 1"},
    // Letter to Legal keeps 3 lines below line 57 (75), then 5 lines per inch.
    {{"PageSize=Legal", "lpi=5"}, "0 1 10 1 1 9999 1 3 64 0 39 2"},
    {{"page-ranges=2-3", "kopran-first-page-number=5", "kopran-page-numbers=on", "lpi=3"},
     "0 1 10 3 6 7 5 2 29 1 39 0"},
    // Column 0 is the logical page's left edge, a quarter inch in: 9 columns.
    {{"KopranFont=Palatino", "page-left=72", "page-top=72", "page-bottom=72", "media=Executive"},
     "2 1 9 0 1 9999 1 4 54 0 39 3"},
    {{"kopran-page-number-column=60", "kopran-font=Prestige", "KopranPageNumbers=True", "lpi=2.5"},
     "3 1 10 4 1 9999 1 2 24 1 60 0"},
    {{"kopran-font=Chancery", "page-ranges=2"}, "1 1 10 0 2 2 1 3 57 0 39 0"},
};

TEST_F(FilterCups, CupsfilterPrintsAsKopranPrintDoes) {
  const std::string text = ReadFile(job_);
  for (const OptionCase& c : kCases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    std::string out, messages;
    ASSERT_EQ(CupsFilter(kPclModel, c.options, job_, &out, &messages), 0) << messages;
    const std::string expected = Reference(c.settings, text);
    ASSERT_GT(expected.size(), 60000u);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(messages.find("ERROR:"), std::string::npos) << messages;
  }
}

// A job in UTF-8 (told from the text, or named by its character set) or in
// another encoding that the job names prints the job of the same text in
// VISCII, and the filter says how it read it.
TEST_F(FilterCups, TextInOtherEncodingsPrintsAsTheVisciiText) {
  const std::string text = ReadFile(job_);
  const std::string utf8 = dir_ + "/utf8.txt", cp1258 = dir_ + "/cp1258.txt";
  ASSERT_EQ(std::system(("iconv -f VISCII -t UTF-8 " + job_ + " > " + utf8 + " && iconv -f UTF-8 -t CP1258 " +
                         utf8 + " > " + cp1258).c_str()),
            0);
  ASSERT_NE(ReadFile(utf8), text);
  const std::string expected = Reference(kCases[0].settings, text);
  struct Form {
    std::string file;
    std::vector<std::string> options;
    const char* info;
  };
  const Form forms[] = {
      {utf8, {}, "INFO: read as UTF-8\n"},
      {utf8, {"charset=utf-8"}, "INFO: read as UTF-8\n"},
      {cp1258, {"charset=CP1258"}, "INFO: read as cp1258\n"},
      {job_, {"charset=us-ascii"}, nullptr},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.file + (f.options.empty() ? "" : " " + f.options[0]));
    std::string out, messages;
    ASSERT_EQ(CupsFilter(kPclModel, f.options, f.file, &out, &messages), 0) << messages;
    EXPECT_TRUE(out == expected) << out.size() << " bytes, not " << expected.size();
    if (f.info) EXPECT_NE(messages.find(f.info), std::string::npos) << messages;
    else EXPECT_EQ(messages.find("INFO: read as"), std::string::npos) << messages;
  }
}

// The copies are one job: the text and the fonts once, with PCL's copies
// command before the first page, and each page's PAGE: line counts them.
TEST_F(FilterCups, CopiesAreOneJobWithTheCopiesCommand) {
  const std::string one = Reference(kCases[0].settings, ReadFile(job_));
  const int pages = Lines(ReadFile(job_)) / 55 + 1;
  for (int copies : {2, 3, 12}) {
    SCOPED_TRACE(copies);
    std::vector<std::string> argv = {"cupsfilter", "-e", "-c", dir_ + "/cups-files.conf", "-p", kPclModel,
                                     "-m", "printer/test", "-n", std::to_string(copies), job_};
    ASSERT_EQ(RunWith(argv, "", dir_ + "/cf.out", dir_ + "/cf.err"), 0) << ReadFile(dir_ + "/cf.err");
    std::string got = ReadFile(dir_ + "/cf.out");
    const std::string command = "\033&l" + std::to_string(copies) + "X";
    const std::size_t at = got.find(command);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(got.find(command, at + 1), std::string::npos);
    EXPECT_LT(at, one.find('\f', kopran::test::DownloadEnd(one)));  // before the first page ends
    EXPECT_TRUE(got.erase(at, command.size()) == one) << got.size() << " bytes, not " << one.size();
    std::vector<std::string> expected;
    for (int p = 1; p <= pages; ++p)
      expected.push_back("PAGE: " + std::to_string(p) + " " + std::to_string(copies));
    EXPECT_EQ(PageLines(ReadFile(dir_ + "/cf.err")), expected);
  }
}

// PCL's copies command makes at most 32767 copies: cupsfilter's 70000 are
// the job three times, 32767, 32767 and 4466 copies, and the PAGE: lines
// count every copy, the page numbers going on from job to job.
TEST_F(FilterCups, CopiesPastPclsMostAreTheJobAgain) {
  const int pages = Lines(ReadFile(job_)) / 55 + 1;
  const auto run = [&](int copies, std::string* messages) {
    std::vector<std::string> argv = {"cupsfilter", "-e", "-c", dir_ + "/cups-files.conf", "-p", kPclModel,
                                     "-m", "printer/test", "-n", std::to_string(copies), job_};
    EXPECT_EQ(RunWith(argv, "", dir_ + "/cf.out", dir_ + "/cf.err"), 0) << ReadFile(dir_ + "/cf.err");
    *messages = ReadFile(dir_ + "/cf.err");
    return ReadFile(dir_ + "/cf.out");
  };
  std::string messages;
  const std::string most = run(32767, &messages), rest = run(4466, &messages);
  ASSERT_FALSE(most.empty());
  const std::string got = run(70000, &messages);
  EXPECT_EQ(got.size(), 2 * most.size() + rest.size());
  EXPECT_TRUE(got == most + most + rest);
  std::vector<std::string> expected;
  for (int job = 0; job < 3; ++job)
    for (int p = 1; p <= pages; ++p)
      expected.push_back("PAGE: " + std::to_string(job * pages + p) + " " + (job < 2 ? "32767" : "4466"));
  EXPECT_EQ(PageLines(messages), expected);
}

TEST_F(FilterCups, OnePageLineForEveryPrintedPage) {
  const std::string text = ReadFile(job_);
  std::string out, messages;
  ASSERT_EQ(CupsFilter(kPclModel, {}, job_, &out, &messages), 0) << messages;
  // 55 lines a page; the last line feed starts one more page.
  const int pages = Lines(text) / 55 + 1;
  std::vector<std::string> expected;
  for (int p = 1; p <= pages; ++p) expected.push_back("PAGE: " + std::to_string(p) + " 1");
  EXPECT_EQ(PageLines(messages), expected);

  ASSERT_EQ(CupsFilter(kPclModel, {"page-ranges=2-3"}, job_, &out, &messages), 0) << messages;
  EXPECT_EQ(PageLines(messages), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1"}));
}

TEST_F(FilterCups, PdfModelGivesTheTextBack) {
  std::string out, messages;
  ASSERT_EQ(CupsFilter(kPdfModel, {"media=A4"}, job_, &out, &messages), 0) << messages;
  const int pages = Lines(ReadFile(job_)) / 59 + 1;  // lines 3 to 61 of A4
  EXPECT_EQ(PageLines(messages).size(), static_cast<std::size_t>(pages)) << messages;
  ExpectTextBack(out, dir_);
}

// Jobs that must fail before anything is printed, each with its ERROR:
// line, and jobs with a value that cannot print, which print without it
// with a WARNING: line.
struct BadJob {
  std::vector<std::string> options;
  const char* text;  // nullptr: the sample job
  std::size_t size;
  const char* error;
  bool lp_refuses;  // lp itself refuses the job, which never reaches the scheduler
  std::vector<std::string> without;  // a job left without the value: its options then
};

const BadJob kBadJobs[] = {
    {{"kopran-font=NoSuchFont"}, nullptr, 0, "WARNING: kopran-font=NoSuchFont: ", false, {}},
    {{"cpi=11"}, nullptr, 0, "WARNING: cpi=11: ", false, {}},
    {{"page-ranges=9-3"}, nullptr, 0, "WARNING: page-ranges=9-3: ", true, {}},
    {{"media=A4", "lpi=7"}, nullptr, 0, "WARNING: lpi=7: ", false, {"media=A4"}},
    {{"charset=no-such-charset"}, nullptr, 0, "ERROR: charset=no-such-charset: unknown encoding", false},
    // What PCL cannot do on text is left out by name, not in silence.
    {{"number-up=4"}, nullptr, 0, "WARNING: number-up=4: ", false, {}},
    {{"orientation-requested=5"}, nullptr, 0, "WARNING: orientation-requested=5: ", false, {}},
    {{"outputorder=reverse"}, nullptr, 0, "WARNING: outputorder=reverse: ", false, {}},
    {{"mirror"}, nullptr, 0, "WARNING: mirror=true: ", false, {}},
    {{"Duplex=Both"}, nullptr, 0, "WARNING: Duplex=Both: ", false, {}},
    {{"page-set=third"}, nullptr, 0, "WARNING: page-set=third: ", false, {}},
    {{}, "", 0, "ERROR: the job is empty", true},
    {{}, "\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20, "ERROR: the job is not text", false},
};

bool Prints(const BadJob& b) { return std::strncmp(b.error, "WARNING: ", 9) == 0; }

// The file a bad job prints: the sample job, or its own text written to
// bad.txt in dir, readable by the scheduler's filters.
std::string BadJobFile(const BadJob& b, const std::string& dir, const std::string& sample) {
  if (!b.text) return sample;
  const std::string file = dir + "/bad.txt";
  WriteFile(file, std::string(b.text, b.size));
  chmod(file.c_str(), 0644);
  return file;
}

TEST_F(FilterCups, CupsfilterFailsBadJobsAndLeavesOutValuesThatCannotPrint) {
  for (const BadJob& b : kBadJobs) {
    SCOPED_TRACE(b.error);
    const std::string file = BadJobFile(b, dir_, job_);
    std::string out, messages, expected, plain;
    if (Prints(b)) {
      ASSERT_EQ(CupsFilter(kPclModel, b.without, file, &expected, &plain, "text/plain"), 0) << plain;
      EXPECT_EQ(CupsFilter(kPclModel, b.options, file, &out, &messages, "text/plain"), 0) << messages;
      EXPECT_TRUE(out == expected) << out.size() << " bytes, not " << expected.size();
      EXPECT_NE(messages.find(std::string(b.error)), std::string::npos) << messages;
      EXPECT_NE(messages.find("; printed without it\n"), std::string::npos) << messages;
      EXPECT_EQ(messages.find("ERROR:"), std::string::npos) << messages;
      continue;
    }
    EXPECT_NE(CupsFilter(kPclModel, b.options, file, &out, &messages, "text/plain"), 0);
    EXPECT_NE(messages.find(b.error), std::string::npos) << messages;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(PageLines(messages).empty());
  }
}

// A filter installed without fonts where it looks for them.
TEST_F(FilterCups, CupsfilterFailsAJobWhoseFontFileIsMissing) {
  const std::string bin = dir_ + "/bare";
  fs::create_directories(bin + "/filter");
  for (const auto& e : fs::directory_iterator(dir_ + "/serverbin"))
    if (e.path().filename() != "filter") fs::create_symlink(fs::read_symlink(e.path()), bin + "/" + e.path().filename().string());
  fs::copy_file(kFilter, bin + "/filter/kopran2-filter");
  WriteFile(dir_ + "/bare.conf", "ServerBin " + bin + "\n");
  const fs::path old = fs::current_path();
  fs::current_path(dir_);  // no fonts here either
  const int status = RunWith({"cupsfilter", "-e", "-c", dir_ + "/bare.conf", "-p", kPclModel, "-m",
                              "printer/test", "-o", "KopranFont=Palatino", job_},
                             "", dir_ + "/cf.out", dir_ + "/cf.err");
  fs::current_path(old);
  EXPECT_NE(status, 0);
  EXPECT_EQ(ReadFile(dir_ + "/cf.out"), "");
  EXPECT_NE(ReadFile(dir_ + "/cf.err").find("ERROR: can't find font file Palatino.kpf"), std::string::npos)
      << ReadFile(dir_ + "/cf.err");
}

TEST_F(FilterCups, TheSchedulerListsBothModels) {
  EXPECT_NE(ModelName("KOPRAN2 LaserJet"), "") << ReadFile(dir_ + "/models.txt");
  EXPECT_NE(ModelName("KOPRAN2 PDF"), "") << ReadFile(dir_ + "/models.txt");
}

TEST_F(FilterCups, QueuesMadeFromTheModelsPrint) {
  ASSERT_TRUE(AddQueue("kj", "KOPRAN2 LaserJet")) << Log();
  const std::string text = ReadFile(job_);
  for (const OptionCase* c : {&kCases[0], &kCases[1], &kCases[3], &kCases[4], &kCases[6]}) {
    std::string label;
    for (const std::string& o : c->options) label += o + " ";
    SCOPED_TRACE(label);
    const int id = Submit("kj", c->options, job_);
    ASSERT_GT(id, 0) << ReadFile(dir_ + "/lp.err");
    EXPECT_EQ(WaitForJob("kj", id), IPP_JSTATE_COMPLETED) << Log();
    const std::string got = ReadFile(Output("kj"));
    const std::string expected = Reference(c->settings, text);
    EXPECT_EQ(got.size(), expected.size()) << Log();
    EXPECT_TRUE(got == expected);
    if (c == &kCases[0]) {
      // The page log counts the job's printed pages, from its PAGE: lines:
      // "kj root 1 [date] total 8 ...".
      const std::string log = ReadFile(dir_ + "/log/page_log");
      const std::size_t at = log.find("kj root " + std::to_string(id) + " ");
      ASSERT_NE(at, std::string::npos) << log;
      const std::string line = log.substr(at, log.find('\n', at) - at);
      EXPECT_NE(line.find(" total " + std::to_string(Lines(text) / 55 + 1) + " "), std::string::npos)
          << line;
    }
  }

  ASSERT_TRUE(AddQueue("kp", "KOPRAN2 PDF")) << Log();
  const int id = Submit("kp", {"media=A4", "cpi=10"}, job_);
  ASSERT_GT(id, 0) << ReadFile(dir_ + "/lp.err");
  EXPECT_EQ(WaitForJob("kp", id), IPP_JSTATE_COMPLETED) << Log();
  ExpectTextBack(ReadFile(Output("kp")), dir_);
}

// The text-layout options are the queue's own: lpoptions lists them, and a
// job that asks for wrapping gets its long line wrapped at the margin.
TEST_F(FilterCups, TextLayoutOptionsAreOfferedAndPrint) {
  ASSERT_TRUE(AddQueue("kl", "KOPRAN2 LaserJet")) << Log();
  ASSERT_EQ(RunWith({"lpoptions", "-p", "kl", "-l"}, "", dir_ + "/lpoptions.txt", dir_ + "/lpoptions.err"), 0)
      << ReadFile(dir_ + "/lpoptions.err");
  const std::string listed = ReadFile(dir_ + "/lpoptions.txt");
  for (const char* line : {"wrap/Long lines: True *False", "prettyprint/Header: True *False",
                           "kopran-form-feeds/Form feeds: True *False",
                           "kopran-tabs/Tab stops: *0 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "page-right/Right margin: *0 36 72 108 144"})
    EXPECT_NE(listed.find(line), std::string::npos) << line << " in\n" << listed;
  std::string paragraph;
  for (int i = 0; i < 40; ++i) paragraph += "word ";
  WriteFile(dir_ + "/long.txt", paragraph + "\n");
  const int id = Submit("kl", {"wrap=true", "page-right=144"}, dir_ + "/long.txt");
  ASSERT_GT(id, 0) << ReadFile(dir_ + "/lp.err");
  EXPECT_EQ(WaitForJob("kl", id), IPP_JSTATE_COMPLETED) << Log();
  const std::string got = ReadFile(Output("kl"));
  // Letter, Elite, offset 10: 6.5 inches is column 76, 66 columns of text:
  // thirteen words a line, less the blank at the break, and the last word
  // with its blank.
  const std::string line = "\r\n" + std::string(10, ' ');
  std::string words;
  for (int i = 0; i < 13; ++i) words += i ? " word" : "word";
  EXPECT_NE(got.find(line + words + line + words + line + words + line + "word " + line + "\f"), std::string::npos)
      << got.substr(got.size() > 400 ? got.size() - 400 : 0);
}

// The queue's defaults, set with lpadmin (a PPD choice goes into the
// queue's copy of the model, another option becomes NAME-default), stand in
// for options that a job does not give.
TEST_F(FilterCups, TheQueuesDefaultsStandInForOptionsNotGiven) {
  ASSERT_TRUE(AddQueue("kd", "KOPRAN2 LaserJet")) << Log();
  ASSERT_EQ(Run({"lpadmin", "-p", "kd", "-o", "PageSize=A4", "-o", "cpi-default=10"}), 0) << Log();
  const std::string text = ReadFile(job_);
  const struct {
    std::vector<std::string> options;
    const char* settings;
  } cases[] = {
      {{}, "0 0 8 0 1 9999 1 3 61 0 33 1"},              // A4 and 10 characters per inch
      {{"media=Letter"}, "0 0 8 0 1 9999 1 3 57 0 33 0"},  // the job's paper wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const int id = Submit("kd", c.options, job_);
    ASSERT_GT(id, 0) << ReadFile(dir_ + "/lp.err");
    EXPECT_EQ(WaitForJob("kd", id), IPP_JSTATE_COMPLETED) << Log();
    EXPECT_TRUE(ReadFile(Output("kd")) == Reference(c.settings, text)) << Log();
  }
}

TEST_F(FilterCups, BadJobsFailAndTheNextJobPrints) {
  ASSERT_TRUE(AddQueue("kj", "KOPRAN2 LaserJet")) << Log();
  const std::string expected = Reference(kCases[0].settings, ReadFile(job_));
  for (const BadJob& b : kBadJobs) {
    SCOPED_TRACE(b.error);
    const std::string file = BadJobFile(b, dir_, job_);
    std::vector<std::string> options = b.options;
    options.push_back("document-format=text/plain");
    fs::remove(Output("kj"));
    const int bad = Submit("kj", options, file);
    if (b.lp_refuses) {
      EXPECT_EQ(bad, 0);
      continue;
    }
    ASSERT_GT(bad, 0) << ReadFile(dir_ + "/lp.err");
    const ipp_jstate_t state = WaitForJob("kj", bad);
    const std::string log = ReadFile(dir_ + "/log/error_log");
    const std::string line = std::string(b.error).substr(std::string(b.error).find(": ") + 2);
    EXPECT_NE(log.find("[Job " + std::to_string(bad) + "] " + line), std::string::npos) << Log();
    if (Prints(b)) {
      // Printed without the value, the warning with the job.
      EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << Log();
      std::string without = expected, messages;
      if (!b.without.empty())
        ASSERT_EQ(CupsFilter(kPclModel, b.without, file, &without, &messages, "text/plain"), 0) << messages;
      EXPECT_TRUE(ReadFile(Output("kj")) == without) << ReadFile(Output("kj")).size() << " bytes";
      continue;
    }
    // The scheduler stops a job whose filter failed; it is not printed.
    EXPECT_TRUE(state == IPP_JSTATE_STOPPED || state == IPP_JSTATE_ABORTED) << state << Log();
    EXPECT_EQ(ReadFile(Output("kj")), "");

    const int good = Submit("kj", {}, job_);
    ASSERT_GT(good, 0) << ReadFile(dir_ + "/lp.err");
    EXPECT_EQ(WaitForJob("kj", good), IPP_JSTATE_COMPLETED) << Log();
    EXPECT_TRUE(ReadFile(Output("kj")) == expected);
  }
}

// A queue default that cannot print (lpadmin -o cpi-default=11, which the
// scheduler accepts) stops no job: each prints with the model's pitch and
// says what it left out.
TEST_F(FilterCups, ABadQueueDefaultStopsNoJob) {
  ASSERT_TRUE(AddQueue("kd", "KOPRAN2 LaserJet")) << Log();
  ASSERT_EQ(Run({"lpadmin", "-p", "kd", "-o", "cpi-default=11"}), 0) << Log();
  const std::string expected = Reference(kCases[0].settings, ReadFile(job_));
  for (int i = 0; i < 2; ++i) {
    fs::remove(Output("kd"));
    const int id = Submit("kd", {}, job_);
    ASSERT_GT(id, 0) << ReadFile(dir_ + "/lp.err");
    EXPECT_EQ(WaitForJob("kd", id), IPP_JSTATE_COMPLETED) << Log();
    EXPECT_TRUE(ReadFile(Output("kd")) == expected) << Log();
    EXPECT_NE(ReadFile(dir_ + "/log/error_log").find("[Job " + std::to_string(id) + "] cpi=11: not a pitch"),
              std::string::npos)
        << Log();
  }
}

// The job's printer-state-message as the scheduler keeps it.
std::string JobStateMessage(int id) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "job-printer-state-message");
  ipp_t* answer = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
  std::string text;
  if (ipp_attribute_t* a = answer ? ippFindAttribute(answer, "job-printer-state-message", IPP_TAG_TEXT) : nullptr)
    text = ippGetString(a, 0, nullptr);
  ippDelete(answer);
  return text;
}

// With ten queues busy at once the scheduler takes a filter's exit before
// it has read the filter's last lines, unless the filter waits until they
// are read: every failed job keeps its reason, never only "Filter failed".
TEST_F(FilterCups, UnderLoadEachFailedJobKeepsItsReason) {
  const int kQueues = 10, kRounds = 4;
  for (int q = 0; q < kQueues; ++q) ASSERT_TRUE(AddQueue("kb" + std::to_string(q), "KOPRAN2 LaserJet")) << Log();
  const std::string file = dir_ + "/short.txt";
  WriteFile(file, "Xin ch\xe0o\n");
  chmod(file.c_str(), 0644);
  std::vector<std::pair<std::string, int>> jobs;
  for (int r = 0; r < kRounds; ++r)
    for (int q = 0; q < kQueues; ++q) {
      const std::string queue = "kb" + std::to_string(q);
      const int id = PrintJob(queue, "text/plain;charset=no-such-charset", file);
      ASSERT_GT(id, 0) << cupsLastErrorString();
      jobs.push_back({queue, id});
    }
  int kept = 0;
  for (const auto& [queue, id] : jobs) {
    const ipp_jstate_t state = WaitForJob(queue, id);
    EXPECT_TRUE(state == IPP_JSTATE_STOPPED || state == IPP_JSTATE_ABORTED) << state;
    const std::string message = JobStateMessage(id);
    kept += message.rfind("charset=no-such-charset: unknown encoding", 0) == 0;
    EXPECT_EQ(message.rfind("charset=no-such-charset: unknown encoding", 0), 0u) << "job " << id << ": " << message;
  }
  EXPECT_EQ(kept, kQueues * kRounds);
}

// The scheduler passes the character set that a job's document format names
// to the filter in CHARSET, and sets CHARSET=utf-8 for a job that names none,
// which is then told from the text. UTF-16 is text, named or with its mark;
// an unknown character set fails the job.
TEST_F(FilterCups, TheSchedulersCharsetReadsTheJob) {
  ASSERT_TRUE(AddQueue("kj", "KOPRAN2 LaserJet")) << Log();
  const std::string text = ReadFile(job_);
  const std::string expected = Reference(kCases[0].settings, text);
  const std::string utf16 = dir_ + "/utf16.txt", marked = dir_ + "/marked.txt",
                    cp1258 = dir_ + "/cp1258.txt", tcvn = dir_ + "/tcvn.txt";
  ASSERT_EQ(std::system(("iconv -f VISCII -t UTF-16LE " + job_ + " > " + utf16 +
                         " && iconv -f VISCII -t UTF-16 " + job_ + " > " + marked +
                         " && iconv -f VISCII -t CP1258 " + job_ + " > " + cp1258 +
                         " && iconv -f VISCII -t TCVN5712-1 " + job_ + " > " + tcvn +
                         " && chmod 644 " + utf16 + " " + marked + " " + cp1258 + " " + tcvn)
                            .c_str()),
            0);
  struct Case {
    std::string file;
    const char* format;
    bool prints;
    const char* logged;  // a line of the job in the scheduler's log, or nullptr
  };
  const Case cases[] = {
      {utf16, "text/plain;charset=utf-16le", true, nullptr},
      {marked, "text/plain", true, nullptr},
      {cp1258, "text/plain", true, nullptr},
      {tcvn, "text/plain;charset=tcvn5712-1", true, nullptr},
      {cp1258, "text/plain;charset=windows-1258", true, nullptr},
      {utf16, "text/plain", false, "the job is not text"},
      {job_, "text/plain;charset=no-such-charset", false, "charset=no-such-charset: unknown encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " as " + c.format);
    fs::remove(Output("kj"));
    const int id = PrintJob("kj", c.format, c.file);
    ASSERT_GT(id, 0) << cupsLastErrorString();
    const ipp_jstate_t state = WaitForJob("kj", id);
    if (c.prints) {
      EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << Log();
      EXPECT_TRUE(ReadFile(Output("kj")) == expected) << ReadFile(Output("kj")).size() << " bytes";
    } else {
      EXPECT_TRUE(state == IPP_JSTATE_STOPPED || state == IPP_JSTATE_ABORTED) << state << Log();
      EXPECT_EQ(ReadFile(Output("kj")), "");
    }
    if (c.logged) {
      EXPECT_NE(ReadFile(dir_ + "/log/error_log").find("[Job " + std::to_string(id) + "] " + c.logged),
                std::string::npos)
          << Log();
    }
    if (!c.prints) {
      // The queue goes on with the next job.
      const int good = Submit("kj", {}, job_);
      ASSERT_GT(good, 0) << ReadFile(dir_ + "/lp.err");
      EXPECT_EQ(WaitForJob("kj", good), IPP_JSTATE_COMPLETED) << Log();
    }
  }
}

// A job cancelled while the filter waits on a printer that takes nothing:
// the job ends cancelled and the scheduler prints the next one.
TEST_F(FilterCups, CancelledJobEndsAndTheNextJobPrints) {
  // A network printer that accepts the connection and never reads.
  const LoopbackListener listener = ListenOnLoopback();
  ASSERT_GE(listener.fd, 0);
  const int lfd = listener.fd;
  std::atomic<bool> done{false};
  std::thread printer([&] {
    int c = -1;
    while (!done) {
      pollfd p{lfd, POLLIN, 0};
      if (c < 0 && poll(&p, 1, 50) == 1) c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      else Pause(20);
    }
    if (c >= 0) close(c);
  });
  const std::string model = ModelName("KOPRAN2 LaserJet");
  const int added = Run({"lpadmin", "-p", "stuck", "-E", "-v",
                         listener.uri, "-m", model});
  std::string text;
  const std::string sample = ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.txt");
  while (text.size() < (8u << 20)) text += sample;
  WriteFile(dir_ + "/long.txt", text);
  chmod((dir_ + "/long.txt").c_str(), 0644);
  const int id = added == 0 ? Submit("stuck", {}, dir_ + "/long.txt") : 0;
  // Printing, and stuck on the printer.
  bool processing = false;
  for (int i = 0; i < 500 && id > 0 && !processing; ++i) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "stuck", 0, CUPS_WHICHJOBS_ACTIVE);
    processing = n == 1 && jobs[0].state == IPP_JSTATE_PROCESSING;
    cupsFreeJobs(n, jobs);
    Pause(20);
  }
  Pause(500);
  const int cancelled = id > 0 ? Run({"cancel", "stuck-" + std::to_string(id)}) : -1;
  const ipp_jstate_t state = id > 0 ? WaitForJob("stuck", id) : IPP_JSTATE_PENDING;
  done = true;
  printer.join();
  close(lfd);
  ASSERT_EQ(added, 0) << Log();
  ASSERT_GT(id, 0) << ReadFile(dir_ + "/lp.err");
  EXPECT_TRUE(processing) << Log();
  EXPECT_EQ(cancelled, 0) << Log();
  EXPECT_EQ(state, IPP_JSTATE_CANCELED) << Log();
  // The filter was still at work: the scheduler's SIGTERM reached it.
  EXPECT_NE(ReadFile(dir_ + "/log/error_log").find("[Job " + std::to_string(id) + "] job cancelled"),
            std::string::npos)
      << Log();

  ASSERT_TRUE(AddQueue("kj", "KOPRAN2 LaserJet")) << Log();
  const int next = Submit("kj", {}, job_);
  ASSERT_GT(next, 0) << ReadFile(dir_ + "/lp.err");
  EXPECT_EQ(WaitForJob("kj", next), IPP_JSTATE_COMPLETED) << Log();
  EXPECT_TRUE(ReadFile(Output("kj")) == Reference(kCases[0].settings, ReadFile(job_)));
}

// A PDF of three pages, a PostScript document of two and a picture, made
// with ghostscript: what an application's print dialog sends.
void MakeDocuments(const std::string& dir) {
  const std::string ps =
      "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
      "72 700 moveto (Page one) show showpage\n72 700 moveto (Page two) show showpage\n";
  WriteFile(dir + "/doc.ps", ps);
  WriteFile(dir + "/three.ps", ps + "72 700 moveto (Page three) show showpage\n");
  ASSERT_EQ(RunWith({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                     "-sOutputFile=" + dir + "/doc.pdf", dir + "/three.ps"},
                    "", "", ""),
            0);
  ASSERT_EQ(RunWith({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r50",
                     "-dLastPage=1", "-sOutputFile=" + dir + "/doc.png", dir + "/doc.ps"},
                    "", "", ""),
            0);
  for (const char* f : {"/doc.ps", "/doc.pdf", "/doc.png"}) chmod((dir + f).c_str(), 0644);
}

class FilterQueues : public FilterCups {
 protected:
  void SetUp() override {
    FilterCups::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MakeDocuments(dir_);
    ASSERT_TRUE(AddQueue("kj", "KOPRAN2 LaserJet")) << Log();
    ASSERT_TRUE(AddQueue("kp", "KOPRAN2 PDF")) << Log();
  }

  // Prints a file with options on a queue and waits for the job to
  // complete; the queue's file. "" when the job did not complete.
  std::string Print(const std::string& queue, const std::vector<std::string>& options,
                    const std::string& file, int* id_out = nullptr) {
    fs::remove(Output(queue));
    const int id = Submit(queue, options, file);
    if (id_out) *id_out = id;
    EXPECT_GT(id, 0) << ReadFile(dir_ + "/lp.err");
    if (id <= 0) return "";
    const ipp_jstate_t state = WaitForJob(queue, id);
    EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << Log();
    return state == IPP_JSTATE_COMPLETED ? ReadFile(Output(queue)) : "";
  }

  // The error_log lines of a job, without their prefix.
  std::string JobLog(int id) {
    const std::string log = ReadFile(dir_ + "/log/error_log");
    const std::string tag = "[Job " + std::to_string(id) + "] ";
    std::string lines;
    for (std::size_t at = 0; (at = log.find(tag, at)) != std::string::npos; at += tag.size())
      lines += log.substr(at + tag.size(), log.find('\n', at) - at - tag.size()) + "\n";
    return lines;
  }
};

// Every document a queue takes prints on both models: PDF, PostScript and
// pictures reach the LaserJet as PCL raster pages from CUPS' own chain, and
// the PDF printer as PDF with the same pages.
TEST_F(FilterQueues, PdfAndPostScriptPrintOnBothModels) {
  const struct {
    const char* file;
    int pages;
  } docs[] = {{"/doc.pdf", 3}, {"/doc.ps", 2}, {"/doc.png", 1}};
  for (const auto& d : docs) {
    SCOPED_TRACE(d.file);
    const std::string pcl = Print("kj", {}, dir_ + d.file);
    EXPECT_EQ(pcl.compare(0, 2, "\033E"), 0) << pcl.substr(0, 40);
    // Each raster page ends with the end of its graphics, and a form feed.
    std::size_t pages = 0;
    for (std::size_t at = 0; (at = pcl.find("\033*r0B\f", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, static_cast<std::size_t>(d.pages));
    const std::string pdf = Print("kp", {}, dir_ + d.file);
    EXPECT_EQ(PdfPages(pdf, dir_), d.pages);
  }
  // On the LaserJet too, pdftopdf does for PDF what PCL cannot: several
  // pages on a sheet, and landscape; copies come out once each, and both
  // sides with the driver's duplex command.
  const struct {
    std::vector<std::string> options;
    int pages;
    const char* command;
  } cases[] = {
      {{"number-up=2"}, 2, "\033&l0S"},
      {{"copies=2"}, 6, "\033&l0S"},
      {{"orientation-requested=4"}, 3, "\033&l0S"},
      {{"page-ranges=1,3"}, 2, "\033&l0S"},
      {{"sides=two-sided-long-edge"}, 3, "\033&l1S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0]);
    const std::string pcl = Print("kj", c.options, dir_ + "/doc.pdf");
    // Each raster page ends with the end of its graphics.
    int pages = 0;
    for (std::size_t at = 0; (at = pcl.find("\033*r0B", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, c.pages);
    EXPECT_NE(pcl.find(c.command), std::string::npos);
  }
}

// A banner is a document of its own that goes through the same chain.
TEST_F(FilterQueues, AJobWithABannerPrints) {
  const std::string text = Print("kj", {}, job_);
  ASSERT_FALSE(text.empty());
  const std::string with_banner = Print("kj", {"job-sheets=standard"}, job_);
  EXPECT_GT(with_banner.size(), text.size());
  EXPECT_NE(with_banner.find(text), std::string::npos);
  EXPECT_NE(with_banner.find("\033*r"), std::string::npos);  // the banner's raster page
  const int pages = PdfPages(Print("kp", {}, job_), dir_);
  EXPECT_GT(pages, 1);
  const std::string pdf_banner = Print("kp", {"job-sheets=standard,none"}, job_);
  EXPECT_EQ(pdf_banner.compare(0, 5, "%PDF-"), 0);
}

// The PDF model's jobs go through pdftopdf: copies, several pages on a
// sheet, page ranges and sets, and the order, as on any PDF queue.
TEST_F(FilterQueues, ThePdfModelDoesWhatAPdfQueueDoes) {
  const int pages = PdfPages(Print("kp", {}, job_), dir_);
  ASSERT_EQ(pages, Lines(ReadFile(job_)) / 55 + 1);
  const struct {
    std::vector<std::string> options;
    std::string file;
    int pages;
  } cases[] = {
      {{"number-up=2"}, job_, (pages + 1) / 2},
      {{"number-up=4"}, job_, (pages + 3) / 4},
      {{"copies=2"}, job_, 2 * pages},
      {{"copies=3", "number-up=2"}, job_, 3 * ((pages + 1) / 2)},
      {{"page-ranges=1-2,5-6"}, job_, 4},
      {{"page-set=odd"}, job_, (pages + 1) / 2},
      {{"page-ranges=2-3", "kopran-first-page-number=5"}, job_, 2},
      {{"number-up=2"}, dir_ + "/doc.pdf", 2},
      {{"copies=2"}, dir_ + "/doc.pdf", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.file);
    EXPECT_EQ(PdfPages(Print("kp", c.options, c.file), dir_), c.pages);
  }
}

// The pages of a LaserJet job, each to its form feed, after the job's
// setup, which ends with the page length command (ESC & l # P).
std::vector<std::string> Sheets(const std::string& pcl, std::string* setup) {
  std::vector<std::string> sheets;
  const std::size_t download = kopran::test::DownloadEnd(pcl);
  std::size_t start = pcl.find('P', pcl.find("\033&l", pcl.find("\033&l", download) + 1)) + 1;
  *setup = pcl.substr(0, start);
  for (std::size_t ff; (ff = pcl.find('\f', start)) != std::string::npos; start = ff + 1)
    sheets.push_back(pcl.substr(start, ff + 1 - start));
  return sheets;
}

// The LaserJet does copies, sides and page selections itself, in one job,
// and refuses by name what it cannot do on text; collated copies are the
// job again.
TEST_F(FilterQueues, TheLaserJetModelDoesWhatPclCan) {
  const std::string one = Print("kj", {}, job_);
  std::string setup;
  const std::vector<std::string> all = Sheets(one, &setup);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(Lines(ReadFile(job_)) / 55 + 1));
  ASSERT_EQ(setup.size() + [&] {
    std::size_t n = 0;
    for (const std::string& s : all) n += s.size();
    return n;
  }(), one.size());
  const struct {
    std::vector<std::string> options;
    const char* command;  // in the job's setup
    std::vector<int> pages;
  } cases[] = {
      {{"sides=two-sided-long-edge"}, "\033&l1S", {1, 2, 3, 4, 5, 6, 7, 8}},
      {{"sides=two-sided-short-edge"}, "\033&l2S", {1, 2, 3, 4, 5, 6, 7, 8}},
      {{"Duplex=DuplexNoTumble"}, "\033&l1S", {1, 2, 3, 4, 5, 6, 7, 8}},
      {{"copies=2"}, "\033&l2X", {1, 2, 3, 4, 5, 6, 7, 8}},
      {{"page-ranges=1-2,5-6"}, "", {1, 2, 5, 6}},
      {{"page-ranges=2,4-5,7-"}, "", {2, 4, 5, 7, 8}},
      {{"page-set=even"}, "", {2, 4, 6, 8}},
      {{"page-set=odd", "page-ranges=2-6"}, "", {3, 5}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    int id = 0;
    std::string got = Print("kj", c.options, job_, &id);
    ASSERT_FALSE(got.empty());
    if (*c.command) {
      const std::size_t at = got.find(c.command);
      ASSERT_NE(at, std::string::npos);
      EXPECT_LT(at, got.find('\f', kopran::test::DownloadEnd(got)));
      got.erase(at, std::strlen(c.command));
    }
    // The pages chosen, each as the whole job prints it.
    std::string expected = setup;
    for (int p : c.pages) expected += all[static_cast<std::size_t>(p - 1)];
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    // The page log counts what was printed.
    const std::string log = ReadFile(dir_ + "/log/page_log");
    const std::size_t at = log.find("kj root " + std::to_string(id) + " ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const int copies = label.find("copies=2") != std::string::npos ? 2 : 1;
    EXPECT_NE(line.find(" total " + std::to_string(copies * static_cast<int>(c.pages.size())) + " "),
              std::string::npos)
        << line;
  }
  // Collated copies are the whole job again, each a set of the pages in order.
  for (const char* collated : {"collate=true", "multiple-document-handling=separate-documents-collated-copies"}) {
    SCOPED_TRACE(collated);
    int id = 0;
    const std::string got = Print("kj", {"copies=2", collated}, job_, &id);
    EXPECT_TRUE(got == one + one) << got.size() << " bytes, not " << 2 * one.size();
    const std::string log = ReadFile(dir_ + "/log/page_log");
    const std::size_t at = log.find("kj root " + std::to_string(id) + " ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(" total " + std::to_string(2 * all.size()) + " "),
              std::string::npos);
  }
}

// A text job's cut lines are reported: the INFO: line with the figures,
// and a WARNING: that stays with the completed job.
TEST_F(FilterQueues, CutLinesAreReported) {
  const std::string file = dir_ + "/wide.txt";
  WriteFile(file, "short line\n" + std::string(120, 'x') + "\nshort again\n" + std::string(100, 'y') + "\n");
  chmod(file.c_str(), 0644);
  int id = 0;
  ASSERT_FALSE(Print("kj", {}, file, &id).empty());
  const std::string log = JobLog(id);
  EXPECT_NE(log.find("2 lines were longer than the page and were cut at the right edge"), std::string::npos)
      << log;
  RunWith({"lpstat", "-W", "completed", "-l", "-o", "kj"}, "", dir_ + "/lpstat.txt", "");
  const std::string status = ReadFile(dir_ + "/lpstat.txt");
  EXPECT_NE(status.find("2 lines were longer than the page"), std::string::npos) << status;
  // A job without cut lines says nothing of them.
  ASSERT_FALSE(Print("kj", {}, job_, &id).empty());
  EXPECT_EQ(JobLog(id).find("cut at the right edge"), std::string::npos) << JobLog(id);
}

// Every option of the program is one of the models' options, as lpoptions
// lists them, with the model's default marked; a number offers only what
// prints with the other defaults (Letter, Elite, 6 lines per inch: lines 3
// to 57), and the first page number's custom value is a string, which a
// form leaves empty where it would fill in an int with 0.
TEST_F(FilterQueues, LpoptionsListsEveryOption) {
  const struct {
    const char* name;
    const char* default_choice;
    const char* another;
    bool laserjet_only;
    std::vector<const char*> beyond;  // choices not offered
  } options[] = {
      {"PageSize", "Letter", "A4", false, {}},
      {"KopranFont", "Courier", "Palatino", false, {}},
      {"KopranPitch", "12", "10", false, {}},
      {"KopranLineSpacing", "6", "2.5", false, {}},
      {"KopranPageNumbers", "False", "True", false, {}},
      {"KopranFirstPageNumber", "1", "Custom.STRING", false, {"Custom.INTEGER"}},
      {"KopranPageNumberColumn", "Auto", "85", false, {"86"}},
      {"KopranLeftOffset", "Auto", "95", false, {"96"}},
      {"KopranTopLine", "Auto", "57", false, {"58", "78"}},
      {"KopranBottomLine", "Auto", "60", false, {"1", "2", "61", "78"}},
      {"Duplex", "None", "DuplexTumble", true, {}},
  };
  for (const char* queue : {"kj", "kp"}) {
    RunWith({"lpoptions", "-p", queue, "-l"}, "", dir_ + "/lpoptions.txt", "");
    const std::string list = "\n" + ReadFile(dir_ + "/lpoptions.txt");
    for (const auto& o : options) {
      SCOPED_TRACE(std::string(queue) + " " + o.name);
      const std::size_t at = list.find(std::string("\n") + o.name + "/");
      if (o.laserjet_only && std::string(queue) == "kp") {
        EXPECT_EQ(at, std::string::npos);
        continue;
      }
      ASSERT_NE(at, std::string::npos) << list;
      const std::string line = list.substr(at, list.find('\n', at + 1) - at) + " ";
      EXPECT_NE(line.find(std::string(" *") + o.default_choice + " "), std::string::npos) << line;
      EXPECT_NE(line.find(std::string(" ") + o.another + " "), std::string::npos) << line;
      for (const char* b : o.beyond) EXPECT_EQ(line.find(std::string(" ") + b + " "), std::string::npos) << b;
    }
  }
}

// Each option set as the queue's default with lpadmin (NAME-default)
// prints as a job that gives the option itself, and not as the plain job.
TEST_F(FilterQueues, EachOptionWorksAsTheQueuesDefault) {
  const std::string plain = Print("kj", {}, job_);
  ASSERT_FALSE(plain.empty());
  const struct {
    const char* name;
    const char* value;
  } options[] = {
      {"KopranFont", "Palatino"},
      {"KopranPitch", "10"},
      {"KopranLineSpacing", "4"},
      {"KopranPageNumbers", "True"},
      {"KopranFirstPageNumber", "7"},
      {"KopranPageNumberColumn", "20"},
      {"KopranLeftOffset", "0"},
      {"KopranTopLine", "5"},
      {"KopranBottomLine", "40"},
      {"PageSize", "Legal"},
      {"Duplex", "DuplexTumble"},
      {"cpi", "10"},
      {"page-left", "144"},
  };
  for (const auto& o : options) {
    SCOPED_TRACE(std::string(o.name) + "=" + o.value);
    std::vector<std::string> given = {std::string(o.name) + "=" + o.value};
    // Page numbers show the first number and the column.
    if (std::strncmp(o.name, "KopranFirst", 11) == 0 || std::strncmp(o.name, "KopranPageNumberC", 17) == 0)
      given.push_back("KopranPageNumbers=True");
    const std::string direct = Print("kj", given, job_);
    ASSERT_FALSE(direct.empty());
    EXPECT_FALSE(direct == plain);
    std::vector<std::string> admin = {"lpadmin", "-p", "kj"};
    for (const std::string& g : given) {
      const std::size_t eq = g.find('=');
      admin.insert(admin.end(), {"-o", g.substr(0, eq) + "-default" + g.substr(eq)});
    }
    ASSERT_EQ(Run(admin), 0) << Log();
    EXPECT_TRUE(Print("kj", {}, job_) == direct);
    std::vector<std::string> clear = {"lpadmin", "-p", "kj"};
    for (const std::string& g : given) clear.insert(clear.end(), {"-R", g.substr(0, g.find('=')) + "-default"});
    ASSERT_EQ(Run(clear), 0) << Log();
    EXPECT_TRUE(Print("kj", {}, job_) == plain);
  }
}

// The filter started by hand, as the scheduler starts it.
class FilterRun : public ::testing::Test {
 protected:
  // Starts the filter on a file with its output into a pipe that nobody
  // reads yet; the pipe's read end in *out_fd.
  // fonts: KOPRAN2_FONTS for the filter, unset when empty.
  pid_t Start(const std::string& model, const std::string& file, int* out_fd,
              const std::string& filter = kFilter, const std::string& options = "",
              const std::string& fonts = "") {
    int p[2];
    if (pipe(p) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      dup2(p[1], 1);
      int e = open((dir.path() + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, 2);
      setenv("PPD", model.c_str(), 1);
      setenv("TMPDIR", dir.path().c_str(), 1);
      // A filter that waits on a FIFO is ended instead of holding up the tests.
      if (guard_) alarm(60);
      if (fonts.empty()) unsetenv("KOPRAN2_FONTS");
      else setenv("KOPRAN2_FONTS", fonts.c_str(), 1);
      execl(filter.c_str(), "kopran2-filter", "1", "user", "title", "1", options.c_str(), file.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(p[1]);
    *out_fd = p[0];
    return pid;
  }

  // Bytes waiting in the pipe once the filter has stopped writing.
  static int Waiting(int fd) {
    // Until something has come and no more comes: a slow start (a loaded
    // machine, the sanitizers) is no full pipe.
    int n = -1, last = -2;
    for (int i = 0; i < 500 && (n <= 0 || n != last); ++i) {
      last = n;
      Pause(40);
      ioctl(fd, FIONREAD, &n);
    }
    return n;
  }

  static std::string Drain(int fd) {
    std::string got;
    char buf[65536];
    for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(r));
    close(fd);
    return got;
  }

  static int ExitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // A long job: the sample text over and over, about 8 MB.
  std::string LongJob() {
    const std::string sample = ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.txt");
    std::string text;
    while (text.size() < (8u << 20)) text += sample;
    WriteFile(dir.path() + "/long.txt", text);
    return dir.path() + "/long.txt";
  }

  TempDir dir;
  bool guard_ = false;
};

// The scheduler cancels a job with SIGTERM, here while the filter waits on
// a printer that takes nothing: the job stops at the end of the page it is
// on, as P stops it on the menu. What went out is the job's first pages,
// each whole, and the job's end, a PAGE: line for each.
TEST_F(FilterRun, ACancelledJobEndsWithWholePages) {
  const std::string job = LongJob();
  int out = -1;
  pid_t pid = Start(kPclModel, job, &out);
  ASSERT_GT(pid, 0);
  const std::string whole = Drain(out);
  ASSERT_EQ(ExitStatus(pid), 0) << ReadFile(dir.path() + "/err.txt");
  const std::string end = whole.substr(whole.rfind('\f') + 1);
  pid = Start(kPclModel, job, &out);
  ASSERT_GT(pid, 0);
  // The output pipe fills up and the filter waits on it.
  const int before = Waiting(out);
  ASSERT_GT(before, 0);
  kill(pid, SIGTERM);
  // Read, the pipe takes the rest of the page.
  const std::string got = Drain(out);
  EXPECT_EQ(ExitStatus(pid), 1);
  const std::string err = ReadFile(dir.path() + "/err.txt");
  EXPECT_NE(err.find("ERROR: job cancelled"), std::string::npos) << err;
  EXPECT_GE(got.size(), static_cast<std::size_t>(before));
  EXPECT_LT(got.size(), whole.size() / 4);
  ASSERT_GT(got.size(), end.size());
  EXPECT_TRUE(got.compare(got.size() - end.size(), end.size(), end) == 0);
  const std::string pages = got.substr(0, got.size() - end.size());
  EXPECT_EQ(pages.back(), '\f');
  EXPECT_TRUE(whole.compare(0, pages.size(), pages) == 0);
  std::size_t sheets = 0;
  for (std::size_t i = kopran::test::DownloadEnd(pages); i < pages.size(); ++i) sheets += pages[i] == '\f';
  EXPECT_GT(sheets, 0u);
  EXPECT_EQ(PageLines(err).size(), sheets) << err;
}

// Each line that the filter gives the scheduler is one line: an option's
// value with line feeds in it comes back escaped, and no ATTR: or PPD: line
// of the sender's reaches the scheduler.
TEST_F(FilterRun, AValueWithLineFeedsIsOneErrorLine) {
  const std::string job = dir.path() + "/one.txt";
  WriteFile(job, "Xin chào\n");
  int out = -1;
  const pid_t pid = Start(kPclModel, job, &out, kFilter,
                          "cpi='1x\nATTR: printer-info=PWNED\nPPD: DefaultKopranPitch=10'");
  ASSERT_GT(pid, 0);
  EXPECT_GT(Drain(out).size(), 60000u);  // printed without the value
  EXPECT_EQ(ExitStatus(pid), 0);
  const std::string err = ReadFile(dir.path() + "/err.txt");
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "WARNING: cpi=1x\\nATTR: printer-info=PWNED\\nPPD: DefaultKopranPitch=10: not a pitch of the menu "
            "(10, 12 or 16.67 characters per inch); printed without it\n");
  EXPECT_EQ(err.find("\nATTR:"), std::string::npos) << err;
  EXPECT_EQ(err.find("\nPPD:"), std::string::npos) << err;
}

TEST_F(FilterRun, CancelledPdfJobLeavesNoPdfBehind) {
  const std::string job = LongJob();
  int out = -1;
  const pid_t pid = Start(kPdfModel, job, &out);
  ASSERT_GT(pid, 0);
  // Wait until the virtual printer's file exists, then cancel.
  auto pdf_files = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      n += e.path().filename().string().rfind("kopran2-pdf-", 0) == 0;
    return n;
  };
  for (int i = 0; i < 500 && pdf_files() == 0; ++i) Pause(10);
  ASSERT_EQ(pdf_files(), 1);
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 1);
  EXPECT_EQ(Drain(out), "");
  EXPECT_EQ(pdf_files(), 0);
  EXPECT_NE(ReadFile(dir.path() + "/err.txt").find("ERROR: job cancelled"), std::string::npos);
}

// A job read from standard input, cancelled while the filter waits for
// more of it: the wait ends, and the job with it, nothing sent and no copy
// of the text left behind.
TEST_F(FilterRun, ACancelWhileTheTextIsReadEndsTheJob) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int e = open((dir.path() + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    close(in[1]);
    close(out[0]);
    setenv("PPD", kPclModel.c_str(), 1);
    setenv("TMPDIR", dir.path().c_str(), 1);
    alarm(60);
    execl(kFilter.c_str(), "kopran2-filter", "1", "user", "title", "1", "", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(in[0]);
  close(out[1]);
  const std::string text = ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.txt");
  ASSERT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The filter has taken the text and waits for more.
  int waiting = -1;
  for (int i = 0; i < 500 && waiting != 0; ++i) {
    Pause(10);
    ioctl(in[1], FIONREAD, &waiting);
  }
  EXPECT_EQ(waiting, 0);
  Pause(50);
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 1);
  close(in[1]);
  EXPECT_EQ(Drain(out[0]), "");
  EXPECT_EQ(ReadFile(dir.path() + "/err.txt"), "ERROR: job cancelled\n");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("kopran2-text-", 0), 0u) << e.path();
}

// Past the limit of file sizes (RLIMIT_FSIZE, here of the file that the
// filter's output goes to) the filter is not ended by SIGXFSZ: the write
// fails, and the job ends with an ERROR: line and status 1, on both models
// (the PDF model's virtual printer writes its PDF in TMPDIR, which leaves
// none behind).
TEST_F(FilterRun, PastTheFileSizeLimitTheJobFailsWithAnErrorLine) {
  const std::string job = LongJob();
  for (const std::string& model : {kPclModel, kPdfModel}) {
    SCOPED_TRACE(model);
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open((dir.path() + "/out.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      const int e = open((dir.path() + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(e, 2);
      setenv("PPD", model.c_str(), 1);
      setenv("TMPDIR", dir.path().c_str(), 1);
      unsetenv("KOPRAN2_FONTS");
      alarm(60);
      const rlimit small = {64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &small);
      execl(kFilter.c_str(), "kopran2-filter", "1", "user", "title", "1", "", job.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ExitStatus(pid), 1) << "128 + 25: ended by SIGXFSZ";
    const std::string errors = ReadFile(dir.path() + "/err.txt");
    EXPECT_NE(errors.find("ERROR: printer not ready: file too large\n"), std::string::npos) << errors;
    EXPECT_LE(fs::file_size(dir.path() + "/out.bin"), 64u * 1024);
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind("kopran2-", 0), std::string::npos) << e.path();
  }
}

TEST_F(FilterRun, MissingFontFileFailsTheJob) {
  // A filter with no fonts beside it, started in a folder without fonts.
  const std::string bin = dir.path() + "/bin";
  fs::create_directories(bin);
  fs::copy_file(kFilter, bin + "/kopran2-filter");
  WriteFile(dir.path() + "/job.txt", "Xin ch\xe0o\n");
  int out = -1;
  const pid_t pid = Start(kPclModel, dir.path() + "/job.txt", &out, bin + "/kopran2-filter");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ExitStatus(pid), 1);
  EXPECT_EQ(Drain(out), "");
  // It says where it looked: beside it, and in its installation's folder.
  const std::string err = ReadFile(dir.path() + "/err.txt");
  EXPECT_NE(err.find("ERROR: can't find font file Courier.kpf in "), std::string::npos) << err;
  EXPECT_NE(err.find(bin + "/fonts"), std::string::npos) << err;
  EXPECT_NE(err.find(dir.path() + "/share/kopran2/fonts"), std::string::npos) << err;
  EXPECT_NE(err.find("KOPRAN2_FONTS is not set"), std::string::npos) << err;
  // And in KOPRAN2_FONTS when it is set.
  const pid_t again = Start(kPclModel, dir.path() + "/job.txt", &out, bin + "/kopran2-filter", "",
                            dir.path() + "/nofonts");
  ASSERT_GT(again, 0);
  EXPECT_EQ(ExitStatus(again), 1);
  EXPECT_EQ(Drain(out), "");
  EXPECT_NE(ReadFile(dir.path() + "/err.txt").find(dir.path() + "/nofonts (KOPRAN2_FONTS), "), std::string::npos)
      << ReadFile(dir.path() + "/err.txt");
}

// The scheduler's current folder is no font folder: a font file there
// neither overrides the installed one nor adds a font.
TEST_F(FilterRun, FontsInTheCurrentFolderAreNotUsed) {
  WriteFile(dir.path() + "/Courier.kpf", std::string(100, '\x33'));  // damaged
  WriteFile(dir.path() + "/Rieng.kpf", std::string(51200, '\x33'));
  WriteFile(dir.path() + "/job.txt", "Xin ch\xe0o\n");
  int out = -1;
  pid_t pid = Start(kPclModel, dir.path() + "/job.txt", &out);  // run in dir, the TempDir
  ASSERT_GT(pid, 0);
  const std::string courier = Drain(out);
  EXPECT_EQ(ExitStatus(pid), 0) << ReadFile(dir.path() + "/err.txt");
  EXPECT_GT(courier.size(), 60000u);
  pid = Start(kPclModel, dir.path() + "/job.txt", &out, kFilter, "kopran-font=Rieng");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Drain(out) == courier);  // in the installed Courier, Rieng left out
  EXPECT_EQ(ExitStatus(pid), 0);
  EXPECT_NE(ReadFile(dir.path() + "/err.txt").find("WARNING: kopran-font=Rieng: no such font; printed without it"),
            std::string::npos)
      << ReadFile(dir.path() + "/err.txt");
}

// A job that reaches page 9999, the last the program numbers, with text
// left stops there and says so; one whose text ends on that page does not.
TEST_F(FilterRun, AStopAtTheLastPageIsReported) {
  std::string text;
  for (int i = 1; i <= 55 * 3; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile(dir.path() + "/job.txt", text);
  const struct {
    const char* first;
    int pages;
    bool stopped;
  } cases[] = {{"9998", 2, true}, {"9997", 3, false},
               // The last line feed starts one more page.
               {"1", 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    int out = -1;
    const pid_t pid =
        Start(kPclModel, dir.path() + "/job.txt", &out, kFilter, std::string("kopran-first-page-number=") + c.first);
    ASSERT_GT(pid, 0);
    const std::string got = Drain(out);
    EXPECT_EQ(ExitStatus(pid), 0);
    const std::string err = ReadFile(dir.path() + "/err.txt");
    int sheets = 0;
    for (std::size_t i = kopran::test::DownloadEnd(got); i < got.size(); ++i) sheets += got[i] == '\f';
    EXPECT_EQ(sheets, c.pages);
    const bool warned = err.find("WARNING: the job stopped at page 9999") != std::string::npos;
    const bool told = err.find("INFO: the job stopped at page 9999") != std::string::npos;
    EXPECT_EQ(warned, c.stopped) << err;
    EXPECT_EQ(told, c.stopped) << err;
  }
}

// A job with no page to print sends nothing on either model: no form feed
// to the LaserJet, no PDF with a blank page for the printer behind.
TEST_F(FilterRun, AJobWithNoPageSendsNothing) {
  WriteFile(dir.path() + "/bom.txt", "\xEF\xBB\xBF");
  for (const std::string& model : {kPclModel, kPdfModel}) {
    SCOPED_TRACE(model);
    int out = -1;
    const pid_t pid = Start(model, dir.path() + "/bom.txt", &out);
    ASSERT_GT(pid, 0);
    const std::string got = Drain(out);
    EXPECT_EQ(ExitStatus(pid), 0) << ReadFile(dir.path() + "/err.txt");
    EXPECT_EQ(got.find('\f', kopran::test::DownloadEnd(got)), std::string::npos);
    EXPECT_EQ(got.find("%PDF"), std::string::npos);
    EXPECT_EQ(ReadFile(dir.path() + "/err.txt").find("PAGE:"), std::string::npos);
  }
}

// The model is read only when it is a regular file of at most 1 MB: a
// device, a FIFO without a writer, a folder or a huge file fails the job
// at once.
TEST_F(FilterRun, AModelThatIsNoRegularFileFailsTheJob) {
  WriteFile(dir.path() + "/job.txt", "Xin ch\xe0o\n");
  const std::string fifo = dir.path() + "/model.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string big = dir.path() + "/big.ppd";
  WriteFile(big, ReadFile(kPclModel) + std::string((1 << 20), '\n'));
  const struct {
    std::string model;
    const char* error;
  } cases[] = {
      // A device: /dev/null, not the endless /dev/zero, so that a filter
      // that reads it anyway fails this test by printing.
      {"/dev/null", "is not a regular file"},
      {fifo, "is not a regular file"},
      {dir.path(), "is not a regular file"},
      {big, "is larger than 1 MB"},
      {dir.path() + "/none.ppd", "can't open the printer's model"},
  };
  guard_ = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    int out = -1;
    const pid_t pid = Start(c.model, dir.path() + "/job.txt", &out);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ExitStatus(pid), 1);
    EXPECT_EQ(Drain(out), "");
    const std::string err = ReadFile(dir.path() + "/err.txt");
    EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

TEST_F(FilterRun, DamagedFontFileFailsTheJob) {
  const std::string fonts = dir.path() + "/fonts";
  fs::create_directories(fonts);
  WriteFile(fonts + "/Rieng.kpf", std::string(51200, '\x33'));
  WriteFile(dir.path() + "/job.txt", "Xin ch\xe0o\n");
  int out = -1;
  // Whole, it prints; cut short, the job fails before anything is sent.
  pid_t pid = Start(kPclModel, dir.path() + "/job.txt", &out, kFilter, "kopran-font=Rieng", fonts);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ExitStatus(pid), 0);
  EXPECT_GT(Drain(out).size(), 60000u);
  WriteFile(fonts + "/Rieng.kpf", std::string(51199, '\x33'));
  pid = Start(kPclModel, dir.path() + "/job.txt", &out, kFilter, "kopran-font=Rieng", fonts);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ExitStatus(pid), 1);
  EXPECT_EQ(Drain(out), "");
  EXPECT_NE(ReadFile(dir.path() + "/err.txt").find("ERROR: font file Rieng.kpf is damaged"), std::string::npos)
      << ReadFile(dir.path() + "/err.txt");
}

}  // namespace
}  // namespace kopran::test
