// The translation from a VISCII byte to its font code: the position of the
// same character in the downloaded font and in the TANU format. Not one to
// one: nine codes come from a control byte and a letter both.
#pragma once

namespace kopran {

extern const unsigned char Translate[256];

constexpr unsigned char kTabCode = 0xFE;  // the code of the tab byte 0x09

}  // namespace kopran
