// The text a job reads: the text file, opened by name, and its text as
// VISCII in blocks (TextReader). The front end keeps one for its run and
// hands it to each print job and conversion; after the job it still tells
// how the text was read.
#pragma once
#include <cstdio>
#include <optional>
#include <string>

#include "job/settings.h"
#include "text/reader.h"

namespace kopran {

class TextSource {
 public:
  TextSource() = default;
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;
  ~TextSource();

  // Opens the text file named by settings.text_file and starts the reader
  // on it in settings.encoding. PrintDone when it opened; PrintNoText when
  // it does not open, or PrintNotText when it is no text (the file is then
  // closed), with the reason in why ("can't open NAME: no such file", "NAME
  // is not text"). A print job hands the coverage of its glyph source: the
  // text is then decoded with the characters beyond VISCII that the
  // printer can draw (TextReader::Start); a conversion hands none.
  PrintOutcome Open(const JobSettings& settings, std::string& why,
                    const CharCoverage* coverage = nullptr);

  // True when the text of settings opens and holds no byte: a file of the
  // system's, whose size says 0, may have many bytes, or fail to be read,
  // so its first byte tells. A text that does not open is not empty (its
  // job says why). Nothing is decoded (Open decodes the text's head to
  // tell its encoding), and nothing of the last Open is changed.
  bool IsEmpty(const JobSettings& settings) const;

  // The run's text given open (fd, a regular file, now the source's): each
  // Open reads it from its start instead of opening a file by name, and
  // settings.text_file is then only what the job calls it ("standard
  // input"). A job must be able to read its text again from the start, and
  // to tell its size for reading ahead: standard input comes here as a
  // copy when it is a pipe.
  void UseGivenText(int fd);

  // The open text file (nullptr when none is open).
  std::FILE* file() const { return file_; }
  TextReader& reader() { return reader_; }

  // Ends reading (the counts stay) and closes the file.
  void Close();

  // Memory ran out reading the text (reading ahead, Ahead::OutOfMemory):
  // the job that reads it ends as at a read error, with "out of memory" as
  // the reason. Kept until the next Open.
  void RanOutOfMemory() { out_of_memory_ = true; }

  // True when the open text could not be read to its end: a read error of
  // the file, or memory that ran out (RanOutOfMemory).
  bool Unreadable() const;

  // Why, for the job's reason ("out of memory"); "" for a read error of
  // the file, which the system does not explain.
  std::string Why() const { return out_of_memory_ ? "out of memory" : ""; }

  // Closes the file and forgets what reading it came to, and the given
  // text.
  void Forget();

  // What the last job did with the text ("printed", or "written" by a
  // conversion), for its report.
  const char* use = "printed";

  // One line on how the last job read its text file, e.g. `read as UTF-8;
  // 3 characters not in VISCII printed as "?"`; empty when it was VISCII
  // and went through as it is, or when no text file was read.
  std::string ReadReport() const;

  // What the part of the text that a job printed came to, when it stopped
  // with text left that it had read: the report tells these counts (until
  // the next Open).
  void CountedPrinted(const TextCounts& counts) { printed_ = counts; }

  // The report as a part of the line a job leaves on the menu:
  // " Read as UTF-8; ...", or "" when there is nothing to report.
  std::string ReadPart() const;

 private:
  std::FILE* file_ = nullptr;
  int given_ = -1;  // UseGivenText's descriptor
  TextReader reader_;
  bool out_of_memory_ = false;
  std::optional<TextCounts> printed_;
};

}  // namespace kopran
