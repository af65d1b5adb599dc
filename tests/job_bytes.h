// Test print jobs: every byte value, runs of zero bytes, and a pattern that
// shows misordering.
#pragma once
#include <cstddef>
#include <string>

inline std::string JobBytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = (i % 1000 < 16) ? '\0' : static_cast<char>((x >> 16) ^ i);
  }
  return s;
}
