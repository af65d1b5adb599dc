// The key decoder over arbitrary terminal input. The keys do not depend on
// how the input is cut into reads; every extended key is whole (a 0 byte is
// always followed by its scan code); and after the time-out nothing is left
// pending. The first byte of the input sets the read sizes.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "fuzz_support.h"
#include "terminal/keydecode.h"

using namespace kopran;

namespace {

void CheckKeys(const std::deque<unsigned char>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == 0) {
      FUZZ_CHECK(i + 1 < keys.size());
      ++i;  // the scan code, which may be any byte
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned step = 1 + data[0] % 7;
  ++data;
  --size;

  KeyDecoder whole;
  std::deque<unsigned char> a;
  whole.Feed(data, size, a);
  whole.Timeout(a);
  FUZZ_CHECK(!whole.Pending());
  CheckKeys(a);

  KeyDecoder pieces;
  std::deque<unsigned char> b;
  for (std::size_t i = 0; i < size; i += step) {
    const std::size_t n = size - i < step ? size - i : step;
    pieces.Feed(data + i, n, b);
  }
  pieces.Timeout(b);
  FUZZ_CHECK(!pieces.Pending());
  FUZZ_CHECK(a == b);
  FUZZ_CHECK(whole.Bells() == pieces.Bells());

  // A time-out after every read: whatever the pieces, keys stay whole.
  KeyDecoder slow;
  std::deque<unsigned char> c;
  for (std::size_t i = 0; i < size; i += step) {
    const std::size_t n = size - i < step ? size - i : step;
    slow.Feed(data + i, n, c);
    if (slow.Pending() && (data[i] & 0x80)) slow.Timeout(c);
  }
  slow.Timeout(c);
  FUZZ_CHECK(!slow.Pending());
  CheckKeys(c);
  return 0;
}
