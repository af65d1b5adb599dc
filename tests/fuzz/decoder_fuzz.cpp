// The text decoder over arbitrary bytes: cutting the input into blocks
// anywhere (in the middle of a sequence, after a lone byte-order mark)
// changes nothing; nor does decoding UTF-8 in parts on their own, cut at
// places where decoding may start afresh; automatic detection gives
// exactly one of the readings; the output stays within a few bytes per
// input byte; and any VISCII text, written as decomposed UTF-8, decodes
// back to itself.
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "text/decoder.h"
#include "text/viscii.h"

using namespace kopran;

namespace {

struct Result {
  std::string text;
  TextCounts counts;
};

// data through a decoder, in pieces whose lengths come from seed.
Result Decode(const char* encoding, const std::uint8_t* data, std::size_t size, unsigned seed) {
  TextDecoder decoder(encoding);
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
  }

  // UTF-8 in parts: the head through the text's decoder up to a place to
  // cut (then what it holds written out), every further part on its own.
  {
    const Result whole = Decode("utf-8", data, size, 0);
    Result parts;
    TextSink sink(parts.text);
    TextDecoder head("utf-8");
    TextCounts counts;
    auto decode_part = [&](const std::uint8_t* in, std::size_t n) {
      TextDecoder part("utf-8", TextDecoder::Begin::kPart);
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
