// The output of one call of the decoder, into the caller's TextSink: for
// the decoder's own files.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>

#include "text/decoder.h"

namespace kopran {

// Written through a pointer, with room made ahead: the decoder of UTF-8
// asks for one byte per input byte (and a little more) before a block, and
// longer replacements make their own room. Into the sink's block while that
// has the room asked for, else onto the end of its string; the sink learns
// at the end of the call where the output stands.
struct DecodeOutput {
  DecodeOutput(TextSink& into, std::size_t room) : sink(into), s(into.text_), block(into.block_) {
    if (block) {
      base = block;
      o = block + sink.used_;
      end = block + sink.cap_;
      Room(room);
    } else {
      const std::size_t used = s->size();
      s->resize(used + room);
      base = s->data();
      o = base + used;
      end = base + s->size();
    }
  }
  ~DecodeOutput() {
    if (block) {
      sink.used_ = static_cast<std::size_t>(o - base);
    } else {
      s->resize(static_cast<std::size_t>(o - base));
      sink.block_ = nullptr;
      sink.used_ = 0;
    }
  }
  DecodeOutput(const DecodeOutput&) = delete;
  DecodeOutput& operator=(const DecodeOutput&) = delete;

  void Room(std::size_t k) {
    if (static_cast<std::size_t>(end - o) < k) Grow(k);
  }
  void Put(char c) {
    Room(1);
    *o++ = c;
  }
  void Put(const void* bytes, std::size_t n) {
    if (n == 0) return;
    Room(n);
    std::memcpy(o, bytes, n);
    o += n;
  }

  TextSink& sink;
  std::string* s;
  char* block;  // the sink's block, while nothing has spilled
  char* base;   // the start of the block, or of the string
  char* o;      // where the next byte goes
  char* end;

  // The room asked for, on the string: what was written into the block
  // moves there first.
  void Grow(std::size_t k) {
    std::size_t used;
    if (block) {
      s->append(block, static_cast<std::size_t>(o - block));
      block = nullptr;
      used = s->size();
    } else {
      used = static_cast<std::size_t>(o - base);
    }
    s->resize(s->size() + used + k);
    base = s->data();
    o = base + used;
    end = base + s->size();
  }
};

}  // namespace kopran
