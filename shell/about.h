#pragma once

namespace kopran {

// The About page: replaces the menu screen until a key is pressed.
void ExplainKOPRAN();

}  // namespace kopran
