// Reading a text file in whatever encoding it came in: the decoder turns its
// bytes into VISCII, block by block, with memory that does not grow with the
// file. Unless an encoding is named, it is told from the head of the text
// (text/detect.h). VISCII goes through as it is; UTF-8 (and anything the
// system's iconv knows, through UTF-8) is composed to NFC and each character
// becomes its VISCII byte, a look-alike of a punctuation mark, space or
// sign, or "?".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kopran {

// The encoding that text files are read in from now on, for every mode:
// "auto" (the default), "viscii", "utf-8", or any name the system's iconv
// knows. Returns false and says why when the name is not usable; the
// selection then stays as it was.
bool SelectTextEncoding(const char* name, std::string& why);

// The name that SelectTextEncoding would select for name, without selecting
// it: for a front end that keeps the encoding with its job (a print server's
// filter). False, with why, when the name is not usable.
bool UsableTextEncoding(const char* name, std::string& encoding, std::string& why);

// The selected encoding's name, as given ("auto" until one is selected).
const std::string& SelectedTextEncoding();

// What decoding a text came to.
struct TextCounts {
  std::string read_as;              // "VISCII", "UTF-8" or the iconv name
  std::uint64_t look_alikes = 0;    // punctuation, spaces and signs as look-alikes
  std::uint64_t left_out = 0;       // invisible characters (zero widths, soft hyphens)
  std::uint64_t not_in_viscii = 0;  // characters written as "?"
  std::uint64_t malformed = 0;      // byte sequences not of the encoding, as "?"
};

// The counts of another part of the same text added to these.
void AddCounts(TextCounts& to, const TextCounts& more);

// The report line of a decoded text, e.g. `read as UTF-8; 3 characters not
// in VISCII printed as "?"` with verb "printed"; empty when the text was
// VISCII and nothing was replaced.
std::string DecodingReport(const TextCounts& counts, const char* verb);

class TextDecoder {
 public:
  // Bytes from the first one that reads differently in the encodings
  // detection tells apart that it looks at before it decides; the head of
  // a text that the rule for files that are no text looks at.
  static constexpr std::size_t kWindow = 64 * 1024;

  // encoding: as for SelectTextEncoding; a name iconv refuses decodes as
  // VISCII.
  explicit TextDecoder(const std::string& encoding = SelectedTextEncoding());
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Decodes in[0..n) and appends the VISCII bytes to out. A sequence cut at
  // the end of in is completed by the next call; while detecting, up to
  // kWindow bytes (and one call's input) are held back.
  void Push(const unsigned char* in, std::size_t n, std::string& out);

  // What Push does, with the output written straight into out[0..cap)
  // while it fits: the bytes written there, or 0 when the output went onto
  // spill instead (cap too small for a block of n, not reading UTF-8, or a
  // text whose replacements grew past cap).
  std::size_t PushInto(const unsigned char* in, std::size_t n, unsigned char* out,
                       std::size_t cap, std::string& spill);
  // The room beyond the input's size that PushInto wants in out.
  static constexpr std::size_t kBlockSlack = 128;
  // True when PushInto writes into the caller's block (UTF-8 is read).
  bool DecodesInto() const { return mode_ == Mode::kUtf8; }

  // The end of the text: what was held back, and "?" for a cut sequence.
  void Finish(std::string& out);

  // True once the text is known to be VISCII and goes through as it is.
  bool PassingThrough() const { return mode_ == Mode::kViscii; }

  // True once the head of the text (its first kWindow bytes, or all of a
  // shorter text) has been judged: text or not, and in which encoding.
  // Always true for a named encoding.
  bool Settled() const { return settled_; }

  // True when the head was judged no text: more than one byte in a hundred
  // of it is a control code that text does not hold (see text/detect.h).
  // Never for a named encoding, which forces a file through.
  bool NotText() const { return not_text_; }

  const TextCounts& counts() const { return counts_; }
  // Adds what decoding a part of the same text elsewhere came to.
  void AddCounts(const TextCounts& more);

  // Reading UTF-8, at a place where decoding may start afresh
  // (SafeUtf8Cut): what is held is written out, as the next character
  // would have it written. Nothing is held afterwards.
  void FlushAtCut(std::string& out);

