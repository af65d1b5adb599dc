#include "text/reader.h"

#include <cstring>

namespace kopran {

TextReader::Head TextReader::Start(std::FILE* file, const std::string& encoding,
                                   const CharCoverage* coverage) {
  file_ = file;
  coverage_ = coverage;
  decoder_ = std::make_unique<TextDecoder>(encoding, TextDecoder::Begin::kText, coverage);
  if (block_.empty()) block_.resize(kBlock);
  decoded_.clear();
  at_ = 0;
  ended_ = false;
  asked_ = false;
  // The head is read now, and what it decodes to waits for the first Read.
  TextSink sink(decoded_);
  while (!decoder_->Settled()) {
    const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
    if (got == 0) {
      decoder_->Finish(sink);
      ended_ = true;
      break;
    }
    decoder_->Decode(block_.data(), got, sink);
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
  coverage_ = nullptr;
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
      if (got == 0) {
        ended_ = true;
        return 0;
      }
      // With a coverage a US byte is four: from the first one on, the
      // block waits in decoded_ in its forms.
      const void* us = coverage_ ? std::memchr(out, kExtended, got) : nullptr;
      if (!us) return got;
      const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(us) - out);
      decoded_.assign(reinterpret_cast<const char*>(out) + at, got - at);
      CarryUs(decoded_, 0);
      if (at > 0) return at;
      continue;
    }
    // UTF-8 is decoded straight into the caller's block when it has room
    // for what a block may come to; what does not fit there, and any other
    // text, is decoded onto decoded_ and handed out from there.
    const bool into = decoder_->ReadsUtf8() && cap > TextDecoder::kBlockSlack;
    const std::size_t want = into ? std::min(block_.size(), cap - TextDecoder::kBlockSlack) : block_.size();
    const std::size_t got = std::fread(block_.data(), 1, want, file_);
    TextSink sink = into ? TextSink(out, cap, decoded_) : TextSink(decoded_);
    if (got == 0) {
      decoder_->Finish(sink);
      ended_ = true;
    } else {
      decoder_->Decode(block_.data(), got, sink);
    }
    if (sink.in_block() > 0) return sink.in_block();
  }
  const std::size_t n = decoded_.size() - at_ < cap ? decoded_.size() - at_ : cap;
  std::memcpy(out, decoded_.data() + at_, n);
  at_ += n;
  return n;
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
  if (!decoder_->ReadsUtf8()) return;  // still detecting, or through iconv
  std::string raw;
  TextSink sink(carry_text_);
  while (raw.size() < kPartSearch && !ended_) {
    const std::size_t from = raw.size();
    ReadMore(raw, raw.size() + kBlock);
    const std::size_t cut = SafeUtf8CutAfter(raw, from);
    if (cut == 0) continue;
    // Up to the place to cut, and what the decoder holds there: the parts
    // after it are decoded on their own.
    decoder_->Decode(reinterpret_cast<const unsigned char*>(raw.data()), cut, sink);
    decoder_->Finish(sink);
    carry_utf8_.assign(raw, cut, std::string::npos);
    parts_ = Parts::kUtf8;
    return;
  }
  decoder_->Decode(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), sink);
  if (ended_) decoder_->Finish(sink);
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
  if (parts_ == Parts::kDecoded && decoder_ && (decoder_->PassingThrough() || decoder_->ReadsUtf8()))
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
        TextSink sink(part.text);
        decoder_->Decode(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), sink);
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
    const std::size_t from = part.text.size();
    ReadMore(part.text, size);
    if (coverage_) CarryUs(part.text, from);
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

TextCounts TextReader::counts() const {
  return decoder_ && asked_ ? decoder_->counts() : TextCounts{};
}

}  // namespace kopran
