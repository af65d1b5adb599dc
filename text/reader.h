// Reading a text file through the decoder: in blocks, or in parts that
// are decoded and laid out elsewhere.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "text/decoder.h"

namespace kopran {

// A part of a text read by TextReader::ReadPart: VISCII, followed by UTF-8
// still to be decoded (by a decoder begun for a part, onto text).
struct TextPart {
  std::string text;        // VISCII
  std::string utf8;        // UTF-8 that follows text
  bool line_start = true;  // the part begins a line
  bool line_end = true;    // it ends with a line feed, or with the text
};

// A decoder over an open stream, read in blocks.
class TextReader {
 public:
  // Starts reading file (not owned) in the given encoding, and reads its
  // head to judge it. kNotText when it is no text (see
  // TextDecoder::NotText): nothing is to be read from it then. With a
  // coverage (not owned; it outlives the reading) the text is decoded for
  // a printer that draws the characters beyond VISCII it covers (see
  // TextDecoder), VISCII read as it is too, and so are the parts.
  enum class Head { kText, kNotText };
  Head Start(std::FILE* file, const std::string& encoding, const CharCoverage* coverage = nullptr);

  // The coverage of the last Start, for the decoders of its parts.
  const CharCoverage* coverage() const { return coverage_; }

  // True when the last Start judged its file no text; kept until the next
  // Start, through End and Forget.
  bool NotText() const { return not_text_; }

  // The stream is closed: nothing more is read, what reading it came to
  // stays.
  void End();

  // Forgets the stream and what reading it came to.
  void Forget();

  // Up to cap VISCII bytes into out; 0 at the end of the text (or on a read
  // error, which ends it).
  std::size_t Read(unsigned char* out, std::size_t cap);

  // What has been read so far; read_as is empty when no text was started
  // or nothing was asked of it yet.
  TextCounts counts() const;

  // True when the text has been read to its end and all of it handed out.
  bool Ended() const {
    return ended_ && at_ == decoded_.size() && carry_text_.empty() && carry_utf8_.empty();
  }

  // The rest of the text in parts, for decoding and translating elsewhere:
  // BeginParts first, with the VISCII bytes already read and not yet used
  // (they begin the first part, which begins a line when line_start says
  // so), then ReadPart until it returns false. Read is not called after
  // BeginParts.
  void BeginParts(const unsigned char* unused, std::size_t n, bool line_start = true);

  // The next part, of about size bytes: cut after a line feed where one
  // falls in it, else (a longer line) at size. VISCII parts come whole in
  // text; UTF-8 ones, once the decoder is at a place where decoding may start
  // afresh, in utf8, cut at SafeUtf8Cut, and longer where none falls within
  // size (what they come to is added with AddCounts): a decoder begun for a
  // part with coverage() decodes them. False at the end of the text.
  bool ReadPart(TextPart& part, std::size_t size);

  // Adds what decoding a part elsewhere came to.
  void AddCounts(const TextCounts& part);

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::FILE* file_ = nullptr;
  const CharCoverage* coverage_ = nullptr;
  std::unique_ptr<TextDecoder> decoder_;
  std::vector<unsigned char> block_;
  std::string decoded_;
  std::size_t at_ = 0;
  bool ended_ = true;
  bool asked_ = false;
  bool not_text_ = false;
  // Reading in parts (BeginParts).
  enum class Parts { kDecoded, kViscii, kUtf8 };
  Parts parts_ = Parts::kDecoded;
  std::string carry_text_;     // what follows the last part: VISCII,
  std::string carry_utf8_;     // ... then UTF-8 not yet decoded (kUtf8)
  bool line_start_ = true;     // the next part begins a line
  void CutAtLineFeed(TextPart& part);
  void Split();
  std::size_t ReadMore(std::string& into, std::size_t size);
};


}  // namespace kopran
