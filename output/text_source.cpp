/*
 * Opens a job's text, by name or from a descriptor handed over earlier, and starts the reader on
 * it. Close ends the reading but leaves the counts for ReadReport, while Forget drops the counts
 * and the given descriptor too. Every Open closes the previous file and clears its results first.
 */
#include "output/text_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "sys/io.h"
#include "text/hostname.h"

namespace kopran {

TextSource::~TextSource() {
  Close();
  if (given_ >= 0) close(given_);
}

void TextSource::UseGivenText(int fd) {
  if (given_ >= 0) close(given_);
  given_ = fd;
}

namespace {

// The given text from its start, as a stream of its own; its descriptor
// shares the given one's offset, which it sets back to the start.
std::FILE* ReopenGiven(int given) {
  const int fd = fcntl(given, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  std::FILE* file = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
  // A failed fdopen leaves fd open, so it is closed here; on success fclose closes only this
  // duplicate, and the given descriptor stays usable for the next Open.
  if (!file) close(fd);
  return file;
}

}  // namespace

PrintOutcome TextSource::Open(const JobSettings& settings, std::string& why,
                              const CharCoverage* coverage) {
  Close();
  out_of_memory_ = false;
  printed_.reset();
  // Cleared so that a failure that sets no errno gives an empty reason instead of a stale one.
  errno = 0;
  file_ = given_ >= 0 ? ReopenGiven(given_) : OpenRegularByName(settings.text_file.c_str());
  if (file_) {
    if (reader_.Start(file_, settings.encoding, coverage) == TextReader::Head::kText) return PrintDone;
    std::fclose(file_);
    file_ = nullptr;
    reader_.Forget();
    why = FailureReason(PrintNotText, settings);
    return PrintNotText;
  }
  const int err = errno;
  reader_.Forget();
  why = FailureReason(PrintNoText, settings, err != 0 ? sys::ErrnoReason(err) : "");
  return PrintNoText;
}

bool TextSource::IsEmpty(const JobSettings& settings) const {
  std::FILE* const file = given_ >= 0 ? ReopenGiven(given_) : OpenRegularByName(settings.text_file.c_str());
  if (!file) return false;
  unsigned char first;
  ssize_t got;
  // Only end of file gives 0; a read error gives -1, so an unreadable text does not count as
  // empty.
  do got = pread(fileno(file), &first, 1, 0);
  while (got < 0 && errno == EINTR);
  std::fclose(file);
  return got == 0;
}

void TextSource::Close() {
  if (!file_) return;
  reader_.End();
  std::fclose(file_);
  file_ = nullptr;
}

// A read error shows only while the file is open, so ask before Close; out_of_memory_ outlasts it.
bool TextSource::Unreadable() const { return out_of_memory_ || (file_ && std::ferror(file_) != 0); }

void TextSource::Forget() {
  out_of_memory_ = false;
  printed_.reset();
  reader_.Forget();
  if (file_) std::fclose(file_);
  file_ = nullptr;
  UseGivenText(-1);
}

std::string TextSource::ReadReport() const {
  TextCounts counts = reader_.counts();
  if (printed_) {
    // The partial counts replace the reader's, but how the text was read still comes from the
    // reader.
    const std::string read_as = counts.read_as;
    counts = *printed_;
    counts.read_as = read_as;
  }
  return DecodingReport(counts, use);
}

std::string TextSource::ReadPart() const {
  std::string report = ReadReport();
  if (report.empty()) return report;
  report[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(report[0])));
  return " " + report + ".";
}

}  // namespace kopran
