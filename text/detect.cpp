#include "text/detect.h"

#include <algorithm>

#include "text/detect_reading.h"

namespace kopran {

const char* EightBitName(EightBit e) {
  switch (e) {
    case EightBit::kViscii: return "VISCII";
    case EightBit::kTcvn: return "TCVN5712-1";
    case EightBit::kCp1258: return "CP1258";
    case EightBit::kCp1252: return "CP1252";
  }
  return "VISCII";
}

Score ScoreReading(EightBit e, const unsigned char* s, std::size_t n) {
  if (e == EightBit::kCp1252) return ScoreWestern(s, n);
  const Glyph* table = GlyphTable(e);
  Score score;
  Glyph word[kLongestWord];
  std::size_t len = 0;
  bool beyond_ascii = false, broken = false;
  auto end_word = [&] {
    if (beyond_ascii) {
      const SyllableKind kind = broken ? SyllableKind::kNone : ReadSyllable(word, len);
      score.syllables += kind != SyllableKind::kNone;
      score.common += kind == SyllableKind::kCommon;
      score.faults += kind == SyllableKind::kNone;
    }
    len = 0;
    beyond_ascii = broken = false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Glyph& g = table[s[i]];
    switch (g.kind) {
      case kLetter:
        if (!g.ascii) beyond_ascii = true;
        if (len == kLongestWord) broken = true;
        else word[len++] = g;
        break;
      case kMark:
        // A combining mark goes on the letter before it, which must take it.
        beyond_ascii = true;
        if (len == 0) {
          broken = true;
        } else if (g.tone != kLevel) {
          if (word[len - 1].tone != kLevel) broken = true;
          word[len - 1].tone = g.tone;
        } else {
          if (word[len - 1].mod != kNone) broken = true;
          word[len - 1].mod = g.mod;
        }
        break;
      case kForeign:
        beyond_ascii = broken = true;
        break;
      case kSeparator:
        end_word();
        break;
      case kSign:
      case kUndefined:
        end_word();
        ++score.faults;
        break;
    }
  }
  end_word();
  return score;
}

namespace {

long Points(const Score (&scores)[kEightBitCount], int e) { return scores[e].points(); }

// The reading that is clearly best by these scores, or -1: VISCII when it
// has the most points; else the reading with the most (the first of them in
// EightBit's order, the Vietnamese before CP1252), when it beats VISCII
// by four points (a common syllable and a rare one, two Western words) and
// a sixth of its own, it has two points or more of its own (not only
// VISCII's faults), and most of its words are syllables (Western words).
// *lead is the best reading's lead over the next.
int ClearlyBest(const Score (&scores)[kEightBitCount], long* lead) {
  int best = 0;
  for (int e = 1; e < kEightBitCount; ++e)
    if (Points(scores, e) > Points(scores, best)) best = e;
  long second = -(1L << 40);
  for (int e = 0; e < kEightBitCount; ++e)
    if (e != best && Points(scores, e) > second) second = Points(scores, e);
  const long points = Points(scores, best);
  *lead = points - second;
  if (best == 0) return 0;
  const Score& b = scores[best];
  const long margin = std::max<long>(4, points / 6);
  if (points - Points(scores, 0) >= margin && points >= 2 &&
      b.syllables >= 4 * static_cast<std::uint64_t>(b.faults))
    return best;
  return -1;
}

}  // namespace

EightBit ChooseEightBit(const unsigned char* s, std::size_t n) {
  // In pieces of about 8 KB, each ended at a blank so that no word is cut.
  // Once one reading is clearly best and leads by this many points, the
  // rest of the window could overturn the choice only in a file that
  // changes its encoding part way, so it is not read.
  constexpr std::size_t kPiece = 8192;
  constexpr long kSettled = 600;
  Score scores[kEightBitCount];
  long lead = 0;
  for (std::size_t at = 0; at < n;) {
    std::size_t end = std::min(n, at + kPiece);
    while (end < n && s[end] != ' ' && s[end] != '\n' && end < at + kPiece + 64) ++end;
    for (int e = 0; e < kEightBitCount; ++e) {
      const Score piece = ScoreReading(static_cast<EightBit>(e), s + at, end - at);
      scores[e].syllables += piece.syllables;
      scores[e].common += piece.common;
      scores[e].typeset += piece.typeset;
      scores[e].faults += piece.faults;
    }
    at = end;
    const int best = ClearlyBest(scores, &lead);
    if (best >= 0 && lead >= kSettled && at < n) return static_cast<EightBit>(best);
  }
  const int best = ClearlyBest(scores, &lead);
  return best >= 0 ? static_cast<EightBit>(best) : EightBit::kViscii;
}

bool NotTextIn(EightBit e, const unsigned char* head, std::size_t n) {
  std::size_t controls = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = head[i];
    if (b < 0x20 && !IsTextControl(b) && !IsC0Letter(EightBit::kViscii, b) && !IsC0Letter(e, b))
      ++controls;
  }
  return TooManyControls(controls, n);
}

const char* ByteOrderMark(const unsigned char* s, std::size_t n, std::size_t* len) {
  if (n >= 4 && s[0] == 0xFF && s[1] == 0xFE && s[2] == 0 && s[3] == 0) {
    *len = 4;
    return "UTF-32LE";
  }
  if (n >= 4 && s[0] == 0 && s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF) {
    *len = 4;
    return "UTF-32BE";
  }
  if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
    *len = 2;
    return "UTF-16LE";
  }
  if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
    *len = 2;
    return "UTF-16BE";
  }
  *len = 0;
  return nullptr;
}

}  // namespace kopran
