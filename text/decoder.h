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
#include "text/extended.h"
#include "text/report.h"

namespace kopran {

// Where a decoder's VISCII bytes go: onto the end of a string; or into a
// block of the caller's first, while they fit there, and once they do not,
// what was written there moves onto the end of the string (it spills) and
// the rest follows it there. One sink may take several calls in turn.
class TextSink {
 public:
  explicit TextSink(std::string& text) : text_(&text) {}
  TextSink(unsigned char* block, std::size_t cap, std::string& spill)
      : text_(&spill), block_(reinterpret_cast<char*>(block)), cap_(cap) {}

  // The bytes written into the block so far; 0 without a block, and once
  // the output has spilled.
  std::size_t in_block() const { return block_ ? used_ : 0; }

 private:
  friend struct DecodeOutput;
  std::string* text_;
  char* block_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t used_ = 0;
};

struct DecodeOutput;

class TextDecoder {
 public:
  // Bytes from the first one that reads differently in the encodings
  // detection tells apart that it looks at before it decides; the head of
  // a text that the rule for files that are no text looks at.
  static constexpr std::size_t kWindow = 64 * 1024;

  // Where the decoder begins: at the start of a text, or of a part of one
  // that follows a place where decoding may start afresh (SafeUtf8Cut),
  // decoded on its own. A byte-order mark there is a character of the
  // text, not the mark of its start. Parts decoded so, one after another,
  // give the whole text's output and, added up, its counts.
  enum class Begin { kText, kPart };

  // encoding: a name that CheckTextEncoding takes; one that it refuses
  // (and iconv refuses) decodes as VISCII.
  //
  // coverage (not owned; it outlives the decoder): the characters beyond
  // VISCII the printer can draw. With one, each of those becomes its
  // four-byte form (counted as from the job's face or another one); the
  // invisible characters that take no column (zero widths, variation
  // selectors, a byte-order mark inside the text) are left out; the
  // characters of scripts that need shaping are "?", counted apart; a
  // combining mark that composes with nothing is a form of no width after
  // its letter; and a US byte (0x1F) of the text, in every encoding, is the
  // form of U+001F. Without one (nullptr), as for the TANU conversion: the
  // text stays VISCII bytes, with look-alikes and "?".
  explicit TextDecoder(const std::string& encoding, Begin begin = Begin::kText,
                       const CharCoverage* coverage = nullptr);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Decodes in[0..n) into sink. A sequence cut at the end of in is
  // completed by the next call, and the last character waits for the marks
  // that may follow it; while detecting, up to kWindow bytes (and one
  // call's input) are held back.
  void Decode(const unsigned char* in, std::size_t n, TextSink& sink);

  // The end of the text, or of a part that ends where decoding may start
  // afresh: what was held back goes into sink, and "?" for a cut sequence.
  // Decoding may go on after it with what follows such a place.
  void Finish(TextSink& sink);

  // A block with this much room beyond the input's size takes the output
  // of the input, unless replacements longer than their characters grow
  // past it (a look-alike of several bytes, a form of four for a character
  // of fewer).
  static constexpr std::size_t kBlockSlack = 128;

  // True once the text is known to be VISCII and goes through as it is.
  bool PassingThrough() const { return mode_ == Mode::kViscii; }

  // True once the text is known to be UTF-8 (and read as it is, not
  // through iconv).
  bool ReadsUtf8() const { return mode_ == Mode::kUtf8; }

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

 private:
  enum class Mode { kDetect, kViscii, kUtf8, kIconv };

  static constexpr std::size_t kSegment = 32;

  // Detection (text/decoder_detect.cpp).
  void DecodeDetecting(const unsigned char* in, std::size_t n, DecodeOutput& out);
  void FinishDetecting(DecodeOutput& out);
  void Decide(bool at_end, DecodeOutput& out);
  void CountHead(const unsigned char* in, std::size_t n);
  void UncountHead(const unsigned char* in, std::size_t n);
  void Settle();
  bool UseIconv(const char* name, const char* read_as);
  void DecodeIconv(const unsigned char* in, std::size_t n, DecodeOutput& out, bool at_end);
  // UTF-8 (text/decoder_utf8.cpp).
  void DecodeUtf8Block(const unsigned char* in, std::size_t n, DecodeOutput& out);
  void SaveCut(const unsigned char* in, std::size_t n, std::size_t from);
  bool CompleteCut(const unsigned char* in, std::size_t n, std::size_t& i, DecodeOutput& out);
  bool SkipByteOrderMark(const unsigned char* in, std::size_t n, std::size_t& i);
  bool JoinHeld(const unsigned char* in, std::size_t n, std::size_t& i, DecodeOutput& out);
  struct Previous;
  void DecodeRest(const unsigned char* in, std::size_t n, std::size_t i, DecodeOutput& out);
  char* PutOther(char32_t c, char* o, std::size_t left, Previous& previous, DecodeOutput& out);
  char* TakeBack(const Previous& previous);
  std::size_t JoinMarks(char32_t c, const unsigned char* in, std::size_t n, std::size_t i,
                        DecodeOutput& out);
  void FinishUtf8(DecodeOutput& out);
  void Flush(DecodeOutput& out);
  void Emit(char32_t c, DecodeOutput& out);
  void EmitBeyond(char32_t c, DecodeOutput& out);
  void PutViscii(const unsigned char* in, std::size_t n, DecodeOutput& out);
  void AddMark(char32_t c, DecodeOutput& out);
  void Malformed(DecodeOutput& out);

  Mode mode_;
  void* iconv_ = nullptr;          // iconv_t, to UTF-8
  std::string held_;               // detection: bytes not yet decided on
  bool held_from_start_ = false;   // ... and they begin the text
  std::string detect_tail_;        // detection: the word the bytes before them end in, held too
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
  const CharCoverage* coverage_;   // nullptr: VISCII bytes only
  // The characters newly named as "?" by the last one written through
  // composition, which taking it back forgets again.
  char32_t fresh_[4] = {};
  std::size_t fresh_len_ = 0;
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

// The US bytes (0x1F) of VISCII text in s[from..), each made the four-byte
// form of U+001F, as a decoder with a coverage makes them: for VISCII read
// as it is, past the decoder. A search for the byte when there is none.
void CarryUs(std::string& s, std::size_t from);

}  // namespace kopran
