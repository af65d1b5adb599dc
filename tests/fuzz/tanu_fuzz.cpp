// The TANU conversion over arbitrary bytes: the block-wise copy gives
// exactly what the rule gives one byte at a time, and the output is never
// shorter than the input nor longer than eight bytes per input byte plus the
// inserted line ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tests/tanu_rule.h"
#include "output/tanu.h"
#include "text/translate.h"

using namespace kopran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> copy(data, data + size);
  copy.push_back(0);
  std::FILE* in = fmemopen(copy.data(), size, "rb");
  FUZZ_CHECK(in != nullptr);
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(ConvertStream(in, out));
  FUZZ_CHECK(std::fclose(out) == 0);
  std::fclose(in);

  FUZZ_CHECK(length >= size);
  FUZZ_CHECK(length <= 8 * size + 2 * (size / 78 + 1));
  const std::string expected = kopran::test::TanuRule(data, size);
  FUZZ_CHECK(length == expected.size());
  FUZZ_CHECK(expected.compare(0, std::string::npos, buffer, length) == 0);
  std::free(buffer);
  return 0;
}
