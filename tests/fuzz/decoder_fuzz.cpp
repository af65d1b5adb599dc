// The text decoder over arbitrary bytes: cutting the input into blocks
// anywhere (in the middle of a sequence, after a lone byte-order mark)
// changes nothing; nor does decoding UTF-8 in parts on their own, cut at
// places where decoding may start afresh; automatic detection gives
// exactly one of the readings; the output stays within a few bytes per
// input byte; and any VISCII text, written as decomposed UTF-8, decodes
// back to itself. Decoded with a coverage: every US in the output begins a
// whole form of a character that the coverage has (or of US itself), and
// the output is that of a coverage that has nothing once each form is
// replaced by what such a decoder writes for its character; cutting it
// into blocks or parts changes nothing there either.
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "text/decoder.h"
#include "text/extended.h"
#include "text/lookalike.h"
#include "text/viscii.h"

using namespace kopran;

namespace {

struct Result {
  std::string text;
  TextCounts counts;
};

// A coverage that has about half of the characters, from the face of the
// job's font or from another, by a hash of the code point; or none.
class HashCoverage : public CharCoverage {
 public:
  explicit HashCoverage(bool any) : any_(any) {}
  Coverage Covers(char32_t c) const override {
    if (!any_) return Coverage::kNone;
    const std::uint32_t h = static_cast<std::uint32_t>(c) * 2654435761u;
    return h >> 31 ? Coverage::kNone : (h >> 30 & 1) ? Coverage::kOwnFace : Coverage::kOtherFace;
  }

