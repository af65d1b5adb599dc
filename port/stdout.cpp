// Standard output: the job's bytes written to file descriptor 1 as they come,
// for a program whose output is the printer's data (a pipe to the next
// program, or a file). The descriptor stays open after the job; it belongs
// to whoever started the program.
#include <sys/stat.h>
#include <unistd.h>

#include "port/destination.h"

namespace kopran::port {

namespace {

class StdoutDestination : public Destination {
 public:
  explicit StdoutDestination(bool regular_file) : regular_file_(regular_file) {}

  Status Write(const unsigned char* p, std::size_t n) override {
    std::string why;
    const bool written = WriteAll(STDOUT_FILENO, p, n, why);
    return Status::From(written, why);
  }

  Status Finish(bool) override { return {}; }

  // Whatever reads the output (a printer, in the end) may run other jobs
  // before the next one: every job brings its own fonts.
  bool KeepsFonts() const override { return false; }

  // A file on disk waits for nobody; a pipe may lead to a printer.
  bool GathersPages() const override { return regular_file_; }

 private:
  bool regular_file_;
};

std::unique_ptr<Destination> OpenStdout(const OpenRequest&, std::string& why) {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) == 0) return std::make_unique<StdoutDestination>(S_ISREG(st.st_mode));
  why = "no standard output";
  return nullptr;
}

std::string NoCheck(const std::string&) { return {}; }

std::string StandardOutput(const std::string&) { return "standard output"; }

bool KeepsNoFonts(const std::string&) { return false; }

}  // namespace

// Chosen by a front end (PortOptions::standard_output), never by a name.
extern const DestinationKind kStdoutKind = {nullptr, nullptr, NoCheck, StandardOutput, KeepsNoFonts, OpenStdout};

}  // namespace kopran::port
