// Where the running program is installed, for what it brings along (its
// fonts, parts it loads on first use): found from the program's own
// location, so that an installed tree works wherever it is placed or moved.
#pragma once
#include <string>

namespace kopran {

// The folder that holds the running program ("" when unknown).
std::string ProgramFolder();

// The program's installed data folder, beside its bin/ folder
// ("PREFIX/bin/../share/kopran2", as the build was configured), or "" when
// unknown. Whether it exists is for the caller to find out.
std::string InstalledDataFolder();

// The program's installed module folder, beside its bin/ folder
// ("PREFIX/bin/../lib/kopran2"), or "" when unknown.
std::string InstalledModuleFolder();

}  // namespace kopran
