/*
 * Lays the source text out block by block and can afterwards recount the wrapped and cut lines for
 * part of the last output. Each Read first saves the layout state and input position it starts
 * from. CountTo then lays the same input out again on a copy, so counting never disturbs the
 * reading.
 */
#include "output/text_layout.h"

#include <sys/stat.h>

#include <ctime>

#include "output/printed_counts.h"

namespace kopran {

namespace {

constexpr std::size_t kInBlock = 1 << 16;

}  // namespace

LaidOutText::LaidOutText(TextReader& source, const LayoutSettings& settings, int width)
    : source_(source), layout_(settings, width, source.coverage() != nullptr), in_(kInBlock),
      start_(settings, width, source.coverage() != nullptr), before_(kInBlock) {}

std::size_t LaidOutText::Read(unsigned char* out, std::size_t cap) {
  start_ = layout_;
  start_at_ = in_at_;
  refilled_ = false;
  std::size_t written = 0;
  bool read = false;
  while (!ended_ && written + layout_.MaxPerByte() <= cap) {
    if (in_at_ == in_got_) {
      if (read) break;
      read = true;
      // Swapped, not overwritten, because start_at_ still indexes the old block: with start_at_ at
      // 65000 of 65536 bytes, CountTo replays the last 536 from before_, then in_ from 0.
      in_.swap(before_);
      before_got_ = in_got_;
      refilled_ = true;
      in_got_ = source_.Read(in_.data(), in_.size());
      in_at_ = 0;
      if (in_got_ == 0) {
        written += layout_.Finish(out + written);
        ended_ = true;
        break;
      }
    }
    in_at_ += layout_.Feed(in_.data() + in_at_, in_got_ - in_at_, out, cap, &written);
  }
  return written;
}

bool LaidOutText::CountTo(std::uint64_t upto, long& wrapped, long& cut) const {
  LineLayout layout = start_;
  std::uint64_t laid = 0;
  std::size_t at = refilled_ ? 0 : start_at_;
  bool found = upto == 0;
  if (!found && refilled_) {
    std::size_t before_at = start_at_;
    found = LayTo(layout, before_.data(), before_got_, before_at, laid, upto);
  }
  if (!found) found = LayTo(layout, in_.data(), in_got_, at, laid, upto);
  wrapped = layout.wrapped();
  cut = layout.cut();
  return found;
}

std::string PageHeaderLine(std::FILE* text, const std::string& name, int page, int width) {
  char date[16] = "";
  struct stat st;
  // With no file, or when its status can't be read, the date stays empty.
  if (text && fstat(fileno(text), &st) == 0) {
    std::tm tm{};
    if (localtime_r(&st.st_mtime, &tm)) std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  }
  return HeaderLine(name, date, page, width);
}

}  // namespace kopran
