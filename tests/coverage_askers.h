// Threads that ask one glyph source about characters at once, as the
// decoding of a job's texts and its parts does: for the tests that every
// thread is answered as one thread alone would be.
#pragma once
#include <algorithm>
#include <cstddef>
#include <random>
#include <thread>
#include <vector>

#include "text/extended.h"

namespace kopran::test {

// Eight threads, started at once, each asking source about every character
// of chars in an order of its own (shuffled by the thread's number), passes
// times over; the test may use the source meanwhile. Join waits for them
// and gives each thread's answers, in the order of chars.
class CoverageAskers {
 public:
  static constexpr int kThreads = 8;

  CoverageAskers(const CharCoverage& source, const std::vector<char32_t>& chars, int passes = 1)
      : answers_(kThreads, std::vector<Coverage>(chars.size())) {
    for (int t = 0; t < kThreads; ++t) {
      threads_.emplace_back([this, &source, &chars, passes, t] {
        std::vector<std::size_t> order(chars.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(t));
        for (int pass = 0; pass < passes; ++pass)
          for (std::size_t i : order) answers_[t][i] = source.Covers(chars[i]);
      });
    }
  }
  ~CoverageAskers() { Join(); }
  CoverageAskers(const CoverageAskers&) = delete;
  CoverageAskers& operator=(const CoverageAskers&) = delete;

  const std::vector<std::vector<Coverage>>& Join() {
    for (std::thread& th : threads_)
      if (th.joinable()) th.join();
    return answers_;
  }

 private:
  std::vector<std::vector<Coverage>> answers_;
  std::vector<std::thread> threads_;
};

}  // namespace kopran::test
