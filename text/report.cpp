/*
 * Puts what decoding a text came to into one line for the user, and keeps the tallies behind that
 * line. QuestionMarks remembers which distinct characters became question marks: the first few by
 * name and in order, the rest as bits in a map. Texts decoded in parts are joined by AddCounts,
 * which has to be called in text order for the named characters to be the earliest ones.
 * DecodingReport then reads the joined counts and changes nothing.
 */
#include "text/report.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <iterator>

#include "text/escape.h"
#include "text/viscii.h"

namespace kopran {

namespace {

std::string Count(std::uint64_t n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// One past the last code point. At a bit each, the map in QuestionMarks takes 0x110000 / 64 =
// 17408 words, or 136 KiB.
constexpr char32_t kCodePoints = 0x110000;

// A character as the report names it: itself (its controls escaped) and
// its code point, "\x02 (U+0002)".
std::string Named(char32_t c) {
  std::string utf8;
  AppendUtf8(utf8, c);
  // Room for the longest case: four characters before the digits, up to eight hex digits, the
  // bracket and the terminator make 14.
  char code[16];
  std::snprintf(code, sizeof code, " (U+%04X)", static_cast<unsigned>(c));
  return EscapeControls(utf8) + code;
}

// Both ends belong to the range. The table below must stay sorted and free of overlaps, since
// ShapingScriptOf searches it by halves; a script may have several rows.
struct ScriptRange {
  char32_t first, last;
  ShapingScript script;
};
// By code point. (The presentation forms of Hebrew and Arabic are shaped
// already: a face that has them draws them.)
constexpr ScriptRange kShapingRanges[] = {
    {0x0590, 0x05FF, ShapingScript::kHebrew},     {0x0600, 0x06FF, ShapingScript::kArabic},
    {0x0700, 0x074F, ShapingScript::kSyriac},     {0x0750, 0x077F, ShapingScript::kArabic},
    {0x0780, 0x07BF, ShapingScript::kThaana},     {0x07C0, 0x07FF, ShapingScript::kNko},
    {0x0860, 0x086F, ShapingScript::kSyriac},     {0x0870, 0x08FF, ShapingScript::kArabic},
    {0x0900, 0x097F, ShapingScript::kDevanagari}, {0x0980, 0x09FF, ShapingScript::kBengali},
    {0x0A00, 0x0A7F, ShapingScript::kGurmukhi},   {0x0A80, 0x0AFF, ShapingScript::kGujarati},
    {0x0B00, 0x0B7F, ShapingScript::kOriya},      {0x0B80, 0x0BFF, ShapingScript::kTamil},
    {0x0C00, 0x0C7F, ShapingScript::kTelugu},     {0x0C80, 0x0CFF, ShapingScript::kKannada},
    {0x0D00, 0x0D7F, ShapingScript::kMalayalam},  {0x0D80, 0x0DFF, ShapingScript::kSinhala},
    {0x0E00, 0x0E7F, ShapingScript::kThai},       {0x0E80, 0x0EFF, ShapingScript::kLao},
    {0x0F00, 0x0FFF, ShapingScript::kTibetan},    {0x1000, 0x109F, ShapingScript::kMyanmar},
    {0x1780, 0x17FF, ShapingScript::kKhmer},      {0x1800, 0x18AF, ShapingScript::kMongolian},
    {0x19E0, 0x19FF, ShapingScript::kKhmer},      {0x1CD0, 0x1CFF, ShapingScript::kDevanagari},
    {0xA8E0, 0xA8FF, ShapingScript::kDevanagari}, {0xA9E0, 0xA9FF, ShapingScript::kMyanmar},
    {0xAA60, 0xAA7F, ShapingScript::kMyanmar},
    {0x10EC0, 0x10EFF, ShapingScript::kArabic},   {0x111E0, 0x111FF, ShapingScript::kSinhala},
    {0x11660, 0x1167F, ShapingScript::kMongolian}, {0x116D0, 0x116FF, ShapingScript::kMyanmar},
    {0x11B00, 0x11B5F, ShapingScript::kDevanagari}, {0x11FC0, 0x11FFF, ShapingScript::kTamil},
    {0x1EE00, 0x1EEFF, ShapingScript::kArabic},
};

// Indexed by the value of ShapingScript, so the names must stand in the order of the enum.
constexpr const char* kScriptNames[] = {
    "Hebrew", "Arabic",  "Syriac",    "Thaana",  "N'Ko",    "Devanagari", "Bengali",
    "Gurmukhi", "Gujarati", "Oriya",  "Tamil",   "Telugu",  "Kannada",    "Malayalam",
    "Sinhala", "Thai",   "Lao",       "Tibetan", "Myanmar", "Khmer",      "Mongolian",
};
// Catches a script added without its name, but not two names in the wrong order.
static_assert(std::size(kScriptNames) == static_cast<std::size_t>(ShapingScript::kCount));

// "; 3 characters printed as "?": A (U+0041), ... and 2 more"
std::string QuestionPart(const TextCounts& counts, const std::string& as) {
  std::string part = "; " + Count(counts.not_in_viscii, "character", "characters") + as + "\"?\"";
  const std::vector<char32_t>& named = counts.questions.named();
  for (std::size_t i = 0; i < named.size(); ++i) part += (i == 0 ? ": " : ", ") + Named(named[i]);
  // Counts distinct characters, not how often they occurred.
  if (const std::size_t others = counts.questions.Others()) part += " and " + std::to_string(others) + " more";
  return part;
}

// "; 3 characters of scripts that need shaping (Arabic, Thai) printed as "?""
std::string ShapedPart(const TextCounts& counts, const std::string& as) {
  std::string scripts;
  // Bit s stands for the script of value s: 0x8002 has bits 1 and 15 and gives "Arabic, Thai".
  for (int s = 0; s < static_cast<int>(ShapingScript::kCount); ++s)
    if (counts.shaped_scripts >> s & 1) scripts += (scripts.empty() ? "" : ", ") + std::string(kScriptNames[s]);
  return "; " + Count(counts.shaped, "character of a script that needs", "characters of scripts that need") +
         " shaping (" + scripts + ")" + as + "\"?\"";
}

}  // namespace

// Finds the first range that does not end before c, which holds c only if it also begins at or
// before it. U+1100 passes the range ending at 0x109F and lands on the one from 0x1780, which
// begins too late, so the answer is kCount, meaning none.
ShapingScript ShapingScriptOf(char32_t c) {
  if (c < 0x0590) return ShapingScript::kCount;
  const ScriptRange* end = std::end(kShapingRanges);
  const ScriptRange* r = std::lower_bound(std::begin(kShapingRanges), end, c,
                                          [](const ScriptRange& range, char32_t k) { return range.last < k; });
  return r != end && r->first <= c ? r->script : ShapingScript::kCount;
}

const char* ShapingScriptName(ShapingScript script) {
  return script < ShapingScript::kCount ? kScriptNames[static_cast<int>(script)] : "";
}

// Once others_ is filled, c must be below kCodePoints, or the index runs past the map; Add checks
// that first.
bool QuestionMarks::Has(char32_t c) const {
  if (std::find(named_.begin(), named_.end(), c) != named_.end()) return true;
  // The upper bits choose the word and the low six the bit: U+1EA0 is word 122, bit 32.
  return !others_.empty() && (others_[c >> 6] >> (c & 63) & 1);
}

// True only when c is new. A character is held in named_ or in others_, not in both, so that the
// report does not count it twice.
bool QuestionMarks::Add(char32_t c) {
  if (c >= kCodePoints || Has(c)) return false;
  if (named_.size() < kNamed) {
    named_.push_back(c);
    return true;
  }
  // The map is allocated only when the named places have run out, so a text with few such
  // characters does without it.
  if (others_.empty()) others_.resize(kCodePoints / 64);
  others_[c >> 6] |= std::uint64_t{1} << (c & 63);
  return true;
}

// A place freed in named_ goes to the next new character; those in others_ do not move up.
void QuestionMarks::Remove(char32_t c) {
  const auto at = std::find(named_.begin(), named_.end(), c);
  if (at != named_.end()) named_.erase(at);
  else if (!others_.empty() && c < kCodePoints) others_[c >> 6] &= ~(std::uint64_t{1} << (c & 63));
}

std::size_t QuestionMarks::Others() const {
  std::size_t n = 0;
  for (std::uint64_t w : others_) n += static_cast<std::size_t>(std::popcount(w));
  return n;
}

void QuestionMarks::Merge(const QuestionMarks& later) {
  // The later part's named ones first (they came before its others), then
  // its others.
  for (char32_t c : later.named_) Add(c);
  // Leaves before the map is allocated for nothing.
  if (later.others_.empty()) return;
  if (others_.empty()) others_.resize(kCodePoints / 64);
  for (std::size_t i = 0; i < others_.size(); ++i) others_[i] |= later.others_[i];
  // A character named here may be among the later part's others. Without this it would be listed
  // by name and counted again under "more".
  for (char32_t c : named_) others_[c >> 6] &= ~(std::uint64_t{1} << (c & 63));
}

std::string DecodingReport(const TextCounts& counts, const char* verb) {
  if (counts.read_as.empty()) return "";
  // Matters only for VISCII: a text in another encoding is reported even when all these counts are
  // zero.
  const bool replaced = counts.look_alikes || counts.left_out || counts.not_in_viscii ||
                        counts.malformed || counts.other_faces || counts.shaped;
  if (counts.read_as == "VISCII" && !replaced && !counts.told_viscii) return "";
  const std::string as = std::string(" ") + verb + " as ";
  std::string line = "read as " + counts.read_as;
  if (counts.other_faces)
    line += "; " + Count(counts.other_faces, "character from another face", "characters from other faces");
  if (counts.not_in_viscii) {
    // Without this flag the characters are only counted, not listed.
    if (counts.beyond_viscii)
      line += QuestionPart(counts, as);
    else
      line += "; " + Count(counts.not_in_viscii, "character", "characters") + " not in VISCII" + as + "\"?\"";
  }
  if (counts.shaped) line += ShapedPart(counts, as);
  if (counts.malformed)
    line += "; " + Count(counts.malformed, "malformed sequence", "malformed sequences") + as +
            "\"?\"";
  if (counts.look_alikes)
    line += "; " + Count(counts.look_alikes, "character", "characters") + as +
            (counts.look_alikes == 1 ? "an ASCII look-alike" : "ASCII look-alikes");
  if (counts.left_out)
    line += "; " + Count(counts.left_out, "invisible character", "invisible characters") +
            " left out";
  if (counts.unavailable) line += std::string("; ") + counts.unavailable;
  return line;
}

// Adds up the numbers and joins the flags; read_as stays as it is in to.
void AddCounts(TextCounts& to, const TextCounts& more) {
  to.look_alikes += more.look_alikes;
  to.left_out += more.left_out;
  to.not_in_viscii += more.not_in_viscii;
  to.malformed += more.malformed;
  to.beyond_viscii = to.beyond_viscii || more.beyond_viscii;
  to.own_face += more.own_face;
  to.other_faces += more.other_faces;
  to.shaped += more.shaped;
  to.shaped_scripts |= more.shaped_scripts;
  to.questions.Merge(more.questions);
  to.told_viscii = to.told_viscii || more.told_viscii;
  // The first reason met is kept, as the report has room for one.
  if (!to.unavailable) to.unavailable = more.unavailable;
}

}  // namespace kopran
