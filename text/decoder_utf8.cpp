// The decoder's reading of UTF-8: a block at a time, the common characters
// the short way, the rest composed (NFC) a character and its marks at a
// time.
#include <utf8proc.h>

#include <bit>
#include <cstring>
#include <string>

#include "sys/cpu.h"
#include "text/compose.h"
#include "text/decode_output.h"
#include "text/decoder.h"
#include "text/lookalike.h"
#include "text/utf8_run.h"
#include "text/viscii.h"

namespace kopran {

namespace {

// The six C0 positions where VISCII has capital letters (Ẳ Ẵ Ẫ Ỷ Ỹ Ỵ):
// the only bytes below 0x80 that read differently as VISCII and as UTF-8.
constexpr bool IsLetterControl(unsigned char b) {
  return b == 0x02 || b == 0x05 || b == 0x06 || b == 0x14 || b == 0x19 || b == 0x1E;
}

// The ASCII bytes that are the same character in VISCII: all but the six
// letters; and, decoding with a coverage, but US too, which is a form there.
struct PlainAscii {
  bool plain[128];
  explicit PlainAscii(bool forms) {
    for (int b = 0; b < 128; ++b) plain[b] = !IsLetterControl(static_cast<unsigned char>(b));
    if (forms) plain[kExtended] = false;
  }
  bool operator[](unsigned char b) const { return plain[b]; }
};
const PlainAscii kPlainAscii(false), kPlainAsciiForms(true);

// The decoder's table of characters for a decoding with a coverage: US is
// no VISCII byte there, so that it takes the long way to its form.
const InfoTable& FormInfo() {
  static const InfoTable table = [] {
    InfoTable t(Info());
    t.info[kExtended] = kOther;
    return t;
  }();
  return table;
}

// The characters that print nothing and take no column: left out.
bool IsZeroWidth(char32_t c) {
  if (c < 0x2000) return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x180B && c <= 0x180F);
  if (c < 0xE0000)
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
  return c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// The C0 and C1 controls (US is handled before): never drawn.
constexpr bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

// The character before, while a block is decoded: where its output begins
// (nullptr when there is none that a mark may join), the character, and
// whether it was written through composition and counted then; the counts
// before it, which taking it back out of the output restores.
struct TextDecoder::Previous {
  char* o = nullptr;
  char32_t c = 0;
  bool counted = false;
  std::uint64_t look_alikes = 0, left_out = 0, not_in_viscii = 0;
  std::uint64_t own_face = 0, other_faces = 0, shaped = 0;
  std::uint32_t shaped_scripts = 0;
};

void TextDecoder::Malformed(DecodeOutput& sink) {
  Flush(sink);
  sink.Room(1);
  *sink.o++ = '?';
  ++counts_.malformed;
  at_start_ = false;
}

void TextDecoder::Emit(char32_t c, DecodeOutput& sink) {
  const int info = InfoOf(c, coverage_ ? FormInfo() : Info());
  if (info >= 0) {
    sink.Room(1);
    *sink.o++ = static_cast<char>(info);
    return;
  }
  if (coverage_) {
    EmitBeyond(c, sink);
    return;
  }
  if (const char* s = LookAlike(c)) {
    if (*s) {
      const std::size_t n = std::strlen(s);
      sink.Room(n);
      std::memcpy(sink.o, s, n);
      sink.o += n;
      ++counts_.look_alikes;
    } else {
      ++counts_.left_out;
    }
    return;
  }
  sink.Room(1);
  *sink.o++ = '?';
  ++counts_.not_in_viscii;
}

// A character VISCII lacks, decoding with a coverage: US and each
// character that a face has as its form, the invisible ones left out, those
// of the scripts that need shaping "?"; the rest as without a coverage, the
// "?" among them named.
void TextDecoder::EmitBeyond(char32_t c, DecodeOutput& sink) {
  const auto put_form = [&] {
    sink.Room(kExtendedSize);
    PutExtended(c, reinterpret_cast<unsigned char*>(sink.o));
    sink.o += kExtendedSize;
  };
  if (c == kExtended) {
    put_form();
    return;
  }
  if (IsZeroWidth(c)) {
    ++counts_.left_out;
    return;
  }
  if (const ShapingScript script = ShapingScriptOf(c); script != ShapingScript::kCount) {
    sink.Put('?');
    ++counts_.shaped;
    counts_.shaped_scripts |= std::uint32_t{1} << static_cast<int>(script);
    return;
  }
  if (!IsControl(c)) {
    switch (coverage_->Covers(c)) {
      case Coverage::kOwnFace:
        put_form();
        ++counts_.own_face;
        return;
      case Coverage::kOtherFace:
        put_form();
        ++counts_.other_faces;
        return;
      case Coverage::kNone:
        if (!counts_.unavailable) counts_.unavailable = coverage_->Unavailable();
        break;
    }
  }
  if (const char* s = LookAlike(c)) {
    if (*s) {
      sink.Put(s, std::strlen(s));
      ++counts_.look_alikes;
    } else {
      ++counts_.left_out;
    }
    return;
  }
  sink.Put('?');
  ++counts_.not_in_viscii;
  if (counts_.questions.Add(c) && fresh_len_ < std::size(fresh_)) fresh_[fresh_len_++] = c;
}

// The segment held so far, composed (NFC), onto the output.
void TextDecoder::Flush(DecodeOutput& sink) {
  if (segment_len_ == 0) return;
  const InfoTable& table = coverage_ ? FormInfo() : Info();
  if (segment_len_ == 1 && InfoOf(segment_[0], table) >= 0) {
    sink.Room(1);
    *sink.o++ = static_cast<char>(InfoOf(segment_[0], table));
    segment_len_ = 0;
    return;
  }
  if (segment_len_ == 2 || segment_len_ == 3) {
    const int b = DecomposedLetters().Find(segment_, segment_len_);
    if (b >= 0) {
      sink.Room(1);
      *sink.o++ = static_cast<char>(b);
      segment_len_ = 0;
      return;
    }
  }
  std::string bytes;
  for (std::size_t i = 0; i < segment_len_; ++i) AppendUtf8(bytes, segment_[i]);
  segment_len_ = 0;
  constexpr utf8proc_option_t kNfc =
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
  utf8proc_int32_t buffer[8 * kSegment];
  utf8proc_ssize_t n = utf8proc_decompose_custom(
      reinterpret_cast<const utf8proc_uint8_t*>(bytes.data()),
      static_cast<utf8proc_ssize_t>(bytes.size()), buffer,
      static_cast<utf8proc_ssize_t>(std::size(buffer)), kNfc, nullptr, nullptr);
  if (n >= 0 && n <= static_cast<utf8proc_ssize_t>(std::size(buffer)))
    n = utf8proc_normalize_utf32(buffer, n, kNfc);
  if (n < 0 || n > static_cast<utf8proc_ssize_t>(std::size(buffer))) {
    // Cannot happen for characters this few; the text goes on.
    sink.Room(1);
    *sink.o++ = '?';
    ++counts_.not_in_viscii;
    return;
  }
  for (utf8proc_ssize_t i = 0; i < n; ++i) Emit(static_cast<char32_t>(buffer[i]), sink);
}

void TextDecoder::AddMark(char32_t c, DecodeOutput& sink) {
  if (segment_len_ == kSegment) Flush(sink);  // more marks than any text has: in pieces
  segment_[segment_len_++] = c;
}

// A block of UTF-8 in its steps: the sequence cut at the end of the last
// block completed, the byte-order mark at the start of the text, the marks
// that join the character held from the last block, then the rest of the
// block.
void TextDecoder::DecodeUtf8Block(const unsigned char* in, std::size_t n, DecodeOutput& sink) {
  sink.Room(n + 64);
  std::size_t i = 0;
  if (cut_len_ > 0 && !CompleteCut(in, n, i, sink)) return;
  if (at_start_ && i < n && !SkipByteOrderMark(in, n, i)) return;
  if (segment_len_ > 0 && !JoinHeld(in, n, i, sink)) return;
  DecodeRest(in, n, i, sink);
}

void TextDecoder::SaveCut(const unsigned char* in, std::size_t n, std::size_t from) {
  cut_len_ = n - from;
  std::memcpy(cut_, in + from, cut_len_);
}

// The sequence cut at the end of the last block, completed from this one;
// false when this block too ends before it does. i is set past it.
bool TextDecoder::CompleteCut(const unsigned char* in, std::size_t n, std::size_t& i,
                              DecodeOutput& sink) {
  unsigned char joined[8];
  std::memcpy(joined, cut_, cut_len_);
  const std::size_t more = n < 4 ? n : 4;
  std::memcpy(joined + cut_len_, in, more);
  char32_t c;
  const int len = DecodeUtf8(joined, cut_len_ + more, &c);
  if (len == 0) {
    std::memcpy(cut_ + cut_len_, in, more);
    cut_len_ += more;
    return false;
  }
  i = static_cast<std::size_t>(len > 0 ? len : -len) - cut_len_;
  cut_len_ = 0;
  if (len < 0) {
    Malformed(sink);
  } else if (at_start_ && c == 0xFEFF) {
    at_start_ = false;  // the byte-order mark
  } else {
    at_start_ = false;
    if (InfoOf(c) != kJoiner || segment_len_ == 0) Flush(sink);
    AddMark(c, sink);
  }
  return true;
}

// The byte-order mark that may begin the text, skipped; false when the
// block ends inside the first sequence (kept as cut).
bool TextDecoder::SkipByteOrderMark(const unsigned char* in, std::size_t n, std::size_t& i) {
  char32_t c;
  const int len = DecodeUtf8(in + i, n - i, &c);
  if (len == 0) {
    SaveCut(in, n, i);
    return false;
  }
  at_start_ = false;
  if (len == 3 && c == 0xFEFF) i += 3;
  return true;
}

// The marks at i that join the segment held from the last block; false
// when the block ends with the segment still open.
bool TextDecoder::JoinHeld(const unsigned char* in, std::size_t n, std::size_t& i,
                           DecodeOutput& sink) {
  while (i < n) {
    char32_t c;
    const int len = DecodeUtf8(in + i, n - i, &c);
    if (len == 0) {
      SaveCut(in, n, i);
      return false;
    }
    if (len < 0) {
      Malformed(sink);
      i += static_cast<std::size_t>(-len);
      return true;
    }
    if (InfoOf(c) != kJoiner) {
      Flush(sink);
      return true;
    }
    AddMark(c, sink);
    i += static_cast<std::size_t>(len);
  }
  return false;  // (all of this block joined it)
}

namespace {

// A run of ASCII from in[j] (which is its own VISCII) onto o: eight bytes
// at a time up to the first byte above 0x7F or below 0x20, then byte by
// byte. The end of the run.
inline std::size_t CopyAscii(const unsigned char* in, std::size_t j, std::size_t n, char*& o,
                             const PlainAscii& plain) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kHigh = 0x8080808080808080u, kSpaces = 0x2020202020202020u;
    while (j + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, in + j, 8);
      const std::uint64_t stop = (w | ((w - kSpaces) & ~w)) & kHigh;
      std::memcpy(o, &w, 8);  // (the output has room: it is never ahead of the input)
      if (stop) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(stop)) >> 3;
        o += k;
        j += k;
        break;
      }
      o += 8;
      j += 8;
    }
  }
  while (j < n && in[j] < 0x80 && plain[in[j]]) *o++ = static_cast<char>(in[j++]);
  return j;
}

