// The PDF file and its objects: the output and its buffer, the objects'
// places, the object streams, the stream objects, the cross-reference
// stream, and the end of the file with its page tree, catalog and
// document information.
#include "vprinter/pdf_device.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "sys/io.h"
#include "sys/replace.h"
#include "sys/signals.h"
#include "vprinter/deflater.h"
#include "vprinter/pdf_syntax.h"

namespace kopran::pcl {

namespace {

constexpr std::size_t kOutBuffer = 1 << 16;

// The words for a failed write, open or close of the file: the system's
// reason, but for a job that was told to end, and a write that failed
// without one.
std::string WriteReason(int err) {
  if (err == 0) return "can't write the file";
  if (err == EINTR) return "interrupted";
  return sys::ErrnoReason(err);
}

}  // namespace

// Written beside the target under a hidden name (.NAME.XXXXXX), so that a
// viewer watching the folder sees only whole files.
bool PdfDevice::OpenOutput(const std::string& path) {
  if (!file_.Begin(path, TemporaryName::kHidden)) {
    errno_ = errno;
    return false;
  }
  fd_ = file_.fd();
  struct stat st;
  may_wait_ = fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
  return true;
}

// Once a signal has asked the program to end, the file is still finished
// (the pages printed so far), but a target that makes writes wait (a pipe
// that nobody reads) takes only what it takes at once: a write that waits
// is interrupted by the signal, and the next gives up unless the target has
// room, and is no bigger than room for one write is sure to hold.
bool PdfDevice::WriteOut(const unsigned char* data, std::size_t n) {
  while (n > 0) {
    std::size_t most = n;
    if (may_wait_ && sys::TerminatePending()) {
      pollfd ready{fd_, POLLOUT, 0};
      if (poll(&ready, 1, 0) == 0) {
        errno_ = EINTR;
        return false;
      }
      most = std::min<std::size_t>(n, PIPE_BUF);
    }
    const ssize_t w = write(fd_, data, most);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      errno_ = w < 0 ? errno : ENOSPC;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool PdfDevice::FlushOut() {
  if (fd_ < 0 || errno_ != 0) return false;
  const bool ok = WriteOut(reinterpret_cast<const unsigned char*>(out_.data()), out_.size());
  written_ += out_.size();
  out_.clear();
  return ok;
}

void PdfDevice::Put(std::string_view bytes) {
  out_.append(bytes);
  if (out_.size() >= kOutBuffer) FlushOut();
}

int PdfDevice::NewObject() {
  where_.push_back(Where{0, 0});
  return static_cast<int>(where_.size());
}

void PdfDevice::Mark(int object) {
  where_[static_cast<std::size_t>(object) - 1] = Where{written_ + out_.size(), 0};
}

// An object other than a stream: kept for the object stream being filled,
// which is written once it holds kObjectsPerStream of them.
void PdfDevice::PutObject(int object, std::string_view body) {
  where_[static_cast<std::size_t>(object) - 1] = Where{packed_.size(), -1};
  packed_head_ += std::to_string(object) + " " + std::to_string(packed_body_.size()) + " ";
  packed_body_.append(body);
  packed_body_ += '\n';
  packed_.push_back(object);
  if (packed_.size() >= kObjectsPerStream || packed_body_.size() >= kOutBuffer) FlushObjects();
}

void PdfDevice::FlushObjects() {
  if (packed_.empty()) return;
  const int stream = NewObject();
  for (int object : packed_) where_[static_cast<std::size_t>(object) - 1].stream = stream;
  PutStream(stream,
            "/Type/ObjStm/N " + std::to_string(packed_.size()) + "/First " + std::to_string(packed_head_.size()),
            packed_head_ + packed_body_);
  packed_.clear();
  packed_head_.clear();
  packed_body_.clear();
}

// A stream object: deflated when that is smaller, the filter's name counted.
void PdfDevice::PutStream(int object, std::string_view dict, const std::string& data) {
  static constexpr std::string_view kFilter = "/Filter/FlateDecode";
  Mark(object);
  std::string_view packed;
  const bool deflated = Deflater::Get().Pack(data, &packed) && packed.size() + kFilter.size() < data.size();
  const std::string_view body = deflated ? packed : std::string_view(data);
  Put(std::to_string(object) + " 0 obj<</Length " + std::to_string(body.size()));
  if (deflated) Put(kFilter);
  Put(dict);
  Put(">>stream\n");
  Put(body);
  Put("\nendstream\nendobj\n");
}

PdfDevice::PdfDevice(const std::string& path) {
  if (!OpenOutput(path)) return;
  out_.reserve(kOutBuffer + 4096);
  for (int i = 0; i < 4; ++i) NewObject();  // catalog, page tree, resources, information
  Put("%PDF-1.5\n%\xB5\xED\xAE\xFB\n");
}

PdfDevice::~PdfDevice() {
  Finish(nullptr);
  file_.Abandon();
}

bool PdfDevice::Ok(std::string* reason) const {
  if (errno_ == 0 && (fd_ >= 0 || finished_)) return true;
  if (reason) *reason = WriteReason(errno_);
  return false;
}

// The document information as the information dictionary's entries, kept
// until the file ends: each text that is there, as a PDF text string.
void PdfDevice::SetInfo(const DocumentInfo& info) {
  info_.clear();
  auto entry = [&](std::string_view key, const char* utf8) {
    if (utf8 && *utf8) info_.append(key).append(InfoString(utf8));
  };
  entry("/Title", info.title);
  entry("/Creator", info.creator);
}

// The cross-reference stream, which is the trailer too: for each object a
// type (1 at an offset, 2 in an object stream), the offset or the object
// stream's number, and the generation or the place in the object stream.
// Rows are stored as differences from the row above (the PNG Up predictor),
// so that the columns that hardly change deflate to almost nothing.
void PdfDevice::WriteXref() {
  const int self = NewObject();
  Mark(self);
  const std::uint64_t at = where_.back().at;
  int size = 1;
  while (size < 8 && (at >> (8 * size)) != 0) ++size;
  const std::size_t columns = 3 + static_cast<std::size_t>(size);
  std::string rows((where_.size() + 1) * (columns + 1), '\0');
  std::vector<unsigned char> row(columns, 0), above(columns, 0);
  auto put = [&](std::size_t r, int type, std::uint64_t field, unsigned third) {
    row[0] = static_cast<unsigned char>(type);
    for (int b = 0; b < size; ++b) row[1 + b] = static_cast<unsigned char>(field >> (8 * (size - 1 - b)));
    row[columns - 2] = static_cast<unsigned char>(third >> 8);
    row[columns - 1] = static_cast<unsigned char>(third);
    char* to = &rows[r * (columns + 1)];
    to[0] = 2;  // Up
    for (std::size_t i = 0; i < columns; ++i) to[1 + i] = static_cast<char>(row[i] - above[i]);
    above = row;
  };
  put(0, 0, 0, 0xFFFF);
  for (std::size_t i = 0; i < where_.size(); ++i) {
    const Where& w = where_[i];
    if (w.stream > 0) put(i + 1, 2, static_cast<std::uint64_t>(w.stream), static_cast<unsigned>(w.at));
    else put(i + 1, 1, w.at, 0);
  }
  std::string_view packed;
  if (!Deflater::Get().Pack(rows, &packed, true)) packed = rows;
  Put(std::to_string(self) + " 0 obj<</Type/XRef/Size " + std::to_string(where_.size() + 1) + "/W[1 " +
      std::to_string(size) + " 2]/Root 1 0 R/Info 4 0 R/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns " +
      std::to_string(columns) + ">>/Length " + std::to_string(packed.size()) + ">>stream\n");
  Put(packed);
  Put("\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
}

bool PdfDevice::Finish(std::string* reason) {
  if (!finished_) {
    finished_ = true;
    if (fd_ >= 0) {
      if (open_) EndPage();
      if (page_objects_.empty()) {
        // A PDF has at least one page: a job that printed nothing is a
        // blank sheet.
        BeginPage(PaperLetter());
        EndPage();
      }
      WriteFonts();
      std::string kids;
      for (int page : page_objects_) kids += std::to_string(page) + " 0 R ";
      PutObject(2, "<</Type/Pages/MediaBox[0 0 " + Num(PaperLetter().width * kPointsPerDot) + " " +
                       Num(PaperLetter().height * kPointsPerDot) + "]/Resources 3 0 R/Kids[" + kids + "]/Count " +
                       std::to_string(page_objects_.size()) + ">>");
      PutObject(1, "<</Type/Catalog/Pages 2 0 R>>");
      PutObject(4, "<<" + info_ + "/Producer(KOPRAN2 virtual printer)>>");
      FlushObjects();
      WriteXref();
      const bool ok = FlushOut();
      fd_ = -1;
      // Put in place without waiting for the disk, as a conversion is: the
      // job can be printed again, and a failed write keeps the old file.
      if (!ok) file_.Abandon();
      else if (!file_.Commit(Replacement::Sync::kRenamed)) errno_ = errno == EINTR || errno == 0 ? EIO : errno;
    }
  }
  return Ok(reason);
}

}  // namespace kopran::pcl
