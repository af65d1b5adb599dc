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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "private_cups.h"

namespace kopran::test {
namespace {

namespace fs = std::filesystem;

const std::string kBuild = KOPRAN2_BUILD_DIR;
const std::string kFilter = kBuild + "/kopran2-filter";
const std::string kPclModel = kBuild + "/cups/kopran2-laserjet.ppd";
const std::string kPdfModel = kBuild + "/cups/kopran2-pdf.ppd";

// What cups-config says of CUPS' own folders.
std::string CupsConfig(const char* what, const char* fallback) {
  std::string out;
  if (std::FILE* p = popen((std::string("cups-config ") + what + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out.empty() ? fallback : out;
}

// Runs a program to its end with standard input, output and error on files
// (empty names: /dev/null); its exit status, or -1.
int RunWith(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
            const std::string& err, const std::vector<std::string>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0) _exit(126);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (const std::string& v : env) putenv(const_cast<char*>(v.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A VISCII text of several pages: the sample text again and again, with
// its tabs and accented letters, 390 lines.
std::string JobText() {
  const std::string sample = ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.txt");
  std::string text;
  for (int i = 0; i < 3; ++i) text += sample;
  std::size_t lines = 0, at = 0;
  for (; at < text.size() && lines < 390; ++at) lines += text[at] == '\n';
  return text.substr(0, at);
}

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
    {{"KopranFont=Palatino", "page-left=72", "page-top=72", "page-bottom=72", "media=Executive"},
     "2 1 10 0 1 9999 1 4 54 0 39 3"},
    {{"kopran-page-number-column=60", "kopran-font=Prestige", "KopranPageNumbers=True", "lpi=2.5"},
     "3 1 10 4 1 9999 1 2 24 1 60 0"},
    {{"kopran-font=Chancery", "page-ranges=2"}, "1 1 10 0 2 2 1 3 57 0 39 0"},
};

class FilterCups : public PrivateCups {
 protected:
  // CUPS' own programs and data, with kopran2-filter linked into the filter
  // folder as make install links it, and the two models in the model folder.
  std::string PrepareServer() override {
    const std::string bin = dir_ + "/serverbin", data = dir_ + "/data";
    fs::create_directories(bin + "/filter");
    fs::create_directories(data + "/model");
    for (const auto& e : fs::directory_iterator(CupsConfig("--serverbin", "/usr/lib/cups")))
      if (e.path().filename() != "filter") fs::create_symlink(e.path(), bin + "/" + e.path().filename().string());
    fs::create_symlink(kFilter, bin + "/filter/kopran2-filter");
    for (const auto& e : fs::directory_iterator(CupsConfig("--datadir", "/usr/share/cups")))
      if (e.path().filename() != "model") fs::create_symlink(e.path(), data + "/" + e.path().filename().string());
    fs::copy_file(kPclModel, data + "/model/kopran2-laserjet.ppd");
    fs::copy_file(kPdfModel, data + "/model/kopran2-pdf.ppd");
    job_ = dir_ + "/job.txt";
    WriteFile(job_, JobText());
    chmod(job_.c_str(), 0644);
    return "ServerBin " + bin + "\nDataDir " + data + "\n";
  }

  // kopran2 --print of the job with these stored settings, to a capture.
  std::string Reference(const char* settings, const std::string& text) {
    const std::string ref = dir_ + "/ref";
    fs::remove_all(ref);
    fs::create_directories(ref);
    WriteFile(ref + "/job.txt", text);
    WriteFile(ref + "/KOPRAN.PAR", std::string(settings) + " job.txt");
    const std::string command = "cd " + ref + " && env KOPRAN2_PRINTER=file:cap.prn " +
                                KOPRAN2_BINARY + " --print job.txt >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << settings;
    return ReadFile(ref + "/cap.prn");
  }

  // cupsfilter with a model over a file; the output and the messages.
  int CupsFilter(const std::string& model, const std::vector<std::string>& options,
                 const std::string& file, std::string* out, std::string* messages,
                 const char* type = nullptr) {
    std::vector<std::string> argv = {"cupsfilter", "-e", "-c", dir_ + "/cups-files.conf",
                                     "-p", model, "-m", "printer/test"};
    if (type) argv.insert(argv.end(), {"-i", type});
    for (const std::string& o : options) argv.insert(argv.end(), {"-o", o});
    argv.push_back(file);
    const int status = RunWith(argv, "", dir_ + "/cf.out", dir_ + "/cf.err");
    *out = ReadFile(dir_ + "/cf.out");
    *messages = ReadFile(dir_ + "/cf.err");
    return status;
  }

  // The model names that the scheduler lists (lpinfo -m) for our models.
  std::string ModelName(const char* nick) {
    RunWith({"lpinfo", "-m"}, "", dir_ + "/models.txt", "");
    const std::string list = ReadFile(dir_ + "/models.txt");
    const std::size_t at = list.find(nick);
    if (at == std::string::npos) return "";
    const std::size_t start = list.rfind('\n', at) == std::string::npos ? 0 : list.rfind('\n', at) + 1;
    return list.substr(start, list.find(' ', start) - start);
  }

  bool AddQueue(const std::string& queue, const char* nick) {
    const std::string model = ModelName(nick);
    return !model.empty() &&
           Run({"lpadmin", "-p", queue, "-E", "-v", "file://" + Output(queue), "-m", model}) == 0;
  }

  // Submits a job with lp; the job's id, or 0.
  int Submit(const std::string& queue, const std::vector<std::string>& options,
             const std::string& file) {
    std::vector<std::string> argv = {"lp", "-d", queue};
    for (const std::string& o : options) argv.insert(argv.end(), {"-o", o});
    argv.push_back(file);
    if (RunWith(argv, "", dir_ + "/lp.out", dir_ + "/lp.err") != 0) return 0;
    const std::string said = ReadFile(dir_ + "/lp.out");  // "request id is q-12 (1 file(s))"
    const std::size_t dash = said.find(queue + "-");
    return dash == std::string::npos ? 0 : std::atoi(said.c_str() + dash + queue.size() + 1);
  }

  // Waits (at most 30 s) for the job to end; its state.
  ipp_jstate_t WaitForJob(const std::string& queue, int id) {
    for (int i = 0; i < 1500; ++i) {
      cups_job_t* jobs = nullptr;
      const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
      ipp_jstate_t state = IPP_JSTATE_PENDING;
      for (int j = 0; j < n; ++j)
        if (jobs[j].id == id) state = jobs[j].state;
      cupsFreeJobs(n, jobs);
      if (state >= IPP_JSTATE_STOPPED) return state;
      Pause(20);
    }
    return IPP_JSTATE_PENDING;
  }

  std::string job_;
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

TEST_F(FilterCups, EachCopyIsTheWholeJobAgain) {
  std::string out, messages;
  std::vector<std::string> argv = {"cupsfilter", "-e", "-c", dir_ + "/cups-files.conf", "-p",
                                   kPclModel, "-m", "printer/test", "-n", "2", job_};
  ASSERT_EQ(RunWith(argv, "", dir_ + "/cf.out", dir_ + "/cf.err"), 0) << ReadFile(dir_ + "/cf.err");
  const std::string one = Reference(kCases[0].settings, ReadFile(job_));
  EXPECT_TRUE(ReadFile(dir_ + "/cf.out") == one + one);
  EXPECT_EQ(PageLines(ReadFile(dir_ + "/cf.err")).size(), 2u * (Lines(ReadFile(job_)) / 55 + 1));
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

// Lines of the sample text (UTF-8), accents and all, that pdftotext finds
// in a PDF, against the number looked for.
void ExpectTextBack(const std::string& pdf, const std::string& dir) {
  const std::string utf8 = ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.utf8.txt");
  ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  WriteFile(dir + "/out.pdf", pdf);
  ASSERT_EQ(RunWith({"pdftotext", "-layout", dir + "/out.pdf", dir + "/out.txt"}, "", "", ""), 0);
  const std::string got = ReadFile(dir + "/out.txt");
  int found = 0, tried = 0;
  std::size_t at = 0;
  while (tried < 20 && at < utf8.size()) {
    std::size_t end = utf8.find('\n', at);
    std::string line = utf8.substr(at, end - at);
    at = end == std::string::npos ? utf8.size() : end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.size() < 20 || line.find('\t') != std::string::npos) continue;
    ++tried;
    found += got.find(line) != std::string::npos;
  }
  EXPECT_GE(tried, 10);
  EXPECT_EQ(found, tried) << got.substr(0, 2000);
}

TEST_F(FilterCups, PdfModelGivesTheTextBack) {
  std::string out, messages;
  ASSERT_EQ(CupsFilter(kPdfModel, {"media=A4"}, job_, &out, &messages), 0) << messages;
  const int pages = Lines(ReadFile(job_)) / 59 + 1;  // lines 3 to 61 of A4
  EXPECT_EQ(PageLines(messages).size(), static_cast<std::size_t>(pages)) << messages;
  ExpectTextBack(out, dir_);
}

// Jobs that must fail before anything is printed, each with its ERROR: line.
struct BadJob {
  std::vector<std::string> options;
  const char* text;  // nullptr: the sample job
  std::size_t size;
  const char* error;
  bool lp_refuses;  // lp itself refuses the job, which never reaches the scheduler
};

const BadJob kBadJobs[] = {
    {{"kopran-font=NoSuchFont"}, nullptr, 0, "ERROR: kopran-font=NoSuchFont: ", false},
    {{"cpi=11"}, nullptr, 0, "ERROR: cpi=11: ", false},
    {{"page-ranges=9-3"}, nullptr, 0, "ERROR: page-ranges=9-3: ", true},
    {{"media=A4", "lpi=7"}, nullptr, 0, "ERROR: lpi=7: ", false},
    {{"charset=no-such-charset"}, nullptr, 0, "ERROR: charset=no-such-charset: unknown encoding", false},
    {{}, "", 0, "ERROR: the job is empty", true},
    {{}, "\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20, "ERROR: the job is not text", false},
};

// The file a bad job prints: the sample job, or its own text written to
// bad.txt in dir, readable by the scheduler's filters.
std::string BadJobFile(const BadJob& b, const std::string& dir, const std::string& sample) {
  if (!b.text) return sample;
  const std::string file = dir + "/bad.txt";
  WriteFile(file, std::string(b.text, b.size));
  chmod(file.c_str(), 0644);
  return file;
}

TEST_F(FilterCups, CupsfilterRefusesBadJobsWithAnErrorLine) {
  for (const BadJob& b : kBadJobs) {
    SCOPED_TRACE(b.error);
    const std::string file = BadJobFile(b, dir_, job_);
    std::string out, messages;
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
                           "kopran-tabs/Tab stops: *0 2 4 8", "page-right/Right margin: *0 36 72 108 144"})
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
    // The scheduler stops a job whose filter failed; it is not printed.
    const ipp_jstate_t state = WaitForJob("kj", bad);
    EXPECT_TRUE(state == IPP_JSTATE_STOPPED || state == IPP_JSTATE_ABORTED) << state << Log();
    const std::string log = ReadFile(dir_ + "/log/error_log");
    EXPECT_NE(log.find("[Job " + std::to_string(bad) + "] " + (b.error + 7)), std::string::npos)
        << Log();
    EXPECT_EQ(ReadFile(Output("kj")), "");

    const int good = Submit("kj", {}, job_);
    ASSERT_GT(good, 0) << ReadFile(dir_ + "/lp.err");
    EXPECT_EQ(WaitForJob("kj", good), IPP_JSTATE_COMPLETED) << Log();
    EXPECT_TRUE(ReadFile(Output("kj")) == expected);
  }
}

// A job cancelled while the filter waits on a printer that takes nothing:
// the job ends cancelled and the scheduler prints the next one.
TEST_F(FilterCups, CancelledJobEndsAndTheNextJobPrints) {
  // A network printer that accepts the connection and never reads.
  const LoopbackPrinter listener = ListenOnLoopback();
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

// The filter started by hand, as the scheduler starts it.
class FilterRun : public ::testing::Test {
 protected:
  // Starts the filter on a file with its output into a pipe that nobody
  // reads yet; the pipe's read end in *out_fd.
  pid_t Start(const std::string& model, const std::string& file, int* out_fd,
              const std::string& filter = kFilter, const std::string& options = "") {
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
      unsetenv("KOPRAN2_FONTS");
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
    int n = -1, last = -2;
    for (int i = 0; i < 500 && n != last; ++i) {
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
};

TEST_F(FilterRun, CancelledJobStopsAtOnceAndWritesNothingMore) {
  const std::string job = LongJob();
  int out = -1;
  const pid_t pid = Start(kPclModel, job, &out);
  ASSERT_GT(pid, 0);
  // The output pipe fills up and the filter waits on it.
  const int before = Waiting(out);
  ASSERT_GT(before, 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 1);
  const std::string got = Drain(out);
  EXPECT_EQ(got.size(), static_cast<std::size_t>(before));
  EXPECT_LT(got.size(), std::filesystem::file_size(job));
  EXPECT_NE(ReadFile(dir.path() + "/err.txt").find("ERROR: job cancelled"), std::string::npos);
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
  EXPECT_NE(ReadFile(dir.path() + "/err.txt").find("ERROR: can't find font file Courier.kpf"),
            std::string::npos)
      << ReadFile(dir.path() + "/err.txt");
}

TEST_F(FilterRun, DamagedFontFileFailsTheJob) {
  WriteFile(dir.path() + "/Rieng.kpf", std::string(51200, '\x33'));
  WriteFile(dir.path() + "/job.txt", "Xin ch\xe0o\n");
  int out = -1;
  // Whole, it prints; cut short, the job fails before anything is sent.
  pid_t pid = Start(kPclModel, dir.path() + "/job.txt", &out, kFilter, "kopran-font=Rieng");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ExitStatus(pid), 0);
  EXPECT_GT(Drain(out).size(), 60000u);
  WriteFile(dir.path() + "/Rieng.kpf", std::string(51199, '\x33'));
  pid = Start(kPclModel, dir.path() + "/job.txt", &out, kFilter, "kopran-font=Rieng");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ExitStatus(pid), 1);
  EXPECT_EQ(Drain(out), "");
  EXPECT_NE(ReadFile(dir.path() + "/err.txt").find("ERROR: font file Rieng.kpf is damaged"), std::string::npos)
      << ReadFile(dir.path() + "/err.txt");
}

}  // namespace
}  // namespace kopran::test