// The VISCII letter that `letter` and the combining mark c compose to,
// in its place; false when VISCII has none (or c is no mark of Vietnamese).
inline bool ComposeWith(const InfoTable& table, char& letter, char32_t c) {
  const int m = MarkIndex(c);
  const int composed = m < 0 ? -1 : table.compose[static_cast<unsigned char>(letter)][m];
  if (composed < 0) return false;
  letter = static_cast<char>(composed);
  return true;
}

#ifdef KOPRAN2_DECODER_AVX2
const bool kHasAvx2 = HasAvx2();
#endif

}  // namespace

// A character that is no VISCII letter and joins nothing, whose output
// begins at o: through composition too (a few characters become others on
// their own), and it is the character before from then on. Room is made
// for the rest of the block, `left` bytes. Where the output goes on.
char* TextDecoder::PutOther(char32_t c, char* o, std::size_t left, Previous& previous,
                            DecodeOutput& sink) {
  const std::size_t at = static_cast<std::size_t>(o - sink.base);
  previous.c = c;
  previous.counted = true;
  previous.look_alikes = counts_.look_alikes;
  previous.left_out = counts_.left_out;
  previous.not_in_viscii = counts_.not_in_viscii;
  previous.own_face = counts_.own_face;
  previous.other_faces = counts_.other_faces;
  previous.shaped = counts_.shaped;
  previous.shaped_scripts = counts_.shaped_scripts;
  fresh_len_ = 0;
  segment_[0] = c;
  segment_len_ = 1;
  sink.o = o;
  Flush(sink);
  sink.Room(left + 64);
  previous.o = sink.base + at;
  return sink.o;
}

