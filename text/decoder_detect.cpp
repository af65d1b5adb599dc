// The decoder's detection of the encoding, and its reading through the
// system's iconv.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "text/decode_output.h"
#include "text/decoder.h"
#include "text/detect.h"
#include "text/detect_reading.h"
#include "text/viscii.h"

namespace kopran {

namespace {

struct ByteClasses {
  bool differs[256];   // reads differently in some encoding detection tells apart
  bool control[256];   // a control code that text does not hold, in any of them
  ByteClasses() {
    for (int b = 0; b < 256; ++b) {
      const auto u = static_cast<unsigned char>(b);
      differs[b] = b >= 0x80 || IsC0Letter(EightBit::kViscii, u) || IsC0Letter(EightBit::kTcvn, u);
      control[b] = b < 0x20 && !IsTextControl(u) && !differs[b];
    }
  }
};
const ByteClasses kBytes;

// Where the word that ends with in[last] begins: the ASCII letters before
// it, up to the longest word detection reads; last itself when in[last] is
// no letter.
std::size_t WordStart(const unsigned char* in, std::size_t last) {
  const auto letter = [](unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; };
  if (!letter(in[last])) return last;
  std::size_t from = last;
  while (from > 0 && last - from + 1 < kLongestWord && letter(in[from - 1])) --from;
  return from;
}

// How the window of held bytes reads as UTF-8.
struct Utf8Reading {
  bool viscii_letter = false;  // a letter VISCII keeps below 0x80: not UTF-8
  bool cut_alone = false;      // the text ends within its first sequence of several bytes
  std::size_t characters = 0;  // sequences read, the malformed ones too
  std::size_t multibyte = 0;   // well-formed sequences of more than one byte
  std::size_t strays = 0;      // places where bytes are not UTF-8 (malformed sequences
                               // one after another are one: a surrogate's three are)
};

// Reads s[0..window) as UTF-8, a sequence cut by the window completed from
// s[window..n). Stops once the strays are more than any text of that size
// is read as UTF-8 with (see ReadsAsUtf8).
Utf8Reading ReadUtf8(const unsigned char* s, std::size_t n, std::size_t window, bool at_end) {
  Utf8Reading r;
  bool in_stray = false;
  for (std::size_t i = 0; i < window;) {
    if (IsC0Letter(EightBit::kViscii, s[i])) {
      r.viscii_letter = true;
      break;
    }
    char32_t c;
    const int len = DecodeUtf8(s + i, n - i, &c);
    if (len == 0) {  // cut by the end of what is held, or of the text
      r.cut_alone = at_end && r.multibyte == 0;
      break;
    }
    ++r.characters;
    if (len < 0) {
      r.strays += !in_stray;
      in_stray = true;
      if (r.strays * 1000 >= window) break;
      i += static_cast<std::size_t>(-len);
      continue;
    }
    in_stray = false;
    r.multibyte += len > 1;
    i += static_cast<std::size_t>(len);
  }
  return r;
}

// True when s[0..window), read as r says, is UTF-8: well formed throughout
// (a sequence cut by the end of the text after others counts as well
// formed: the decoder makes it a "?"), or UTF-8 but for a few bytes (a
// stray Latin-1 sign, a byte of a broken copy), which are read as
// malformed sequences. A few means fewer than one place in 1,000
// characters, with more well-formed sequences of several bytes than such
// places, and none of the 8-bit readings looking like Vietnamese (more
// syllables than faults), as an 8-bit text with few letters outside ASCII
// whose pairs of them happen to be UTF-8 would.
bool ReadsAsUtf8(const Utf8Reading& r, const unsigned char* s, std::size_t window) {
  if (r.viscii_letter || r.cut_alone) return false;
  if (r.strays == 0) return true;
  if (r.strays * 1000 >= r.characters || r.multibyte <= r.strays) return false;
  for (int e = 0; e < kEightBitCount; ++e)
    if (ScoreReading(static_cast<EightBit>(e), s, window).net() > 0) return false;
  return true;
}

}  // namespace

void TextDecoder::DecodeDetecting(const unsigned char* in, std::size_t n, DecodeOutput& out) {
  if (!held_.empty()) {
    held_.append(reinterpret_cast<const char*>(in), n);
    // A few bytes past the window, so that a sequence it cuts is whole.
    if (held_.size() >= kWindow + 4) Decide(false, out);
    return;
  }
  // The word that the bytes before ended in waits with these, so that
  // detection reads it whole wherever the blocks are cut. Its bytes were
  // counted in the head when they came.
  std::string joined;
  std::size_t counted = 0;
  if (!detect_tail_.empty()) {
    joined = detect_tail_;
    joined.append(reinterpret_cast<const char*>(in), n);
    counted = detect_tail_.size();
    detect_tail_.clear();
    in = reinterpret_cast<const unsigned char*>(joined.data());
    n = joined.size();
  }
  // Up to the first byte that reads differently, all readings agree. The
  // word before it waits with it ("Vi" of "Việt"), and at least its last
  // byte, since in UTF-8 a combining mark may follow it. A byte-order mark
  // is held from the first byte (that of UTF-32BE begins with NULs).
  std::size_t i = 0, mark = 0;
  if (!at_start_ || !ByteOrderMark(in, n, &mark))
    while (i < n && !kBytes.differs[in[i]]) ++i;
  const std::size_t from = i > 0 ? WordStart(in, i - 1) : 0;
  if (from > 0) {
    PutViscii(in, from, out);
    at_start_ = false;
  }
  if (i == n) {
    CountHead(in + counted, n - counted);
    detect_tail_.assign(reinterpret_cast<const char*>(in + from), n - from);
    return;
  }
  // What is held is counted with the head when it is decided on: the part
  // of the word that was counted already is taken back out.
  if (from > counted) CountHead(in + counted, from - counted);
  else if (from < counted) UncountHead(in + from, counted - from);
  held_from_start_ = at_start_;
  held_.append(reinterpret_cast<const char*>(in + from), n - from);
  if (held_.size() >= kWindow + 4) Decide(false, out);
}

// The head of the text before what is held: its control codes, for the
// rule that tells text from other files, judged once the head is whole.
void TextDecoder::CountHead(const unsigned char* in, std::size_t n) {
  if (settled_) return;
  const std::size_t take = std::min(n, kWindow - head_seen_);
  for (std::size_t i = 0; i < take; ++i) head_controls_ += kBytes.control[in[i]];
  head_seen_ += take;
  if (head_seen_ == kWindow) Settle();
}

// Bytes counted in the head that are held after all (the word a block
// ended in, held with the bytes after it).
void TextDecoder::UncountHead(const unsigned char* in, std::size_t n) {
  if (settled_) return;
  for (std::size_t i = 0; i < n; ++i) head_controls_ -= kBytes.control[in[i]];
  head_seen_ -= n;
}

void TextDecoder::Settle() {
  settled_ = true;
  not_text_ = TooManyControls(head_controls_, head_seen_);
}

bool TextDecoder::UseIconv(const char* name, const char* read_as) {
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_ = cd;
  mode_ = Mode::kIconv;
  counts_.read_as = read_as;
  return true;
}

void TextDecoder::Decide(bool at_end, DecodeOutput& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(held_.data());
  const std::size_t n = held_.size();
  const std::size_t window = n < kWindow ? n : kWindow;
  std::size_t mark = 0;
  const char* unicode = held_from_start_ ? ByteOrderMark(s, n, &mark) : nullptr;
  bool utf8 = held_from_start_ && n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
  if (!utf8 && !unicode) utf8 = ReadsAsUtf8(ReadUtf8(s, n, window, at_end), s, window);
  const EightBit eight = utf8 || unicode ? EightBit::kViscii : ChooseEightBit(s, window);
  if (unicode) {
    settled_ = true;  // its NULs are its own
  } else if (!settled_) {
    const std::size_t take = std::min(window, kWindow - head_seen_);
    for (std::size_t i = 0; i < take; ++i)
      head_controls_ += s[i] < 0x20 && !IsTextControl(s[i]) &&
                        !IsC0Letter(EightBit::kViscii, s[i]) && !IsC0Letter(eight, s[i]);
    head_seen_ += take;
    Settle();
  }
  std::string held;
  held.swap(held_);
  const auto* h = reinterpret_cast<const unsigned char*>(held.data());
  if (utf8) {
    mode_ = Mode::kUtf8;
    counts_.read_as = "UTF-8";
    DecodeUtf8Block(h, held.size(), out);
  } else if (unicode && UseIconv(unicode, unicode[4] == '1' ? "UTF-16" : "UTF-32")) {
    DecodeIconv(h, held.size(), out, false);
  } else if (eight != EightBit::kViscii && UseIconv(EightBitName(eight), EightBitName(eight))) {
    DecodeIconv(h, held.size(), out, false);
  } else {
    mode_ = Mode::kViscii;
    counts_.told_viscii = std::any_of(h, h + held.size(), [](unsigned char b) {
      return b >= 0x80 || IsC0Letter(EightBit::kViscii, b);
    });
    PutViscii(h, held.size(), out);
  }
}

// The end of a text still being detected: what is held is decided on now.
void TextDecoder::FinishDetecting(DecodeOutput& out) {
  if (held_.empty()) {
    if (!detect_tail_.empty()) {
      PutViscii(reinterpret_cast<const unsigned char*>(detect_tail_.data()), detect_tail_.size(), out);
      at_start_ = false;
    }
    detect_tail_.clear();
    mode_ = Mode::kViscii;
    if (!settled_) Settle();
    return;
  }
  Decide(true, out);
  if (mode_ == Mode::kUtf8) FinishUtf8(out);
  if (mode_ == Mode::kIconv) {
    DecodeIconv(nullptr, 0, out, true);
    FinishUtf8(out);
  }
}

// Through iconv to UTF-8, and on through the decoder of UTF-8.
void TextDecoder::DecodeIconv(const unsigned char* in, std::size_t n, DecodeOutput& out,
                              bool at_end) {
  iconv_t cd = static_cast<iconv_t>(iconv_);
  std::string joined;
  if (!iconv_tail_.empty()) {
    joined.swap(iconv_tail_);
    joined.append(reinterpret_cast<const char*>(in), n);
    in = reinterpret_cast<const unsigned char*>(joined.data());
    n = joined.size();
  }
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
  std::size_t il = n;
  unsigned char buffer[8192];
  while (il > 0) {
    char* op = reinterpret_cast<char*>(buffer);
    std::size_t ol = sizeof buffer;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    DecodeUtf8Block(buffer, static_cast<std::size_t>(op - reinterpret_cast<char*>(buffer)), out);
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !at_end) {  // cut at the end of the block
      iconv_tail_.assign(ip, il);
      return;
    }
    // Not of the encoding (or cut at the end of the text): one "?", and
    // on with the next byte.
    Malformed(out);
    ++ip;
    --il;
  }
  if (at_end) {
    // What the converter still holds (a letter waiting for its tone mark,
    // a shift state).
    char* op = reinterpret_cast<char*>(buffer);
    std::size_t ol = sizeof buffer;
    iconv(cd, nullptr, nullptr, &op, &ol);
    DecodeUtf8Block(buffer, static_cast<std::size_t>(op - reinterpret_cast<char*>(buffer)), out);
  }
}

bool HeadIsNotText(const unsigned char* head, std::size_t n, const std::string& encoding) {
  TextDecoder decoder(encoding);
  std::string text;
  TextSink sink(text);
  decoder.Decode(head, n, sink);
  if (!decoder.Settled()) decoder.Finish(sink);
  return decoder.NotText();
}

}  // namespace kopran
