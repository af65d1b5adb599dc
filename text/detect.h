// Telling how a text file is written from its first bytes: UTF-8, UTF-16 or
// UTF-32 with a byte-order mark, or one of the 8-bit Vietnamese encodings
// (VISCII, TCVN5712-1 and CP1258) or CP1252, and whether it is text at all.
//
// The 8-bit encodings share ASCII and differ in everything else, so each of
// them reads the same bytes as other letters. The Vietnamese readings are
// scored as Vietnamese: a word with a letter outside ASCII counts for the
// reading when it is a syllable that Vietnamese spelling allows (an onset
// that goes with the vowel after it, a vowel nucleus with its marks on the
// letters that take them and at most one tone mark, where Vietnamese puts
// it, a coda that goes with the nucleus and the tone, the letters in one
// case or a capital first), the more when it is one of the common
// syllables, and against it when not; signs and bytes that the encoding
// does not define count against it too. The CP1252 reading is scored as
// Western European text: a word with a letter outside ASCII counts for it
// when its letters are those of French, German, Spanish, Portuguese,
// Italian, Dutch and the Nordic languages, put as those languages put them
// (in one case or a capital first, no two accented vowels together). The
// reading that is clearly best wins; when none is, the text is VISCII.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kopran {

// The 8-bit encodings that detection tells apart: the three Vietnamese ones
// and CP1252, in which Western European texts come.
enum class EightBit { kViscii, kTcvn, kCp1258, kCp1252 };
constexpr int kEightBitCount = 4;

// The iconv name (and the name in the report line) of an 8-bit encoding.
const char* EightBitName(EightBit e);

// How Vietnamese (or, read as CP1252, how Western) one reading of a text
// looks: words with a letter outside ASCII that are syllables Vietnamese
// allows (Western words), those of them that are common syllables (Western
// words of three letters or more), CP1252's quotes and dashes of typeset
// text (between 0x80 and 0x9F, where the Vietnamese encodings but CP1258
// have letters), and faults (such words that are not, signs outside ASCII,
// bytes the encoding leaves undefined).
struct Score {
  std::uint32_t syllables = 0;
  std::uint32_t common = 0;
  std::uint32_t typeset = 0;
  std::uint32_t faults = 0;
  long net() const { return static_cast<long>(syllables) - static_cast<long>(faults); }
  // The weight of the reading, by which readings are compared: a common
  // syllable weighs three, another syllable one; a Western word of three
  // letters or more three, a shorter one one, a quote or dash two; a fault
  // three against.
  long points() const {
    return static_cast<long>(syllables) + 2L * static_cast<long>(common) +
           2L * static_cast<long>(typeset) - 3L * static_cast<long>(faults);
  }
};

// The score of s[0..n) read in e.
Score ScoreReading(EightBit e, const unsigned char* s, std::size_t n);

// Which 8-bit encoding s[0..n) is written in: the reading that is clearly
// better than every other, else VISCII.
EightBit ChooseEightBit(const unsigned char* s, std::size_t n);

// True when byte b, in a text of the given encoding, is a letter that sits
// among the C0 control codes: VISCII's six capitals (Ẳ Ẵ Ẫ Ỷ Ỹ Ỵ) and
// TCVN5712-1's eleven (Ú Ủ Ũ Ụ Ừ Ử Ữ Ứ Ự Ỳ Ý and so on).
constexpr bool IsC0Letter(EightBit e, unsigned char b) {
  switch (e) {
    case EightBit::kViscii:
      return b == 0x02 || b == 0x05 || b == 0x06 || b == 0x14 || b == 0x19 || b == 0x1E;
    case EightBit::kTcvn:
      return b == 0x01 || b == 0x02 || (b >= 0x04 && b <= 0x06) || (b >= 0x11 && b <= 0x17);
    case EightBit::kCp1258:
    case EightBit::kCp1252:
      return false;
  }
  return false;
}

// The C0 control codes that text holds: TAB, LF, FF, CR, SUB and ESC.
constexpr bool IsTextControl(unsigned char b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x1A || b == 0x1B;
}

// The rule that tells text from other files: of the first bytes of a file
// (up to 64 KB), no more than one in a hundred is a C0 control code other
// than those text holds and the letters of its encoding.
constexpr bool TooManyControls(std::size_t controls, std::size_t bytes) {
  return controls * 100 > bytes;
}

// True when the first bytes of a file, head[0..n), are not text by that
// rule when it is read in e.
bool NotTextIn(EightBit e, const unsigned char* head, std::size_t n);

// The Unicode encoding that a byte-order mark at the start of s[0..n) names
// ("UTF-32LE" before "UTF-16LE", whose mark begins the same), or nullptr.
// *len is set to the mark's length.
const char* ByteOrderMark(const unsigned char* s, std::size_t n, std::size_t* len);

}  // namespace kopran
