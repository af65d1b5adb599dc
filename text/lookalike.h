// The look-alikes of the characters that VISCII lacks.
#pragma once

namespace kopran {

// Punctuation, spaces and signs that VISCII lacks, as the ASCII (or the
// VISCII letter) that looks like them; "" for the invisible ones; nullptr
// when there is none.
const char* LookAlike(char32_t c);

}  // namespace kopran
