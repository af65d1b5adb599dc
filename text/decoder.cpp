#include "text/decoder.h"

#include <iconv.h>
#include <utf8proc.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sys/cpu.h"
#include "text/detect.h"
#include "text/viscii.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KOPRAN2_DECODER_AVX2 1
#endif

namespace kopran {

namespace {

std::string& Selection() {
  static std::string selected = "auto";
  return selected;
}

bool SameLetters(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

// The built-in names, as the decoder knows them; "" for an iconv name.
const char* BuiltInName(const std::string& name) {
  if (SameLetters(name, "auto")) return "auto";
  if (SameLetters(name, "viscii")) return "viscii";
  if (SameLetters(name, "utf-8") || SameLetters(name, "utf8")) return "utf-8";
  return "";
}

// The six C0 positions where VISCII has capital letters (Ẳ Ẵ Ẫ Ỷ Ỹ Ỵ):
// the only bytes below 0x80 that read differently as VISCII and as UTF-8.
constexpr bool IsLetterControl(unsigned char b) {
  return b == 0x02 || b == 0x05 || b == 0x06 || b == 0x14 || b == 0x19 || b == 0x1E;
}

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

struct FullWidth {
  char ascii[0x5E][2] = {};
  FullWidth() {
    for (int i = 0; i < 0x5E; ++i) ascii[i][0] = static_cast<char>(0x21 + i);
  }
};

// Punctuation, spaces and signs that VISCII lacks, as the ASCII (or the
// VISCII letter) that looks like them; "" for the invisible ones; nullptr
// when there is none.
const char* LookAlike(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) {  // full-width ASCII
    static const FullWidth full_width;
    return full_width.ascii[c - 0xFF01];
  }
  switch (c) {
    case 0x00A0: case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004:
    case 0x2005: case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x202F: case 0x205F: case 0x3000:
      return " ";
    case 0x00AD: case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF:
      return "";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2212: case 0x2043:
      return "-";
    case 0x2014: case 0x2015:
      return "--";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x02BC:
    case 0x00B4:
      return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x00AB:
    case 0x00BB:
      return "\"";
    case 0x2039: return "<";
    case 0x203A: return ">";
    case 0x2026: return "...";
    case 0x2022: case 0x2023: case 0x2219: case 0x25E6: return "*";
    case 0x00B7: return ".";
    case 0x2044: case 0x2215: return "/";
    case 0x00D7: return "x";
    case 0x02C6: return "^";
    case 0x02DC: return "~";
    case 0x00A9: return "(c)";
    case 0x00AE: return "(R)";
    case 0x2122: return "(TM)";
    // The signs of office texts: money, measures, arithmetic, arrows,
    // marks of lists.
    case 0x20AB: return "\xF0";  // the dong sign as the letter d with its stroke
    case 0x20AC: return "EUR";
    case 0x00A3: return "GBP";
    case 0x00A5: return "JPY";
    case 0x00A2: return "c";
    case 0x00B0: case 0x00BA: return "o";
    case 0x00AA: return "a";
    case 0x00B5: return "u";
    case 0x00B9: return "1";
    case 0x00B2: return "2";
    case 0x00B3: return "3";
    case 0x00BD: return "1/2";
    case 0x00BC: return "1/4";
    case 0x00BE: return "3/4";
    case 0x2153: return "1/3";
    case 0x2154: return "2/3";
    case 0x2030: return "o/oo";
    case 0x00F7: return "/";
    case 0x00B1: return "+/-";
    case 0x2264: return "<=";
    case 0x2265: return ">=";
    case 0x2260: return "!=";
    case 0x2248: return "~";
    case 0x221E: return "oo";
    case 0x2192: return "->";
    case 0x2190: return "<-";
    case 0x2194: return "<->";
    case 0x21D2: return "=>";
    case 0x21D0: return "<=";
    case 0x2191: return "^";
    case 0x2193: return "v";
    case 0x2605: case 0x2606: case 0x25CF: case 0x25A0: case 0x25AA: case 0x2217:
      return "*";
    case 0x25CB: return "o";
    case 0x25BA: case 0x25B6: case 0x27A2: case 0x2794: return ">";
    case 0x2713: case 0x2714: return "v";
    case 0x2717: case 0x2718: return "x";
    case 0x00A7: return "S.";
    case 0x2116: return "No.";
    case 0x2020: return "+";
    default: return nullptr;
  }
}

// True when a character joins the one before it in composition: a
// combining mark, or a Hangul vowel or final jamo.
inline bool Joins(char32_t c) {
  if (c < 0x300) return false;
  if ((c >= 0x1161 && c <= 0x1175) || (c >= 0x11A8 && c <= 0x11C2)) return true;
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class != 0;
}

// What each character below U+1F00 is to the decoder: its VISCII byte
// (0 to 255), another character, or one that joins the one before it.
// VISCII has nothing above.
constexpr char32_t kTableLimit = 0x1F00;
constexpr short kOther = -1, kJoiner = -2;
//
// And for the combining marks of Vietnamese, the VISCII byte that each
// VISCII character composes to with one of them (NFC), -1 when it composes
// to none: decomposed text then composes a mark at a time. (NFC depends
// only on what is canonically the same, so a letter composed so far and
// the marks after it compose as the whole sequence does.)
constexpr char32_t kVietnameseMarks[] = {0x0300, 0x0301, 0x0303, 0x0309,
                                         0x0323, 0x0302, 0x0306, 0x031B};
constexpr int kMarkCount = 8;
inline int MarkIndex(char32_t c) {
  switch (c) {
    case 0x0300: return 0;
    case 0x0301: return 1;
    case 0x0303: return 2;
    case 0x0309: return 3;
    case 0x0323: return 4;
    case 0x0302: return 5;
    case 0x0306: return 6;
    case 0x031B: return 7;
    default: return -1;
  }
}
struct InfoTable {
  short info[kTableLimit];
  short compose[256][kMarkCount];
  InfoTable() {
    for (char32_t c = 0; c < kTableLimit; ++c) info[c] = Joins(c) ? kJoiner : kOther;
    for (int b = 0; b < 256; ++b) info[VisciiToUnicode[b]] = static_cast<short>(b);
    for (int b = 0; b < 256; ++b) {
      for (int m = 0; m < kMarkCount; ++m) {
        compose[b][m] = -1;
        std::string pair;
        AppendUtf8(pair, VisciiToUnicode[b]);
        AppendUtf8(pair, kVietnameseMarks[m]);
        utf8proc_uint8_t* nfc = nullptr;
        const utf8proc_ssize_t n = utf8proc_map(
            reinterpret_cast<const utf8proc_uint8_t*>(pair.data()),
            static_cast<utf8proc_ssize_t>(pair.size()), &nfc,
            static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
        char32_t c = 0;
        if (n > 0 && DecodeUtf8(nfc, static_cast<std::size_t>(n), &c) == n && c < kTableLimit &&
            info[c] >= 0)
          compose[b][m] = info[c];
        std::free(nfc);
      }
    }
  }
};
// Built the first time a text is read as Unicode, not at every start.
const InfoTable& Info() {
  static const InfoTable table;
  return table;
}

// The ASCII bytes that are the same character in VISCII: all but the six
// letters.
struct PlainAscii {
  bool plain[128];
  PlainAscii() {
    for (int b = 0; b < 128; ++b) plain[b] = !IsLetterControl(static_cast<unsigned char>(b));
  }
  bool operator[](unsigned char b) const { return plain[b]; }
};
const PlainAscii kPlainAscii;

inline int InfoOf(char32_t c, const InfoTable& table) {
  if (c < kTableLimit) return table.info[c];
  return Joins(c) ? kJoiner : kOther;
}
inline int InfoOf(char32_t c) { return InfoOf(c, Info()); }

// VISCII's letters by their canonical decomposition (a letter and one or
// two marks, in canonical order), so that decomposed text needs no general
// composition.
class Decomposed {
 public:
  Decomposed() {
    for (int b = 0; b < 256; ++b) {
      utf8proc_int32_t parts[4];
      int boundclass = 0;
      const utf8proc_ssize_t n = utf8proc_decompose_char(
          static_cast<utf8proc_int32_t>(VisciiToUnicode[b]), parts, 4, UTF8PROC_DECOMPOSE,
          &boundclass);
      if (n < 2 || n > 3) continue;
      entries_[count_++] = {Key(reinterpret_cast<const char32_t*>(parts), static_cast<std::size_t>(n)),
                            static_cast<unsigned char>(b)};
    }
    std::sort(entries_, entries_ + count_,
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
  }
  // The VISCII byte of c[0..n) (n is 2 or 3), -1 when it is not one.
  int Find(const char32_t* c, std::size_t n) const {
    const std::uint64_t key = Key(c, n);
    const Entry* e = std::lower_bound(entries_, entries_ + count_, key,
                                      [](const Entry& a, std::uint64_t k) { return a.key < k; });
    return e != entries_ + count_ && e->key == key ? e->byte : -1;
  }

 private:
  static std::uint64_t Key(const char32_t* c, std::size_t n) {
    return (std::uint64_t{c[0]} << 42) | (std::uint64_t{c[1]} << 21) | (n > 2 ? c[2] : 0);
  }
  struct Entry {
    std::uint64_t key;
    unsigned char byte;
  };
  Entry entries_[256];
  int count_ = 0;
};
const Decomposed& DecomposedLetters() {
  static const Decomposed table;
  return table;
}

enum class Kind { kAuto, kViscii, kUtf8, kIconv };

Kind KindOf(const std::string& encoding) {
  const std::string built_in = BuiltInName(encoding);
  if (built_in == "auto") return Kind::kAuto;
  if (built_in == "viscii") return Kind::kViscii;
  if (built_in == "utf-8") return Kind::kUtf8;
  return Kind::kIconv;
}

std::string Count(std::uint64_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace

bool UsableTextEncoding(const char* name, std::string& encoding, std::string& why) {
  const std::string given = name ? name : "";
  if (given.empty()) {
    why = "no encoding named";
    return false;
  }
  const std::string built_in = BuiltInName(given);
  if (!built_in.empty()) {
    encoding = built_in;
    return true;
  }
  iconv_t cd = iconv_open("UTF-8", given.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    why = "unknown encoding (not auto, viscii, utf-8 or a name the system's iconv knows)";
    return false;
  }
  iconv_close(cd);
  encoding = given;
  return true;
}

bool SelectTextEncoding(const char* name, std::string& why) {
  std::string encoding;
  if (!UsableTextEncoding(name, encoding, why)) return false;
  Selection() = encoding;
  return true;
}

const std::string& SelectedTextEncoding() { return Selection(); }

std::string DecodingReport(const TextCounts& counts, const char* verb) {
  if (counts.read_as.empty()) return "";
  const bool replaced = counts.look_alikes || counts.left_out || counts.not_in_viscii ||
                        counts.malformed;
  if (counts.read_as == "VISCII" && !replaced) return "";
  const std::string as = std::string(" ") + verb + " as ";
  std::string line = "read as " + counts.read_as;
  if (counts.not_in_viscii)
    line += "; " + Count(counts.not_in_viscii, "character", "characters") + " not in VISCII" + as +
            "\"?\"";
  if (counts.malformed)
    line += "; " + Count(counts.malformed, "malformed sequence", "malformed sequences") + as +
            "\"?\"";
  if (counts.look_alikes)
    line += "; " + Count(counts.look_alikes, "character", "characters") + as +
            (counts.look_alikes == 1 ? "an ASCII look-alike" : "ASCII look-alikes");
  if (counts.left_out)
    line += "; " + Count(counts.left_out, "invisible character", "invisible characters") +
            " left out";
  return line;
}

TextDecoder::TextDecoder(const std::string& encoding) {
  switch (KindOf(encoding)) {
    case Kind::kAuto:
      mode_ = Mode::kDetect;
      counts_.read_as = "VISCII";
      settled_ = false;
      break;
    case Kind::kViscii: mode_ = Mode::kViscii; counts_.read_as = "VISCII"; break;
    case Kind::kUtf8: mode_ = Mode::kUtf8; counts_.read_as = "UTF-8"; break;
    case Kind::kIconv: {
      iconv_t cd = iconv_open("UTF-8", encoding.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) {
        mode_ = Mode::kViscii;
        counts_.read_as = "VISCII";
      } else {
        mode_ = Mode::kIconv;
        iconv_ = cd;
        counts_.read_as = encoding;
      }
      break;
    }
  }
}

TextDecoder::~TextDecoder() {
  if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

void TextDecoder::Push(const unsigned char* in, std::size_t n, std::string& out) {
  switch (mode_) {
    case Mode::kViscii:
      out.append(reinterpret_cast<const char*>(in), n);
      return;
    case Mode::kUtf8:
      PushUtf8(in, n, out);
      return;
    case Mode::kIconv:
      PushIconv(in, n, out, false);
      return;
    case Mode::kDetect:
      break;
  }
  if (held_.empty()) {
    // Up to the first byte that reads differently, all readings agree; the
    // last byte before it waits with it, since in UTF-8 a combining mark
    // may follow it. A byte-order mark is held from the first byte (that
    // of UTF-32BE begins with NULs).
    std::size_t i = 0, mark = 0;
    if (!at_start_ || !ByteOrderMark(in, n, &mark))
      while (i < n && !kBytes.differs[in[i]]) ++i;
    if (i > 0) {
      if (detect_last_ >= 0) out += static_cast<char>(detect_last_);
      out.append(reinterpret_cast<const char*>(in), i - 1);
      detect_last_ = in[i - 1];
      at_start_ = false;
      CountHead(in, i);
    }
    if (i == n) return;
    held_from_start_ = at_start_;
    if (detect_last_ >= 0) held_ += static_cast<char>(detect_last_);
    detect_last_ = -1;
    held_.append(reinterpret_cast<const char*>(in + i), n - i);
  } else {
    held_.append(reinterpret_cast<const char*>(in), n);
  }
  // A few bytes past the window, so that a sequence it cuts is whole.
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

void TextDecoder::Decide(bool at_end, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(held_.data());
  const std::size_t n = held_.size();
  const std::size_t window = n < kWindow ? n : kWindow;
  std::size_t mark = 0;
  const char* unicode = held_from_start_ ? ByteOrderMark(s, n, &mark) : nullptr;
  bool utf8 = held_from_start_ && n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
  if (!utf8 && !unicode) {
    // Valid UTF-8 throughout the window, and none of the letters VISCII
    // keeps below 0x80; a sequence cut by the end of what is held counts
    // as valid, and so does one cut by the end of the text after others.
    utf8 = true;
    bool multibyte = false;
    for (std::size_t i = 0; i < window;) {
      if (IsC0Letter(EightBit::kViscii, s[i])) {
        utf8 = false;
        break;
      }
      char32_t c;
      const int len = DecodeUtf8(s + i, n - i, &c);
      if (len < 0 || (len == 0 && at_end && !multibyte)) {
        utf8 = false;
        break;
      }
      if (len == 0) break;
      multibyte = multibyte || len > 1;
      i += static_cast<std::size_t>(len);
    }
  }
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
    PushUtf8(h, held.size(), out);
  } else if (unicode && UseIconv(unicode, unicode[4] == '1' ? "UTF-16" : "UTF-32")) {
    PushIconv(h, held.size(), out, false);
  } else if (eight != EightBit::kViscii && UseIconv(EightBitName(eight), EightBitName(eight))) {
    PushIconv(h, held.size(), out, false);
  } else {
    mode_ = Mode::kViscii;
    out += held;
  }
}

void TextDecoder::Finish(std::string& out) {
  switch (mode_) {
    case Mode::kDetect:
      if (held_.empty()) {
        if (detect_last_ >= 0) out += static_cast<char>(detect_last_);
        detect_last_ = -1;
        mode_ = Mode::kViscii;
        if (!settled_) Settle();
        return;
      }
      Decide(true, out);
      if (mode_ == Mode::kUtf8) FinishUtf8(out);
      if (mode_ == Mode::kIconv) {
        PushIconv(nullptr, 0, out, true);
        FinishUtf8(out);
      }
      return;
    case Mode::kViscii:
      return;
    case Mode::kUtf8:
      FinishUtf8(out);
      return;
    case Mode::kIconv:
      PushIconv(nullptr, 0, out, true);
      FinishUtf8(out);
      return;
  }
}

// The output of one call: written through a pointer, with room made
// ahead; one byte per input byte is always there, longer replacements make
// their own room. It goes onto the end of a string, or straight into a
// caller's block until that is too small, when what was written moves to
// the string (spilled) and the rest follows it there.
struct TextDecoder::Sink {
  std::string* s;
  char* block = nullptr;  // the caller's block, while nothing has spilled
  char* base;
  char* o;
  char* end;
  Sink(std::string& str, std::size_t room) : s(&str) {
    const std::size_t used = s->size();
    s->resize(used + room);
    base = s->data();
    o = base + used;
    end = base + s->size();
  }
  Sink(char* into, std::size_t cap, std::string& spill) : s(&spill), block(into) {
    base = o = into;
    end = into + cap;
  }
  ~Sink() {
    if (!block) s->resize(static_cast<std::size_t>(o - base));
  }
  void Room(std::size_t k) {
    if (static_cast<std::size_t>(end - o) >= k) return;
    const std::size_t used = static_cast<std::size_t>(o - base);
    if (block) {
      s->assign(block, used);
      block = nullptr;
    }
    s->resize(s->size() + used + k);
    base = s->data();
    o = base + used;
    end = base + s->size();
  }
  std::size_t written() const { return static_cast<std::size_t>(o - base); }
};

namespace {

// The counts that one character's replacement may change.
struct Tally {
  std::uint64_t look_alikes, left_out, not_in_viscii;
};
Tally TallyOf(const TextCounts& c) { return {c.look_alikes, c.left_out, c.not_in_viscii}; }
void SetTally(TextCounts& c, const Tally& t) {
  c.look_alikes = t.look_alikes;
  c.left_out = t.left_out;
  c.not_in_viscii = t.not_in_viscii;
}

}  // namespace

void TextDecoder::Malformed(Sink& sink) {
  Flush(sink);
  sink.Room(1);
  *sink.o++ = '?';
  ++counts_.malformed;
  at_start_ = false;
}

void TextDecoder::Malformed(std::string& out) {
  Sink sink(out, 8);
  Malformed(sink);
}

void TextDecoder::Emit(char32_t c, Sink& sink) {
  const int info = InfoOf(c);
  if (info >= 0) {
    sink.Room(1);
    *sink.o++ = static_cast<char>(info);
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

// The segment held so far, composed (NFC), onto the output.
void TextDecoder::Flush(Sink& sink) {
  if (segment_len_ == 0) return;
  if (segment_len_ == 1 && InfoOf(segment_[0]) >= 0) {
    sink.Room(1);
    *sink.o++ = static_cast<char>(InfoOf(segment_[0]));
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

void TextDecoder::AddMark(char32_t c, Sink& sink) {
  if (segment_len_ == kSegment) Flush(sink);  // more marks than any text has: in pieces
  segment_[segment_len_++] = c;
}

// A block of UTF-8 in its steps: the sequence cut at the end of the last
// block completed, the byte-order mark at the start of the text, the marks
// that join the character held from the last block, then the rest of the
// block.
void TextDecoder::PushUtf8(const unsigned char* in, std::size_t n, std::string& out) {
  Sink sink(out, n + 64);
  PushUtf8(in, n, sink);
}

std::size_t TextDecoder::PushInto(const unsigned char* in, std::size_t n, unsigned char* out,
                                  std::size_t cap, std::string& spill) {
  if (mode_ != Mode::kUtf8 || cap < n + kBlockSlack) {
    Push(in, n, spill);
    return 0;
  }
  Sink sink(reinterpret_cast<char*>(out), cap, spill);
  PushUtf8(in, n, sink);
  return sink.block ? sink.written() : 0;
}

void TextDecoder::PushUtf8(const unsigned char* in, std::size_t n, Sink& sink) {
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
bool TextDecoder::CompleteCut(const unsigned char* in, std::size_t n, std::size_t& i, Sink& sink) {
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
bool TextDecoder::JoinHeld(const unsigned char* in, std::size_t n, std::size_t& i, Sink& sink) {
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

}  // namespace

#ifdef KOPRAN2_DECODER_AVX2
namespace {

// The tables of the vector way through UTF-8, built from the decoder's
// table of characters so that both ways give the same byte: the VISCII
// byte of each letter of two bytes (lead bytes C3 to C6: U+00C0 to U+01BF)
// and of three (E1 BA and E1 BB: U+1E80 to U+1EFF) by the low six bits of
// its last two bytes (those of the first in the low byte of the index, as
// a little-endian load of the two has them), 0 for a character that is no
// VISCII letter; the letter that each VISCII byte and mark of Vietnamese
// (by the low six bits of its second byte, CC xx) compose to, 0 for none;
// and for each pattern of kept bytes among eight, the shuffle that packs
// them to the front.
struct VectorTables {
  unsigned char letter[0x4000];
  unsigned char composed[256][kMarkCount + 1];  // (the last: no mark of Vietnamese)
  unsigned char mark[64];  // the mark's index by the low six bits of its second byte (CC xx)
  alignas(16) unsigned char pack[256][16];
  explicit VectorTables(const InfoTable& table) : letter(), composed() {
    for (int k = 0; k < 64; ++k) {
      for (int high = 3; high <= 6; ++high) {
        const int info = table.info[high << 6 | k];
        letter[k << 8 | high] = info > 0 ? static_cast<unsigned char>(info) : 0;
      }
      for (int high = 0x3A; high <= 0x3B; ++high) {
        const int info = table.info[0x1000 | high << 6 | k];
        letter[k << 8 | high] = info > 0 ? static_cast<unsigned char>(info) : 0;
      }
      const int m = MarkIndex(0x300 + static_cast<char32_t>(k));
      mark[k] = static_cast<unsigned char>(m < 0 ? kMarkCount : m);
    }
    for (int b = 0; b < 256; ++b)
      for (int m = 0; m < kMarkCount; ++m)
        composed[b][m] = table.compose[b][m] > 0 ? static_cast<unsigned char>(table.compose[b][m]) : 0;
    for (int m = 0; m < 256; ++m) {
      int j = 0;
      for (int b = 0; b < 8; ++b)
        if (m >> b & 1) pack[m][j++] = static_cast<unsigned char>(b);
      while (j < 16) pack[m][j++] = 0x80;
    }
  }
};
const VectorTables& Vectors() {
  static const VectorTables tables(Info());
  return tables;
}

#define KOPRAN2_DECODER_INLINE __attribute__((target("avx2,bmi,popcnt"), always_inline)) inline

KOPRAN2_DECODER_INLINE std::uint64_t Mask(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

// Eight bytes of out with the kept ones packed to the front, onto o.
KOPRAN2_DECODER_INLINE void Pack(const VectorTables& t, __m128i bytes, unsigned kept, char*& o) {
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(t.pack[kept]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, shuffle));
  o += __builtin_popcount(kept);
}

// The common characters of Vietnamese UTF-8 from in[i], 32 bytes at a
// time: plain ASCII, the two-byte letters (lead bytes C3 to C6) and the
// three-byte ones (E1 BA, E1 BB) that are VISCII letters, one byte out
// each, and the marks of Vietnamese (CC xx) after one of them, composed
// with it, up to the first byte of anything else (which the caller decodes
// the long way) or to the last 32 bytes. Writes up to 40 bytes past what it
// puts out. Returns where it stopped, always at a character's start.
__attribute__((target("avx2,bmi,popcnt"))) std::size_t VietnameseRun(const unsigned char* in,
                                                                      std::size_t i, std::size_t n,
                                                                      char*& o) {
  const VectorTables& t = Vectors();
  // The six letters of VISCII below 0x20 by their low digit (bit 0: high
  // digit 0, bit 1: high digit 1) and by their high digit.
  const __m256i letter_low = _mm256_setr_epi8(0, 0, 1, 0, 2, 1, 1, 0, 0, 2, 0, 0, 0, 0, 2, 0,
                                              0, 0, 1, 0, 2, 1, 1, 0, 0, 2, 0, 0, 0, 0, 2, 0);
  const __m256i letter_high = _mm256_setr_epi8(1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i c3 = _mm256_set1_epi8(static_cast<char>(0xC3)), three = _mm256_set1_epi8(3);
  const __m256i e1 = _mm256_set1_epi8(static_cast<char>(0xE1));
  const __m256i zero = _mm256_setzero_si256();
  char* out = o;
  while (n - i >= 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const std::uint64_t high = Mask(x);
    const __m256i letter =
        _mm256_and_si256(_mm256_shuffle_epi8(letter_low, _mm256_and_si256(x, nibble)),
                         _mm256_shuffle_epi8(letter_high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
    const std::uint64_t ascii = ~high & ~Mask(_mm256_cmpgt_epi8(letter, zero)) & 0xFFFFFFFFu;
    if (ascii == 0xFFFFFFFFu) {  // all plain ASCII
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
      out += 32;
      i += 32;
      continue;
    }
    // Continuation bytes (0x80 to 0xBF are the signed bytes below -64),
    // lead bytes of two-byte letters, of three-byte ones (E1 before BA or
    // BB), where each character starts and where continuation bytes belong.
    const std::uint64_t cont = Mask(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), x));
    const __m256i d = _mm256_sub_epi8(x, c3);
    const std::uint64_t lead2 = Mask(_mm256_cmpeq_epi8(_mm256_min_epu8(d, three), d));
    const std::uint64_t middle = Mask(_mm256_cmpeq_epi8(
        _mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xFE))), _mm256_set1_epi8(static_cast<char>(0xBA))));
    const std::uint64_t lead3 = Mask(_mm256_cmpeq_epi8(x, e1)) & middle >> 1;
    const std::uint64_t marks = Mask(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xCC))));
    const std::uint64_t starts = ascii | lead2 | lead3 | marks;
    const std::uint64_t owed = lead2 << 1 | lead3 << 1 | lead3 << 2 | marks << 1;
    // Up to the first bad byte, without a character it cuts (nor one that
    // the end of the 32 bytes cuts).
    const std::uint64_t bad = ~((starts & ~owed) | (cont & owed)) & 0xFFFFFFFFu;
    // (Without branches: whether a character is cut differs from one step
    // to the next.)
    unsigned f = static_cast<unsigned>(std::countr_zero(bad | std::uint64_t{1} << 32));
    const unsigned back1 = static_cast<unsigned>((lead2 | lead3 | marks) << 1 >> f & 1);
    const unsigned back2 = static_cast<unsigned>(lead3 << 2 >> f & 1) & ~back1;
    unsigned k = f - back1 - 2 * back2;
    // The bytes kept (one a character, its last) packed onto the output,
    // then the letters' bytes written over their last bytes there, from
    // their last two bytes, and the marks of Vietnamese composed with the
    // letter before them, in the text's order. The first character that is
    // no VISCII letter, or a mark that composes with none, ends the run
    // (what was written for the characters after it is written over).
    const std::uint64_t letters = ascii | lead2 << 1 | lead3 << 2;
    const std::uint64_t kept = letters & ((std::uint64_t{1} << k) - 1);
    const __m128i first = _mm256_castsi256_si128(x), second = _mm256_extracti128_si256(x, 1);
    char* w = out;
    Pack(t, first, static_cast<unsigned>(kept & 0xFF), w);
    Pack(t, _mm_srli_si128(first, 8), static_cast<unsigned>(kept >> 8 & 0xFF), w);
    Pack(t, second, static_cast<unsigned>(kept >> 16 & 0xFF), w);
    Pack(t, _mm_srli_si128(second, 8), static_cast<unsigned>(kept >> 24 & 0xFF), w);
    const std::uint64_t ends = (lead2 << 1 | lead3 << 2) & ((std::uint64_t{1} << k) - 1);
    auto put_letter = [&](unsigned q) {
      std::uint16_t two;
      std::memcpy(&two, in + i + q - 1, 2);
      const unsigned char v = t.letter[two & 0x3F3F];
      if (v == 0) {
        k = f = (lead2 >> (q - 1) & 1) ? q - 1 : q - 2;
        return false;
      }
      out[std::popcount(kept & ((std::uint64_t{1} << q) - 1))] = static_cast<char>(v);
      return true;
    };
    if (marks == 0) {
      for (std::uint64_t m = ends; m; m &= m - 1)
        if (!put_letter(static_cast<unsigned>(std::countr_zero(m)))) break;
    } else {
      for (std::uint64_t m = ends | (marks << 1 & ((std::uint64_t{1} << k) - 1)); m; m &= m - 1) {
        const unsigned q = static_cast<unsigned>(std::countr_zero(m));
        if (!(marks >> (q - 1) & 1)) {
          if (!put_letter(q)) break;
          continue;
        }
        const std::uint64_t before = letters & ((std::uint64_t{1} << (q - 1)) - 1);
        char* at = out + std::popcount(before) - 1;
        const unsigned char c =
            before ? t.composed[static_cast<unsigned char>(*at)][t.mark[in[i + q] & 0x3F]] : 0;
        if (c == 0) {
          k = f = q - 1;
          break;
        }
        *at = static_cast<char>(c);
      }
    }
    if (k == 0) break;
    out += std::popcount(kept & ((std::uint64_t{1} << k) - 1));
    i += k;
    if (f < 32) break;
  }
  o = out;
  return i;
}

const bool kHasAvx2 = HasAvx2();

}  // namespace
#endif

// The rest of a block. Each character is written out as soon as it is
// read; a combining mark takes the character before it back out and
// composes with it. The last character of the block is held back, since
// the next block may begin with a mark for it.
void TextDecoder::DecodeRest(const unsigned char* in, std::size_t n, std::size_t i, Sink& sink) {
  // The output pointer is kept here, not in the sink, so that writing a
  // byte does not make the compiler fetch it again; the calls that may move
  // the output get it back. Below, one byte out per byte in always has room
  // (and the eight-byte copies too): a replacement longer than its
  // character makes room for the rest of the block again.
  sink.Room(n - i + 64);
  const InfoTable& table = Info();  // fetched once for the loop
  char* base = sink.base;
  char* o = sink.o;
  char* last_o = nullptr;  // where the last character's output begins
  char32_t last = 0;
  bool last_counted = false;
  Tally before{};
  char32_t c;
  // The common characters take the short way: ASCII runs, and the letters
  // of two and three bytes that are VISCII letters, one byte out each. The
  // last of them is the character before only when nothing came after it
  // (fast_end); the long way finds it from its byte.
  char* fast_end = nullptr;
  auto take_fast_end = [&] {
    if (fast_end && o == fast_end) {
      last_o = o - 1;
      last = VisciiToUnicode[static_cast<unsigned char>(*last_o)];
      last_counted = false;
    }
    fast_end = nullptr;
  };
  while (i < n) {
    const unsigned char b = in[i];
#ifdef KOPRAN2_DECODER_AVX2
    // Long stretches of the common characters, 32 bytes at a time.
    if (kHasAvx2 && n - i >= 32 && (b < 0x80 || b - 0xC3u < 4 || b == 0xE1)) {
      const std::size_t j = VietnameseRun(in, i, n, o);
      if (j > i) {
        i = j;
        fast_end = o;
        continue;
      }
    }
#endif
    if (b < 0x80) {
      if (kPlainAscii[b]) {
        i = CopyAscii(in, i, n, o, kPlainAscii);
        fast_end = o;
        continue;
      }
    } else if (b < 0xE0) {
      if (b >= 0xC2 && i + 1 < n && (in[i + 1] & 0xC0) == 0x80) {
        const unsigned cp = (static_cast<unsigned>(b & 0x1F) << 6) | (in[i + 1] & 0x3F);
        const int info = table.info[cp];
        if (info >= 0) {
          *o++ = static_cast<char>(info);
          i += 2;
          fast_end = o;
          continue;
        }
        // A mark of Vietnamese (decomposed text) right after such a
        // character: the letter they compose to, in its place.
        if (info == kJoiner && fast_end && o == fast_end) {
          const int m = MarkIndex(cp);
          const int composed = m < 0 ? -1 : table.compose[static_cast<unsigned char>(o[-1])][m];
          if (composed >= 0) {
            o[-1] = static_cast<char>(composed);
            i += 2;
            continue;
          }
        }
      }
    } else if (b == 0xE1 && i + 2 < n && (in[i + 1] & 0xC0) == 0x80 && (in[i + 2] & 0xC0) == 0x80) {
      // U+1000 to U+1FFF, where the Vietnamese letters of Latin Extended
      // Additional are.
      const unsigned cp =
          0x1000u | (static_cast<unsigned>(in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F);
      const int info = cp < kTableLimit ? table.info[cp] : kOther;
      if (info >= 0) {
        *o++ = static_cast<char>(info);
        i += 3;
        fast_end = o;
        continue;
      }
    }
    take_fast_end();
    int len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if (b >= 0xC2 && b < 0xE0 && i + 1 < n && (in[i + 1] & 0xC0) == 0x80) {
      c = (static_cast<char32_t>(b & 0x1F) << 6) | (in[i + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE1 && b < 0xED && i + 2 < n && (in[i + 1] & 0xC0) == 0x80 &&
               (in[i + 2] & 0xC0) == 0x80) {
      c = (static_cast<char32_t>(b & 0x0F) << 12) | (static_cast<char32_t>(in[i + 1] & 0x3F) << 6) |
          (in[i + 2] & 0x3F);
      len = 3;
    } else {
      len = DecodeUtf8(in + i, n - i, &c);
      if (len == 0) {
        SaveCut(in, n, i);
        break;
      }
      if (len < 0) {
        *o++ = '?';
        ++counts_.malformed;
        i += static_cast<std::size_t>(-len);
        last_o = nullptr;
        continue;
      }
    }
    i += static_cast<std::size_t>(len);
    const int info = InfoOf(c, table);
    if (info >= 0) {
      last_o = o;
      last = c;
      last_counted = false;
      *o++ = static_cast<char>(info);
      continue;
    }
    if (info == kOther) {
      // Through composition too: a few characters become others on their own.
      const std::size_t at = static_cast<std::size_t>(o - base);
      last = c;
      last_counted = true;
      before = TallyOf(counts_);
      segment_[0] = c;
      segment_len_ = 1;
      sink.o = o;
      Flush(sink);
      sink.Room(n - i + 64);
      o = sink.o;
      base = sink.base;
      last_o = base + at;
      continue;
    }
    // A combining mark of Vietnamese on the VISCII character before it:
    // the letter they compose to, when VISCII has it.
    if (last_o && !last_counted) {
      const int m = MarkIndex(c);
      const int composed = m < 0 ? -1 : table.compose[static_cast<unsigned char>(*last_o)][m];
      if (composed >= 0) {
        *last_o = static_cast<char>(composed);
        last = VisciiToUnicode[composed];
        continue;
      }
    }
    // Any other combining mark: it and the marks after it compose with the
    // character before.
    if (last_o) {
      o = last_o;
      if (last_counted) SetTally(counts_, before);
      segment_[0] = last;
      segment_len_ = 1;
    }
    last_o = nullptr;
    sink.o = o;
    AddMark(c, sink);
    while (i < n) {
      len = DecodeUtf8(in + i, n - i, &c);
      if (len == 0) {
        SaveCut(in, n, i);
        return;
      }
      if (len < 0 || InfoOf(c) != kJoiner) break;
      AddMark(c, sink);
      i += static_cast<std::size_t>(len);
    }
    if (i < n) Flush(sink);  // else it waits for marks in the next block
    sink.Room(n - i + 64);
    o = sink.o;
    base = sink.base;
  }
  take_fast_end();
  if (segment_len_ == 0 && last_o) {
    o = last_o;
    if (last_counted) SetTally(counts_, before);
    segment_[0] = last;
    segment_len_ = 1;
  }
  sink.o = o;
}

void TextDecoder::FinishUtf8(std::string& out) {
  Sink sink(out, 64);
  if (cut_len_ > 0) {
    cut_len_ = 0;
    Malformed(sink);
  }
  Flush(sink);
}

void TextDecoder::PushIconv(const unsigned char* in, std::size_t n, std::string& out,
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
    PushUtf8(buffer, static_cast<std::size_t>(op - reinterpret_cast<char*>(buffer)), out);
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
    PushUtf8(buffer, static_cast<std::size_t>(op - reinterpret_cast<char*>(buffer)), out);
  }
}

TextReader::Head TextReader::Start(std::FILE* file, const std::string& encoding) {
  file_ = file;
  decoder_ = std::make_unique<TextDecoder>(encoding);
  if (block_.empty()) block_.resize(kBlock);
  decoded_.clear();
  at_ = 0;
  ended_ = false;
  asked_ = false;
  // The head is read now, and what it decodes to waits for the first Read.
  while (!decoder_->Settled()) {
    const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
    if (got == 0) {
      decoder_->Finish(decoded_);
      ended_ = true;
      break;
    }
    decoder_->Push(block_.data(), got, decoded_);
  }
  not_text_ = decoder_->NotText();
  if (!not_text_) return Head::kText;
  End();
  return Head::kNotText;
}

void TextReader::End() {
  file_ = nullptr;
  carry_text_.clear();
  carry_utf8_.clear();
  parts_ = Parts::kDecoded;
  decoded_.clear();
  at_ = 0;
  ended_ = true;
}

void TextReader::Forget() {
  End();
  decoder_.reset();
}

std::size_t TextReader::Read(unsigned char* out, std::size_t cap) {
  if (!decoder_ || !file_ || cap == 0) return 0;
  asked_ = true;
  while (at_ == decoded_.size()) {
    if (ended_) return 0;
    decoded_.clear();
    at_ = 0;
    if (decoder_->PassingThrough()) {
      const std::size_t got = std::fread(out, 1, cap, file_);
      if (got > 0) return got;
      ended_ = true;
      return 0;
    }
    // UTF-8 is decoded straight into the caller's block when it has room
    // for what a block may come to.
    const bool into = decoder_->DecodesInto() && cap > TextDecoder::kBlockSlack;
    const std::size_t want = into ? std::min(block_.size(), cap - TextDecoder::kBlockSlack) : block_.size();
    const std::size_t got = std::fread(block_.data(), 1, want, file_);
    if (got == 0) {
      decoder_->Finish(decoded_);
      ended_ = true;
    } else if (into) {
      const std::size_t n = decoder_->PushInto(block_.data(), got, out, cap, decoded_);
      if (n > 0) return n;
    } else {
      decoder_->Push(block_.data(), got, decoded_);
    }
  }
  const std::size_t n = decoded_.size() - at_ < cap ? decoded_.size() - at_ : cap;
  std::memcpy(out, decoded_.data() + at_, n);
  at_ += n;
  return n;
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

void AddCounts(TextCounts& to, const TextCounts& more) {
  to.look_alikes += more.look_alikes;
  to.left_out += more.left_out;
  to.not_in_viscii += more.not_in_viscii;
  to.malformed += more.malformed;
}

void TextDecoder::AddCounts(const TextCounts& more) { kopran::AddCounts(counts_, more); }

void TextDecoder::FlushAtCut(std::string& out) {
  if (mode_ == Mode::kUtf8) FinishUtf8(out);
}

void TextDecoder::DecodePart(const unsigned char* in, std::size_t n, std::string& out,
                             TextCounts& counts) {
  TextDecoder part("utf-8");
  part.at_start_ = false;  // a byte-order mark here is no mark of the text's start
  part.Push(in, n, out);
  part.Finish(out);
  counts = part.counts_;
}

// The last place to cut in raw that lies after its first `from` bytes
// (which were looked at before); 0 when there is none.
static std::size_t SafeUtf8CutAfter(const std::string& raw, std::size_t from) {
  const std::size_t start = from > 0 ? from - 1 : 0;  // a line feed there may now have a byte after it
  const std::size_t cut =
      SafeUtf8Cut(reinterpret_cast<const unsigned char*>(raw.data()) + start, raw.size() - start);
  return cut > 0 ? start + cut : 0;
}

// Parts are read a block at a time; a UTF-8 text in which no place to cut
// turns up within this many bytes is decoded here from there on.
constexpr std::size_t kPartSearch = 1 << 20;

std::size_t TextReader::ReadMore(std::string& into, std::size_t size) {
  const std::size_t before = into.size();
  while (!ended_ && into.size() < size) {
    const std::size_t used = into.size();
    into.resize(size);
    const std::size_t got = std::fread(into.data() + used, 1, size - used, file_);
    into.resize(used + got);
    // A short read is the end of the file, or a read error (which ends the
    // text as in Read; the job tells them apart by ferror).
    if (got < size - used) ended_ = true;
  }
  return into.size() - before;
}

void TextReader::BeginParts(const unsigned char* unused, std::size_t n, bool line_start) {
  carry_text_.assign(reinterpret_cast<const char*>(unused), n);
  carry_utf8_.clear();
  line_start_ = line_start;
  parts_ = Parts::kDecoded;
  if (decoder_ && file_) asked_ = true;
  Split();
}

// Once the encoding is known, parts are read as they are: VISCII whole,
// UTF-8 from the first place where decoding may start afresh, up to which
// the decoder here takes it. Until then (or with no such place within
// kPartSearch bytes) the text is decoded here.
void TextReader::Split() {
  carry_text_.append(decoded_, at_, std::string::npos);
  decoded_.clear();
  at_ = 0;
  if (!decoder_ || !file_ || ended_) return;
  if (decoder_->PassingThrough()) {
    parts_ = Parts::kViscii;
    return;
  }
  if (!decoder_->DecodesInto()) return;  // still detecting, or through iconv
  std::string raw;
  while (raw.size() < kPartSearch && !ended_) {
    const std::size_t from = raw.size();
    ReadMore(raw, raw.size() + kBlock);
    const std::size_t cut = SafeUtf8CutAfter(raw, from);
    if (cut == 0) continue;
    decoder_->Push(reinterpret_cast<const unsigned char*>(raw.data()), cut, carry_text_);
    decoder_->FlushAtCut(carry_text_);
    carry_utf8_.assign(raw, cut, std::string::npos);
    parts_ = Parts::kUtf8;
    return;
  }
  decoder_->Push(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), carry_text_);
  if (ended_) decoder_->Finish(carry_text_);
}

void TextReader::CutAtLineFeed(TextPart& part) {
  part.line_end = true;
  if (!Ended()) {
    const void* lf = memrchr(part.text.data(), '\n', part.text.size());
    if (lf) {
      const std::size_t after = static_cast<std::size_t>(static_cast<const char*>(lf) - part.text.data()) + 1;
      carry_text_.assign(part.text, after, std::string::npos);
      part.text.resize(after);
    } else {
      part.line_end = false;  // a line longer than a part
    }
  }
  line_start_ = part.line_end;
}

bool TextReader::ReadPart(TextPart& part, std::size_t size) {
  // A text whose encoding was told late (after its head) is read as it is
  // from then on.
  if (parts_ == Parts::kDecoded && decoder_ && (decoder_->PassingThrough() || decoder_->DecodesInto()))
    Split();
  part.text.clear();
  part.utf8.clear();
  part.line_start = line_start_;
  part.line_end = true;
  part.text.swap(carry_text_);
  if (parts_ == Parts::kUtf8) {
    part.utf8.swap(carry_utf8_);
    std::string& raw = part.utf8;
    std::size_t want = size, from = 0;
    for (;;) {
      ReadMore(raw, want);
      if (ended_) break;  // the part runs to the end of the text
      const std::size_t cut = SafeUtf8CutAfter(raw, from);
      from = raw.size();
      if (cut > 0) {
        carry_utf8_.assign(raw, cut, std::string::npos);
        raw.resize(cut);
        break;
      }
      if (raw.size() >= kPartSearch) {
        // No place to cut: from here the text is decoded here, as by Read.
        parts_ = Parts::kDecoded;
        decoder_->Push(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), part.text);
        raw.clear();
        CutAtLineFeed(part);
        return true;
      }
      want = raw.size() + size;
    }
    line_start_ = true;
    return !part.text.empty() || !raw.empty();
  }
  if (parts_ == Parts::kViscii) {
    ReadMore(part.text, size);
  } else {
    while (part.text.size() < size) {
      const std::size_t used = part.text.size();
      part.text.resize(used + kBlock);
      const std::size_t got = Read(reinterpret_cast<unsigned char*>(part.text.data() + used), kBlock);
      part.text.resize(used + got);
      if (got == 0) break;
    }
  }
  if (part.text.empty()) return false;
  CutAtLineFeed(part);
  return true;
}

void TextReader::AddCounts(const TextCounts& part) {
  if (decoder_) decoder_->AddCounts(part);
}

bool HeadIsNotText(const unsigned char* head, std::size_t n, const std::string& encoding) {
  TextDecoder decoder(encoding);
  std::string out;
  decoder.Push(head, n, out);
  if (!decoder.Settled()) decoder.Finish(out);
  return decoder.NotText();
}

TextCounts TextReader::counts() const {
  return decoder_ && asked_ ? decoder_->counts() : TextCounts{};
}

}  // namespace kopran
