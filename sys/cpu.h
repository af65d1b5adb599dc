// Whether this processor takes the AVX2 short ways of the text loops (the
// print runs, the UTF-8 decoder, the line layout): AVX2 with BMI1 and
// POPCNT, which every processor with AVX2 also has. Asked of the processor
// once; elsewhere than x86-64, false.
#pragma once

namespace kopran {

bool HasAvx2();

}  // namespace kopran
