// The defaults of a CUPS queue, read from its printer model (PPD file).
#pragma once
#include <string>

#include "filter/job_options.h"

namespace kopran {

// The queue's defaults from its printer model: every "*DefaultKEY: CHOICE"
// line of the PPD file at path, as KEY (lower case) and CHOICE, and the
// model's output ("*KopranOutput: PCL" or "PDF") as "kopranoutput". Empty
// when the file cannot be read.
OptionList ReadModelDefaults(const char* path);

// The same, false with why when the model cannot be read: only a regular
// file of at most kMaxModelSize bytes is read. No path gives no defaults.
constexpr long kMaxModelSize = 1 << 20;
bool ReadModel(const char* path, OptionList& defaults, std::string& why);

}  // namespace kopran
