#include <gtest/gtest.h>

#include "text/viscii.h"

TEST(Viscii, RoundTripsEveryByte) {
  for (int b = 1; b < 256; ++b) EXPECT_EQ(kopran::UnicodeToViscii(kopran::VisciiToUnicode[b]), b);
}
