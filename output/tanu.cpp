#include "output/tanu.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "output/printjob.h"
#include "output/runs.h"
#include "port/writer.h"
#include "text/hostname.h"
#include "text/replace.h"
#include "text/translate.h"
#include "text/viscii.h"

namespace kopran {

namespace {

const RunTables kRuns(Translate);

// The conversion ended at the end of its text, or at a read error, and
// then a write of a block read before failed.
bool write_failed_at_end = false;

}  // namespace

bool ConvertStream(std::FILE* in, std::FILE* out, bool (*stop)()) {
  TextReader reader;
  reader.Start(in, "viscii");
  return ConvertStream(reader, out, stop);
}

bool ConvertStream(TextReader& in, std::FILE* out, bool (*stop)()) {
  const auto stopped = [stop] { return stop && stop(); };
  // Read and written in blocks; every output byte is produced as the line
  // rule says: a run of plain characters that stays within the line is
  // translated a block at a time, the rest one input byte at a time.
  constexpr std::size_t kBlock = 1 << 16;
  static unsigned char input[kBlock];
  static unsigned char output[kBlock * 10 + kRunSlack];
  int XPosition = 0;
  std::size_t got;
  // A regular file is written on a thread of its own while the next block
  // is read and translated; a block is handed on only when the one before
  // has been written, so that a failed write stops the copy with no more
  // than the next block read (and a read error there does not count).
  // Its pages are started on their way to the disk every kWriteBack bytes,
  // while the copy goes on: a rename over an existing file starts the
  // writeback of all that is still unwritten (ext4's auto_da_alloc) and
  // waits for its blocks, so it then finds little left. Nothing waits for
  // the disk here, and a failure still keeps the old file.
  constexpr long long kWriteBack = 2 << 20;
  write_failed_at_end = false;
  struct stat st;
  const bool regular = fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode);
  const long long base = regular ? static_cast<long long>(ftello(out)) : 0;
  std::unique_ptr<port::BackgroundWriter> writer;
  if (regular) {
    if (std::fflush(out) != 0) return false;
    writer = std::make_unique<port::BackgroundWriter>(fileno(out));
  }
  std::string why;
  long long written = 0, started = 0;
  // Told to end (a signal), the copy stops: what it wrote is not a whole
  // conversion, and the file it would replace is kept.
  while (!stopped() && (got = in.Read(input, kBlock)) > 0) {
    unsigned char* o = output;
    for (std::size_t i = 0; i < got;) {
      if (XPosition < 77) {
        const std::size_t room = static_cast<std::size_t>(77 - XPosition);
        const std::size_t limit = got - i < room ? got : i + room;
        const std::size_t k = i + CopyRun(kRuns, input + i, limit - i, o);
        o += k - i;
        XPosition += static_cast<int>(k - i);
        i = k;
        if (i == got) break;
      }
      const unsigned char Character = Translate[input[i++]];
      if (++XPosition > 77) {
        *o++ = '\r';
        *o++ = '\n';
        XPosition = 0;
      }
      if (Character == '\n' || Character == '\r') {
        XPosition = 0;
        *o++ = Character;
      } else if (Character == kTabCode) {
        std::memset(o, ' ', 8);
        o += 8;
      } else {
        *o++ = Character;
      }
    }
    const std::size_t n = static_cast<std::size_t>(o - output);
    if (!writer) {
      if (std::fwrite(output, 1, n, out) != n) return false;
      continue;
    }
    if (!writer->Settle(why)) return false;
    if (written - started >= kWriteBack) {
      sync_file_range(fileno(out), base + started, written - started, SYNC_FILE_RANGE_WRITE);
      started = written;
    }
    if (!writer->Write(output, n, why)) return false;
    written += static_cast<long long>(n);
  }
  if (writer && !writer->Stop(why)) {
    write_failed_at_end = true;
    return false;
  }
  return !std::ferror(out) && !stopped();
}

namespace {
int open_error = 0;
}  // namespace

int ConvertOpenError() { return open_error; }

ConvertOutcome ConvertOpenText(const char* out_name, bool (*stop)()) {
  TextUse = "written";
  open_error = 0;
  const std::string path = HostName(out_name);
  ConvertOutcome outcome = ConvertDone;
  // The output may be the text file under another name (a link, or a name
  // that opened the text by its own bytes): compared with the file that is
  // actually open, before anything is written.
  struct stat in, there;
  if (!path.empty() && fstat(fileno(TextFile), &in) == 0 && stat(path.c_str(), &there) == 0 &&
      in.st_dev == there.st_dev && in.st_ino == there.st_ino)
    outcome = ConvertSameFile;
  // Written beside the file and put in its place only when complete, so
  // that a failed conversion leaves what was there. The text it is made
  // from stays, so the rename does not wait for the disk.
  Replacement replacement;
  std::FILE* out = nullptr;
  if (outcome == ConvertDone) {
    int fd = -1;
    if (path.empty()) open_error = ENOENT;
    else if (replacement.Begin(path)) fd = dup(replacement.fd());
    else open_error = errno;
    out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
      if (fd >= 0) close(fd);
      outcome = ConvertNoOpen;
    }
  }
  if (!out) {
    TextInput().Forget();
  } else {
    bool written = ConvertStream(TextInput(), out, stop);
    // A read error after a failed write is of a block that would not have
    // been read had the write been waited for.
    const bool unreadable = std::ferror(TextFile) != 0 && !write_failed_at_end;
    written = (std::fclose(out) == 0) && written;
    TextInput().End();
    if (unreadable)
      outcome = ConvertNoRead;
    else if (!written || !replacement.Commit(Replacement::Sync::kRenamed))
      outcome = ConvertNoWrite;
  }
  replacement.Abandon();
  std::fclose(TextFile);
  TextFile = nullptr;
  return outcome;
}

std::string ConvertEndLine(const char* out_name) {
  return " Converted to " + VisciiToUtf8(out_name) + ".";
}

}  // namespace kopran