// The character before taken back out of the output, to compose with what
// follows it: it begins the segment, and what it was counted as is
// uncounted. Where the output goes on.
char* TextDecoder::TakeBack(const Previous& previous) {
  if (previous.counted) {
    counts_.look_alikes = previous.look_alikes;
    counts_.left_out = previous.left_out;
    counts_.not_in_viscii = previous.not_in_viscii;
    counts_.own_face = previous.own_face;
    counts_.other_faces = previous.other_faces;
    counts_.shaped = previous.shaped;
    counts_.shaped_scripts = previous.shaped_scripts;
    for (std::size_t k = 0; k < fresh_len_; ++k) counts_.questions.Remove(fresh_[k]);
    fresh_len_ = 0;
  }
  segment_[0] = previous.c;
  segment_len_ = 1;
  return previous.o;
}

// A combining mark, c, and the marks after it from in[i], onto the
// segment, which is composed once a character that joins nothing follows;
// at the end of the block the segment waits for the marks of the next one.
// Where the input goes on (n when the block ends in the marks); the output
// goes on at sink.o.
std::size_t TextDecoder::JoinMarks(char32_t c, const unsigned char* in, std::size_t n,
                                   std::size_t i, DecodeOutput& sink) {
  const InfoTable& table = Info();
  AddMark(c, sink);
  while (i < n) {
    const int len = DecodeUtf8(in + i, n - i, &c);
    if (len == 0) {
      SaveCut(in, n, i);
      return n;
    }
    if (len < 0 || InfoOf(c, table) != kJoiner) break;
    AddMark(c, sink);
    i += static_cast<std::size_t>(len);
  }
  if (i < n) Flush(sink);
  sink.Room(n - i + 64);
  return i;
}