  // A part of a UTF-8 text that begins and ends at places where decoding
  // may start afresh (or at the text's end), decoded on its own: its VISCII
  // bytes are appended to out, and counts tells what it came to. The output
  // is the same as that of the whole text's decoder over the part.
  static void DecodePart(const unsigned char* in, std::size_t n, std::string& out,
                         TextCounts& counts);

 private:
  enum class Mode { kDetect, kViscii, kUtf8, kIconv };

  struct Sink;
  static constexpr std::size_t kSegment = 32;

  void Decide(bool at_end, std::string& out);
  void CountHead(const unsigned char* in, std::size_t n);
  void Settle();
  bool UseIconv(const char* name, const char* read_as);
  void PushUtf8(const unsigned char* in, std::size_t n, std::string& out);
  void PushUtf8(const unsigned char* in, std::size_t n, Sink& sink);
  void SaveCut(const unsigned char* in, std::size_t n, std::size_t from);
  bool CompleteCut(const unsigned char* in, std::size_t n, std::size_t& i, Sink& sink);
  bool SkipByteOrderMark(const unsigned char* in, std::size_t n, std::size_t& i);
  bool JoinHeld(const unsigned char* in, std::size_t n, std::size_t& i, Sink& sink);
  void DecodeRest(const unsigned char* in, std::size_t n, std::size_t i, Sink& sink);
  void FinishUtf8(std::string& out);
  void PushIconv(const unsigned char* in, std::size_t n, std::string& out, bool at_end);
  void Flush(Sink& sink);
  void Emit(char32_t c, Sink& sink);
  void AddMark(char32_t c, Sink& sink);
  void Malformed(Sink& sink);
  void Malformed(std::string& out);

  Mode mode_;
  void* iconv_ = nullptr;          // iconv_t, to UTF-8
  std::string held_;               // detection: bytes not yet decided on
  bool held_from_start_ = false;   // ... and they begin the text
  int detect_last_ = -1;           // detection: the last byte before them, held too
  std::size_t head_seen_ = 0;      // detection: bytes of the head before them
  std::size_t head_controls_ = 0;  // ... and the control codes among those
  bool settled_ = true;            // the head has been judged
  bool not_text_ = false;          // ... and it is no text
  std::string iconv_tail_;         // iconv: a cut sequence
  unsigned char cut_[4] = {};      // UTF-8: a cut sequence
  std::size_t cut_len_ = 0;
  char32_t segment_[kSegment];     // a character and the combining marks after it,
  std::size_t segment_len_ = 0;    // not yet composed
  bool at_start_ = true;           // nothing decoded yet (a BOM is dropped here)
  TextCounts counts_;
};

// The place in UTF-8 text in[0, n) after its last line feed that is
// followed by a character that joins nothing before it (an ASCII byte, a
// letter below U+0300, or one of U+1E00 to U+1EFF), where decoding may start
// afresh; 0 when there is none. A line feed ends every sequence and
// composes with nothing, so a decoder holds nothing there that the next
// character would change.
std::size_t SafeUtf8Cut(const unsigned char* in, std::size_t n);

// A part of a text read by TextReader::ReadPart: VISCII, followed by UTF-8
// still to be decoded (TextDecoder::DecodePart appends it to text).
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
  // TextDecoder::NotText): nothing is to be read from it then.
  enum class Head { kText, kNotText };
  Head Start(std::FILE* file, const std::string& encoding = SelectedTextEncoding());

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
  // size (what they come to is added with AddCounts). False at the end of
  // the text.
  bool ReadPart(TextPart& part, std::size_t size);

  // Adds what decoding a part elsewhere came to.
  void AddCounts(const TextCounts& part);

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::FILE* file_ = nullptr;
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

// True when head[0..n), the first bytes of a file (up to
// TextDecoder::kWindow of them), is no text when read in the given
// encoding (see TextDecoder::NotText).
bool HeadIsNotText(const unsigned char* head, std::size_t n,
                   const std::string& encoding = SelectedTextEncoding());

}  // namespace kopran
