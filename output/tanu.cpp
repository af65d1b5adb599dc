#include "output/tanu.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "output/ahead.h"
#include "output/runs.h"
#include "sys/replace.h"
#include "sys/io.h"
#include "sys/writer.h"
#include "text/translate.h"
#include "text/viscii.h"

namespace kopran {

namespace {

const RunTables kRuns(Translate);

}  // namespace

bool ConvertStream(std::FILE* in, std::FILE* out, bool (*stop)()) {
  TextReader reader;
  reader.Start(in, "viscii");
  return ConvertStream(reader, out, stop);
}

namespace {

// The TANU bytes of in[0, n) at o, from the column x on (moved along):
// returns where they end. Each text byte makes ten bytes at most.
unsigned char* TanuBytes(const unsigned char* input, std::size_t got, int& XPosition, unsigned char* o) {
  // A run of plain characters that stays within the line is translated a
  // block at a time, the rest one text byte at a time.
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
  return o;
}

// A long text is read ahead in parts of this size (output/ahead.h), and
// each is made a piece at a time into its output, which grows as needed.
constexpr std::size_t kPart = 1 << 17;
constexpr std::size_t kPiece = 4096;

// A part of the text read ahead and converted. A line feed leaves the
// column at 0, so a part that begins a line is converted on its own; one
// that begins inside a line is converted by the copy, which knows the
// column.
struct TanuPart : AheadPart {
  bool made = false;
  std::vector<unsigned char> out;
  std::size_t size = 0;
  int x = 0;  // the column after it
};

void MakePart(TanuPart& part, int x) {
  const auto* text = reinterpret_cast<const unsigned char*>(part.text.text.data());
  const std::size_t n = part.text.text.size();
  part.size = 0;
  for (std::size_t at = 0; at < n; at += kPiece) {
    const std::size_t piece = std::min(kPiece, n - at);
    const std::size_t room = 10 * piece + kRunSlack;
    unsigned char* const o = RoomIn(part.out, part.size, room);
    part.size += static_cast<std::size_t>(TanuBytes(text + at, piece, x, o) - o);
  }
  part.x = x;
}

void PreparePart(AheadPart& p) {
  TanuPart& part = static_cast<TanuPart&>(p);
  part.made = part.text.line_start;
  if (part.made) MakePart(part, 0);
}

}  // namespace

namespace {

// The copy of ConvertStream; memory that runs out on this thread throws.
bool Copy(TextReader& in, std::FILE* out, bool (*stop)(), int workers, CopyFailure& failure) {
  const auto stopped = [stop] { return stop && stop(); };
  constexpr std::size_t kBlock = 1 << 16;
  const std::unique_ptr<unsigned char[]> input_block(new unsigned char[kBlock]);
  const std::unique_ptr<unsigned char[]> output_block(new unsigned char[kBlock * 10 + kRunSlack]);
  unsigned char* const input = input_block.get();
  unsigned char* const output = output_block.get();
  // A write of the conversion failed: the outcome is the failed write, even
  // when text read after it could not be read.
  bool& write_failed = failure.write;
  std::string& why = failure.why;
  int XPosition = 0;
  std::size_t got;
  // A regular file is written on a thread of its own while the next block
  // is read and translated; a block is handed on only when the one before
  // has been written, so that a failed write stops the copy with no more
  // than the next block read.
  // Its pages are started on their way to the disk every kWriteBack bytes
  // by a thread of their own (sys::Writeback), while the copy goes on.
  // Nothing waits for the disk here, and a failure still keeps the old
  // file.
  constexpr long long kWriteBack = 2 << 20;
  struct stat st;
  const bool regular = fstat(fileno(out), &st) == 0 && S_ISREG(st.st_mode);
  const long long base = regular ? static_cast<long long>(ftello(out)) : 0;
  std::unique_ptr<sys::BackgroundWriter> writer;
  std::unique_ptr<sys::Writeback> writeback;
  if (regular) {
    if (std::fflush(out) != 0) return !(write_failed = true);
    writer = std::make_unique<sys::BackgroundWriter>(fileno(out));
    writeback = std::make_unique<sys::Writeback>(fileno(out), base, kWriteBack);
  }
  long long written = 0;
  // Bytes handed on to be written (to the writer's thread while there is
  // one, else straight to the file); false (and write_failed) when a write
  // failed.
  const auto put = [&](const unsigned char* data, std::size_t n) {
    if (!regular) {
      write_failed = std::fwrite(data, 1, n, out) != n;
      if (write_failed) why = sys::ErrnoReason(errno);
      return !write_failed;
    }
    if (writer) {
      if (!writer->Settle(why)) return !(write_failed = true);
      writeback->Written(written);
      if (!writer->Write(data, n, why)) return !(write_failed = true);
    } else {
      if (!sys::WriteAll(fileno(out), data, n, why)) return !(write_failed = true);
      writeback->Written(written + static_cast<long long>(n));
    }
    written += static_cast<long long>(n);
    return true;
  };
  // Told to end (a signal), the copy stops: what it wrote is not a whole
  // conversion, and the file it would replace is kept.
  while (!stopped() && (got = in.Read(input, kBlock)) > 0) {
    const unsigned char* end = TanuBytes(input, got, XPosition, output);
    if (!put(output, static_cast<std::size_t>(end - output))) return false;
    if (workers == 0 || in.Ended()) continue;
    // A long text: the rest is read, decoded and converted ahead, and
    // written here in order, straight from each part (the writer's thread
    // would only copy it).
    if (writer && !writer->Stop(why)) return !(write_failed = true);
    writer.reset();
    in.BeginParts(nullptr, 0, XPosition == 0);
    Ahead ahead(in, kPart, workers, [] { return std::make_unique<TanuPart>(); }, PreparePart);
    bool ok = true;
    while (ok && !stopped()) {
      AheadPart* next = ahead.Next();
      if (!next) break;
      TanuPart& part = static_cast<TanuPart&>(*next);
      if (!part.made) MakePart(part, XPosition);
      XPosition = part.x;
      ok = put(part.out.data(), part.size);
    }
    ahead.Stop();
    if (ahead.OutOfMemory()) failure.out_of_memory = true;
    if (!ok || failure.out_of_memory) return false;
    break;
  }
  if (writer && !writer->Stop(why)) return !(write_failed = true);
  return !std::ferror(out) && !stopped();
}

}  // namespace

bool ConvertStream(TextReader& in, std::FILE* out, bool (*stop)(), int workers, CopyFailure* failure) {
  CopyFailure scratch;
  CopyFailure& told = failure ? *failure : scratch;
  told = CopyFailure();
  try {
    return Copy(in, out, stop, workers, told);
  } catch (const std::bad_alloc&) {
    // Its memory is given back as the copy unwinds; the file it would
    // replace is kept.
    told.out_of_memory = true;
    return false;
  }
}

ConvertOutcome Conversion::Run(const char* out_name, bool (*stop)()) {
  text_.use = "written";
  int& open_error = open_error_;
  open_error = 0;
  write_error_.clear();
  std::FILE* const TextFile = text_.file();
  const std::string path = out_name;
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
    text_.reader().Forget();
  } else {
    CopyFailure failure;
    bool written = ConvertStream(text_.reader(), out, stop, workers_, &failure);
    // A read error after a failed write is of text that would not have
    // been read had the write been waited for.
    const bool unreadable = std::ferror(TextFile) != 0 && !failure.write;
    if (std::fclose(out) != 0 && written) {
      written = false;
      failure.why = sys::ErrnoReason(errno);
    }
    text_.reader().End();
    if (failure.out_of_memory) {
      outcome = ConvertNoMemory;
    } else if (unreadable) {
      outcome = ConvertNoRead;
    } else if (!written || !replacement.Commit(Replacement::Sync::kRenamed)) {
      outcome = ConvertNoWrite;
      write_error_ = written ? sys::ErrnoReason(errno) : failure.why;
    }
  }
  replacement.Abandon();
  text_.Close();
  return outcome;
}

std::string ConvertEndLine(const char* out_name) {
  return " Converted to " + std::string(out_name) + ".";
}

}  // namespace kopran