 private:
  bool any_;
};
const HashCoverage kHalf(true), kNothing(false);

// data through a decoder, in pieces whose lengths come from seed.
Result Decode(const char* encoding, const std::uint8_t* data, std::size_t size, unsigned seed,
              const CharCoverage* coverage = nullptr) {
  TextDecoder decoder(encoding, TextDecoder::Begin::kText, coverage);
  Result r;
  TextSink sink(r.text);
  std::size_t at = 0;
  while (at < size) {
    std::size_t piece = size - at;
    if (seed != 0) {
      seed = seed * 1103515245u + 12345u;
      piece = 1 + (seed >> 16) % 9;
      if (piece > size - at) piece = size - at;
    }
    decoder.Decode(data + at, piece, sink);
    at += piece;
  }
  decoder.Finish(sink);
  r.counts = decoder.counts();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const unsigned seed = size > 0 ? 1u + data[0] : 1u;
  for (const char* encoding : {"utf-8", "auto", "CP1258", "UTF-16"}) {
    const Result whole = Decode(encoding, data, size, 0);
    const Result cut = Decode(encoding, data, size, seed);
    FUZZ_CHECK(whole.text == cut.text);
    FUZZ_CHECK(whole.counts.read_as == cut.counts.read_as);
    FUZZ_CHECK(whole.counts.not_in_viscii == cut.counts.not_in_viscii);
    FUZZ_CHECK(whole.counts.malformed == cut.counts.malformed);
    FUZZ_CHECK(whole.counts.look_alikes == cut.counts.look_alikes);
    FUZZ_CHECK(whole.text.size() <= 4 * size + 4);

    // With a coverage: the forms, whatever the blocks.
    const Result half = Decode(encoding, data, size, 0, &kHalf);
    const Result half_cut = Decode(encoding, data, size, seed, &kHalf);
    FUZZ_CHECK(half.text == half_cut.text);
    FUZZ_CHECK(half.counts.other_faces == half_cut.counts.other_faces);
    FUZZ_CHECK(half.counts.questions.named() == half_cut.counts.questions.named());
    FUZZ_CHECK(half.counts.questions.Others() == half_cut.counts.questions.Others());
    FUZZ_CHECK(half.text.size() <= 4 * size + 4);
    // Each US begins a form of a character beyond VISCII that the
    // coverage has, or of US; replaced by what a decoder whose coverage has
    // nothing writes for it, the output is that decoder's.
    const Result nothing = Decode(encoding, data, size, seed, &kNothing);
    std::string replaced;
    const auto* out = reinterpret_cast<const unsigned char*>(half.text.data());
    for (std::size_t i = 0; i < half.text.size(); ++i) {
      if (out[i] != kExtended) {
        replaced += static_cast<char>(out[i]);
        continue;
      }
      FUZZ_CHECK(i + kExtendedSize <= half.text.size());
      FUZZ_CHECK(out[i + 1] >= 0x80 && out[i + 2] >= 0x80 && out[i + 3] >= 0x80);
      const char32_t c = ExtendedAt(out + i);
      FUZZ_CHECK(c <= 0x10FFFF);
      FUZZ_CHECK(c == kExtended || (kHalf.Covers(c) != Coverage::kNone && UnicodeToViscii(c) < 0));
      if (c == kExtended) {
        replaced.append(reinterpret_cast<const char*>(out + i), kExtendedSize);
      } else {
        const char* look_alike = LookAlike(c);
        replaced += look_alike ? look_alike : "?";
      }
      i += kExtendedSize - 1;
    }
    FUZZ_CHECK(replaced == nothing.text);
    FUZZ_CHECK(half.counts.own_face + half.counts.other_faces + half.counts.look_alikes +
                   half.counts.not_in_viscii ==
               nothing.counts.look_alikes + nothing.counts.not_in_viscii);
    FUZZ_CHECK(half.counts.shaped == nothing.counts.shaped);
    FUZZ_CHECK(half.counts.left_out == nothing.counts.left_out);
    FUZZ_CHECK(half.counts.malformed == nothing.counts.malformed);
  }

  // UTF-8 in parts: the head through the text's decoder up to a place to
  // cut (then what it holds written out), every further part on its own;
  // without a coverage and with one.
  for (const CharCoverage* coverage : {static_cast<const CharCoverage*>(nullptr),
                                       static_cast<const CharCoverage*>(&kHalf)}) {
    const Result whole = Decode("utf-8", data, size, 0, coverage);
    Result parts;
    TextSink sink(parts.text);
    TextDecoder head("utf-8", TextDecoder::Begin::kText, coverage);
    TextCounts counts;
    auto decode_part = [&](const std::uint8_t* in, std::size_t n) {
      TextDecoder part("utf-8", TextDecoder::Begin::kPart, coverage);
      part.Decode(in, n, sink);
      part.Finish(sink);
      AddCounts(counts, part.counts());
    };
    unsigned pick = seed;
    std::size_t from = 0;
    bool first = true;
    for (std::size_t i = 0; i + 1 < size; ++i) {
      if (data[i] != '\n') continue;
      const std::size_t upto = std::min(size, i + 3);
      if (SafeUtf8Cut(data, upto) != i + 1) continue;  // no place to cut after this line feed
      pick = pick * 1103515245u + 12345u;
      if ((pick >> 16) % 2) continue;
      if (first) {
        head.Decode(data, i + 1, sink);
        head.Finish(sink);
        first = false;
      } else {
        decode_part(data + from, i + 1 - from);
      }
      from = i + 1;
    }
    if (first) {
      head.Decode(data, size, sink);
      head.Finish(sink);
    } else {
      decode_part(data + from, size - from);
    }
    head.AddCounts(counts);
    FUZZ_CHECK(parts.text == whole.text);
    FUZZ_CHECK(head.counts().not_in_viscii == whole.counts.not_in_viscii);
    FUZZ_CHECK(head.counts().malformed == whole.counts.malformed);
    FUZZ_CHECK(head.counts().look_alikes == whole.counts.look_alikes);
    FUZZ_CHECK(head.counts().left_out == whole.counts.left_out);
    FUZZ_CHECK(head.counts().own_face == whole.counts.own_face);
    FUZZ_CHECK(head.counts().shaped_scripts == whole.counts.shaped_scripts);
    FUZZ_CHECK(head.counts().questions.named() == whole.counts.questions.named());
    FUZZ_CHECK(head.counts().questions.Others() == whole.counts.questions.Others());
  }

  // Detection: the bytes as they are, or exactly the reading of the
  // encoding it names.
  const Result automatic = Decode("auto", data, size, seed);
  if (automatic.counts.read_as == "VISCII") {
    FUZZ_CHECK(automatic.text == std::string(reinterpret_cast<const char*>(data), size));
  } else {
    const std::string& as = automatic.counts.read_as;
    FUZZ_CHECK(as == "UTF-8" || as == "TCVN5712-1" || as == "CP1258" || as == "CP1252" || as == "UTF-16" ||
               as == "UTF-32");
    FUZZ_CHECK(automatic.text == Decode(as == "UTF-8" ? "utf-8" : as.c_str(), data, size, 0).text);
  }
  const Result utf8 = Decode("utf-8", data, size, 0);
  FUZZ_CHECK(utf8.text.size() <= 2 * size + 1);

  // The input as VISCII, written as decomposed UTF-8 (with a byte-order
  // mark when the first byte is odd), reads back as the same bytes.
  std::string viscii(reinterpret_cast<const char*>(data), size);
  std::string nfc;
  for (unsigned char b : viscii) AppendUtf8(nfc, b ? VisciiToUnicode[b] : U'.');
  for (char& b : viscii)
    if (b == 0) b = '.';
  auto* nfd = utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(nfc.c_str()));
  FUZZ_CHECK(nfd != nullptr);
  std::string text = (size > 0 && (data[0] & 1)) ? "\xEF\xBB\xBF" : "";
  text += reinterpret_cast<const char*>(nfd);
  std::free(nfd);
  const Result back = Decode("utf-8", reinterpret_cast<const std::uint8_t*>(text.data()),
                             text.size(), seed);
  FUZZ_CHECK(back.text == viscii);
  FUZZ_CHECK(back.counts.not_in_viscii + back.counts.malformed + back.counts.look_alikes == 0);
  return 0;
}
