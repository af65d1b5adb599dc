// A text through the line layout as a job feeds it: in pieces, into an
// output of the smallest room the layout allows.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "text/layout.h"

namespace kopran::test {

struct Laid {
  std::string text;
  long wrapped, cut;
};

// Lays text out (forms: the text holds characters beyond VISCII in their
// four-byte forms), fed in pieces of at most piece bytes into an output of
// MaxPerByte() bytes; the end of the text takes no more than Finish may
// write.
inline Laid LayOut(const LayoutSettings& s, int width, bool forms, const std::string& text, std::size_t piece) {
  LineLayout layout(s, width, forms);
  const std::size_t cap = layout.MaxPerByte();
  std::vector<unsigned char> out(cap);
  Laid laid;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t written = 0;
    const std::size_t took = layout.Feed(in + at, std::min(piece, text.size() - at), out.data(), cap, &written);
    EXPECT_GT(took, 0u);
    if (took == 0) break;
    laid.text.append(reinterpret_cast<const char*>(out.data()), written);
    at += took;
  }
  const std::size_t last = layout.Finish(out.data());
  EXPECT_LE(last, forms ? cap : static_cast<std::size_t>(width) + 1);
  laid.text.append(reinterpret_cast<const char*>(out.data()), last);
  laid.wrapped = layout.wrapped();
  laid.cut = layout.cut();
  return laid;
}

// ... of a text without forms.
inline Laid LayOut(const LayoutSettings& s, int width, const std::string& text, std::size_t piece) {
  return LayOut(s, width, false, text, piece);
}

}  // namespace kopran::test
