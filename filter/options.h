// The print settings of a CUPS job: the job's options and the queue's
// defaults mapped onto the program's settings, the way the menu's editors
// would set them, starting from the settings' defaults.
#pragma once
#include <string>
#include <vector>

#include "filter/job_options.h"
#include "filter/model_defaults.h"
#include "job/settings.h"
#include "printer/softfont.h"

namespace kopran {

// The job's settings: the defaults, then the job's options, falling back on
// the model's defaults for an option the job does not give: the font, the
// paper, the line spacing, the pitch and the page numbers, each with the
// rescaling of its editor, then the page range, the first page number, the
// margins, the page-number column, the text layout, and the job's pages (several page
// ranges, page-set odd or even). The text file, its encoding and the title
// are left for the caller. A value that cannot print (one the menu does
// not offer, or one the other settings leave no room for, such as a left
// edge beyond the page at the job's pitch) is left out, as if the job had
// not given it (then the queue's default stands in) or the queue had no
// such default: a line in dropped for each says so, naming the option, its
// value (marked "(the queue's default)" when it came from the model) and
// why. False only when a refusal names no option of either list, which
// leaves settings unspecified. The font files are those fonts finds (the
// filter's: the installed ones, never the scheduler's current folder).
bool SettingsFromOptions(const OptionList& job, const OptionList& model, JobSettings& settings,
                         std::vector<std::string>& dropped, const FontFinder& fonts);

}  // namespace kopran