// The rest of a block. Each character is written out as soon as it is
// read; a combining mark takes the character before it back out and
// composes with it. The last character of the block is held back, since
// the next block may begin with a mark for it.
void TextDecoder::DecodeRest(const unsigned char* in, std::size_t n, std::size_t i,
                             DecodeOutput& sink) {
  // The output pointer is kept here, not in the sink, so that writing a
  // byte does not make the compiler fetch it again; the calls that may move
  // the output get it back. Below, one byte out per byte in always has room
  // (and the eight-byte copies too): a replacement longer than its
  // character makes room for the rest of the block again.
  sink.Room(n - i + 64);
  // Fetched once for the loop: with a coverage, US is neither plain ASCII
  // nor a VISCII byte.
  const bool forms = coverage_ != nullptr;
  const InfoTable& table = forms ? FormInfo() : Info();
  const PlainAscii& plain = forms ? kPlainAsciiForms : kPlainAscii;
  char* o = sink.o;
  Previous previous;
  // The common characters, ASCII runs and the VISCII letters, are written
  // without the bookkeeping of the character before: the last of them is
  // that character only when nothing came after it (fast_end), and it is
  // found from its byte.
  char* fast_end = nullptr;
  auto take_fast_end = [&] {
    if (fast_end && o == fast_end) {
      previous.o = o - 1;
      previous.c = VisciiToUnicode[static_cast<unsigned char>(o[-1])];
      previous.counted = false;
    }
    fast_end = nullptr;
  };
  while (i < n) {
    const unsigned char b = in[i];
#ifdef KOPRAN2_DECODER_AVX2
    // Long stretches of the common characters, 32 bytes at a time.
    if (kHasAvx2 && n - i >= 32 && (b < 0x80 || b - 0xC3u < 4 || b == 0xE1)) {
      const std::size_t j = VietnameseRun(in, i, n, o, forms);
      if (j > i) {
        i = j;
        fast_end = o;
        continue;
      }
    }
#endif
    if (b < 0x80 && plain[b]) {
      i = CopyAscii(in, i, n, o, plain);
      fast_end = o;
      continue;
    }
    char32_t c;
    const int len = DecodeUtf8(in + i, n - i, &c);
    if (len == 0) {  // cut by the end of the block
      take_fast_end();
      SaveCut(in, n, i);
      break;
    }
    if (len < 0) {
      *o++ = '?';
      ++counts_.malformed;
      i += static_cast<std::size_t>(-len);
      fast_end = previous.o = nullptr;
      continue;
    }
    i += static_cast<std::size_t>(len);
    const int info = InfoOf(c, table);
    if (info >= 0) {
      *o++ = static_cast<char>(info);
      fast_end = o;
      continue;
    }
    // A combining mark of Vietnamese on the VISCII letter before it: the
    // letter they compose to, when VISCII has it. (Decomposed text has one
    // after most letters, which are written the short way.)
    if (info == kJoiner && fast_end && o == fast_end && ComposeWith(table, o[-1], c)) continue;
    take_fast_end();
    if (info == kOther) {
      o = PutOther(c, o, n - i, previous, sink);
      continue;
    }
    if (previous.o && !previous.counted && ComposeWith(table, *previous.o, c)) {
      previous.c = VisciiToUnicode[static_cast<unsigned char>(*previous.o)];
      continue;
    }
    // Any other combining mark: it and the marks after it compose with the
    // character before.
    if (previous.o) o = TakeBack(previous);
    previous.o = nullptr;
    sink.o = o;
    i = JoinMarks(c, in, n, i, sink);
    o = sink.o;
  }
  take_fast_end();
  if (segment_len_ == 0 && previous.o) o = TakeBack(previous);
  sink.o = o;
}

void TextDecoder::FinishUtf8(DecodeOutput& sink) {
  if (cut_len_ > 0) {
    cut_len_ = 0;
    Malformed(sink);
  }
  Flush(sink);
}

std::size_t SafeUtf8Cut(const unsigned char* in, std::size_t n) {
  // Line feeds with a byte after them, from the last.
  std::size_t len = n > 0 ? n - 1 : 0;
  while (len > 0) {
    const void* lf = memrchr(in, '\n', len);
    if (!lf) return 0;
    const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - in) + 1;
    const unsigned char b = in[at];
    if (b < 0x80 || (b >= 0xC2 && b <= 0xCB)) return at;
    if (b == 0xE1 && at + 1 < n && in[at + 1] >= 0xB8 && in[at + 1] <= 0xBB) return at;
    len = at - 1;
  }
  return 0;
}

}  // namespace kopran
