// The fixture of the tests of kopran2-filter in the print system: a private
// cupsd (private_cups.h) that runs CUPS' own programs and filters with
// kopran2-filter linked into its filter folder and the two printer models in
// its model folder, and the helpers that make queues and jobs on it.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "private_cups.h"

namespace kopran::test {

inline const std::string kBuild = KOPRAN2_BUILD_DIR;
inline const std::string kFilter = kBuild + "/kopran2-filter";
inline const std::string kPclModel = kBuild + "/cups/kopran2-laserjet.ppd";
inline const std::string kPdfModel = kBuild + "/cups/kopran2-pdf.ppd";

// What cups-config says of CUPS' own folders.
inline std::string CupsConfig(const char* what, const char* fallback) {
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
inline int RunWith(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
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
inline std::string JobText() {
  const std::string sample = ReadFile(std::string(KOPRAN2_SOURCE_DIR) + "/examples/vanban.txt");
  std::string text;
  for (int i = 0; i < 3; ++i) text += sample;
  std::size_t lines = 0, at = 0;
  for (; at < text.size() && lines < 390; ++at) lines += text[at] == '\n';
  return text.substr(0, at);
}

// Lines of the sample text (UTF-8), accents and all, that pdftotext finds
// in a PDF, against the number looked for.
inline void ExpectTextBack(const std::string& pdf, const std::string& dir) {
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

// The number of pages of a PDF, as pdfinfo counts them; -1 when it is none.
inline int PdfPages(const std::string& pdf, const std::string& dir) {
  WriteFile(dir + "/count.pdf", pdf);
  if (RunWith({"pdfinfo", dir + "/count.pdf"}, "", dir + "/count.txt", "") != 0) return -1;
  const std::string info = ReadFile(dir + "/count.txt");
  const std::size_t at = info.find("\nPages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 7);
}

class FilterCups : public PrivateCups {
 protected:
  // CUPS' own programs and data, with kopran2-filter linked into the filter
  // folder as make install links it, and the two models in the model folder.
  std::string PrepareServer() override {
    const std::string bin = dir_ + "/serverbin", data = dir_ + "/data";
    std::filesystem::create_directories(bin + "/filter");
    std::filesystem::create_directories(data + "/model");
    const std::string serverbin = CupsConfig("--serverbin", "/usr/lib/cups");
    for (const auto& e : std::filesystem::directory_iterator(serverbin))
      if (e.path().filename() != "filter") std::filesystem::create_symlink(e.path(), bin + "/" + e.path().filename().string());
    // CUPS' and cups-filters' own filters, for the documents that are not text.
    for (const auto& e : std::filesystem::directory_iterator(serverbin + "/filter"))
      std::filesystem::create_symlink(e.path(), bin + "/filter/" + e.path().filename().string());
    std::filesystem::create_symlink(kFilter, bin + "/filter/kopran2-filter");
    for (const auto& e : std::filesystem::directory_iterator(CupsConfig("--datadir", "/usr/share/cups")))
      if (e.path().filename() != "model") std::filesystem::create_symlink(e.path(), data + "/" + e.path().filename().string());
    std::filesystem::copy_file(kPclModel, data + "/model/kopran2-laserjet.ppd");
    std::filesystem::copy_file(kPdfModel, data + "/model/kopran2-pdf.ppd");
    job_ = dir_ + "/job.txt";
    WriteFile(job_, JobText());
    chmod(job_.c_str(), 0644);
    return "ServerBin " + bin + "\nDataDir " + data + "\n";
  }

  // kopran2 --print of the job with these stored settings, to a capture.
  std::string Reference(const char* settings, const std::string& text) {
    const std::string ref = dir_ + "/ref";
    std::filesystem::remove_all(ref);
    std::filesystem::create_directories(ref);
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

  // Submits a file in one Print-Job request with its document format, as
  // IPP clients that name a character set send it (lp sends the document
  // apart, and its format's character set does not reach the job); the
  // job's id, or 0.
  int PrintJob(const std::string& queue, const std::string& format, const std::string& file) {
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    const std::string uri = "ipp://localhost/printers/" + queue;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 format.c_str());
    ipp_t* response =
        cupsDoFileRequest(CUPS_HTTP_DEFAULT, request, ("/printers/" + queue).c_str(), file.c_str());
    int id = 0;
    if (response) {
      if (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
        id = ippGetInteger(a, 0);
      ippDelete(response);
    }
    return id;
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

}  // namespace kopran::test
