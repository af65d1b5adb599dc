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
#include <string>

#include "text/encoding.h"
#include "text/report.h"

namespace kopran {

class TextDecoder {
 public:
  // Bytes from the first one that reads differently in the encodings
  // detection tells apart that it looks at before it decides; the head of
  // a text that the rule for files that are no text looks at.
  static constexpr std::size_t kWindow = 64 * 1024;

  // encoding: a name that CheckTextEncoding takes; one that iconv refuses
  // decodes as VISCII.
  explicit TextDecoder(const std::string& encoding);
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

// True when head[0..n), the first bytes of a file (up to
// TextDecoder::kWindow of them), is no text when read in the given
// encoding (see TextDecoder::NotText).
bool HeadIsNotText(const unsigned char* head, std::size_t n, const std::string& encoding);

}  // namespace kopran
