#include "output/printed_counts.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kopran {

namespace {

constexpr std::size_t kBlock = 1 << 16;

// A UTF-8 part is decoded this much at a step until the step in which
// its decoded bytes reach where the count stops.
constexpr std::size_t kPartStep = 1 << 12;

}  // namespace

bool LayTo(LineLayout& layout, const unsigned char* in, std::size_t n, std::size_t& at,
           std::uint64_t& laid, std::uint64_t upto) {
  std::vector<unsigned char> out(std::max<std::size_t>(kBlock, 2 * layout.MaxPerByte()));
  while (at < n && laid < upto) {
    std::size_t written = 0;
    // In steps that stay within upto, then a byte at a time.
    const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), upto - laid));
    std::size_t took = layout.Feed(in + at, n - at, out.data(), cap, &written);
    if (took == 0) took = layout.Feed(in + at, 1, out.data(), out.size(), &written);
    at += took;
    laid += written;
  }
  return laid >= upto;
}

bool CountPartTo(const std::string& utf8, std::uint64_t upto, TextCounts& counts, const CharCoverage* coverage) {
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  // One decoder a step ahead finds the step; the other, a step behind,
  // decodes that step a byte at a time up to there.
  TextDecoder ahead("utf-8", TextDecoder::Begin::kPart, coverage), behind("utf-8", TextDecoder::Begin::kPart, coverage);
  std::string decoded, behind_decoded;
  TextSink to_decoded(decoded), to_behind(behind_decoded);
  std::size_t from = 0;
  while (from < utf8.size()) {
    const std::size_t k = std::min(kPartStep, utf8.size() - from);
    ahead.Decode(in + from, k, to_decoded);
    if (decoded.size() >= upto) break;
    behind.Decode(in + from, k, to_behind);
    from += k;
  }
  const std::size_t end = std::min(from + kPartStep, utf8.size());
  for (std::size_t i = from; i < end && behind_decoded.size() < upto; ++i) behind.Decode(in + i, 1, to_behind);
  if (behind_decoded.size() < upto) behind.Finish(to_behind);
  if (behind_decoded.size() < upto) return false;
  counts = behind.counts();
  return true;
}

bool CountPrinted(std::FILE* file, const std::string& encoding, const LayoutSettings* settings,
                  int width, std::uint64_t upto, PrintedCounts& counts, const CharCoverage* coverage) {
  if (!file || std::fseek(file, 0, SEEK_SET) != 0) return false;
  std::clearerr(file);
  std::optional<LineLayout> layout;
  if (settings) layout.emplace(*settings, width, coverage != nullptr);
  std::vector<unsigned char> in(kBlock);
  // The text decoded a block at a time, and laid out, until the block in
  // which the printed part ends; a second decoder, a block behind, then
  // decodes that block again a byte at a time up to there.
  TextDecoder ahead(encoding, TextDecoder::Begin::kText, coverage), behind(encoding, TextDecoder::Begin::kText, coverage);
  std::string decoded, scratch;
  TextSink to_decoded(decoded), to_scratch(scratch);
  std::uint64_t text = 0;  // decoded from the blocks before this one
  std::uint64_t laid = 0;  // laid out of it
  std::uint64_t to = 0;    // the decoded bytes that the printed ones came of
  std::size_t got = 0;
  for (;;) {
    got = std::fread(in.data(), 1, in.size(), file);
    decoded.clear();
    if (got == 0) ahead.Finish(to_decoded);
    else ahead.Decode(in.data(), got, to_decoded);
    bool found;
    if (layout) {
      std::size_t at = 0;
      found = LayTo(*layout, reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size(), at, laid,
                    upto);
      to = text + at;
    } else {
      found = text + decoded.size() >= upto;
      to = upto;
    }
    if (found) break;
    if (got == 0) return false;
    behind.Decode(in.data(), got, to_scratch);
    scratch.clear();
    text += decoded.size();
  }
  std::uint64_t done = text;
  for (std::size_t i = 0; i < got && done < to; ++i) {
    behind.Decode(in.data() + i, 1, to_scratch);
    done = text + scratch.size();
  }
  if (done < to) behind.Finish(to_scratch);
  counts.decoding = behind.counts();
  if (layout) {
    counts.wrapped = layout->wrapped();
    counts.cut = layout->cut();
  }
  return true;
}

StoppedPartCounted CountStoppedPart(const TextPart& text, std::uint64_t to, const LayoutSettings* settings,
                                    int width, const LineLayout* start, long wrapped, long cut,
                                    const TextCounts* before, PrintedCounts& counts, const CharCoverage* coverage) {
  StoppedPartCounted counted;
  counts = PrintedCounts();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.text.data());
  if (settings) {
    LineLayout layout = start ? *start : LineLayout(*settings, width, coverage != nullptr);
    const long wrapped_before = layout.wrapped(), cut_before = layout.cut();
    std::size_t at = 0;
    std::uint64_t laid = 0;
    if (!LayTo(layout, bytes, text.text.size(), at, laid, to)) return counted;
    counts.wrapped = wrapped + layout.wrapped() - wrapped_before;
    counts.cut = cut + layout.cut() - cut_before;
    to = at;
  }
  counted.layout = true;
  if (before && !text.utf8.empty()) {
    // The part's text: what the text before its UTF-8 came to, then that.
    std::string decoded;
    TextSink sink(decoded);
    TextDecoder decoder("utf-8", TextDecoder::Begin::kPart, coverage);
    decoder.Decode(reinterpret_cast<const unsigned char*>(text.utf8.data()), text.utf8.size(), sink);
    decoder.Finish(sink);
    const std::size_t ahead_of_it = text.text.size() - decoded.size();
    if (to > ahead_of_it && CountPartTo(text.utf8, to - ahead_of_it, counts.decoding, coverage)) {
      AddCounts(counts.decoding, *before);
      counted.decoding = true;
    }
  }
  return counted;
}

bool PrintedRecount::Count(const TextCounts& read, const StopPlace& at, PrintedCounts& counts,
                           bool& replaced) const {
  replaced = read.look_alikes || read.left_out || read.not_in_viscii || read.malformed || read.shaped ||
             read.other_faces || read.own_face;
  if (!replaced && !at.layout) return false;
  counts = part_counts_;
  bool known = counted_.layout && (!replaced || counted_.decoding);
  if (!known && !replaced && !at.read_ahead && at.laid_text && at.printed_to >= at.made_before)
    known = at.laid_text->CountTo(at.printed_to - at.made_before, counts.wrapped, counts.cut);
  return known || CountPrinted(at.file, at.encoding, at.layout, at.width, at.printed_to, counts, at.coverage);
}

}  // namespace kopran
