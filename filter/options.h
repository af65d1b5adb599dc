// The print settings of a CUPS job: the job's options and the queue's
// defaults mapped onto the program's settings, the way the menu's editors
// would set them, starting from the settings' defaults.
#pragma once
#include <map>
#include <string>

#include "job/settings.h"
#include "printer/softfont.h"

namespace kopran {

// Option names in lower case, values as given.
using OptionList = std::map<std::string, std::string>;

// The queue's defaults from its printer model: every "*DefaultKEY: CHOICE"
// line of the PPD file at path, as KEY (lower case) and CHOICE, and the
// model's output ("*KopranOutput: PCL" or "PDF") as "kopranoutput". Empty
// when the file cannot be read.
OptionList ReadModelDefaults(const char* path);

// The same, false with why when the model cannot be read: only a regular
// file of at most kMaxModelSize bytes is read. No path gives no defaults.
constexpr long kMaxModelSize = 1 << 20;
bool ReadModel(const char* path, OptionList& defaults, std::string& why);

// The options of a job as the scheduler passes them: NAME=VALUE separated by
// blanks, values quoted with ' or " or escaped with a backslash, a bare NAME is
// NAME=true and noNAME is NAME=false.
OptionList ParseJobOptions(const char* text);

// The job's settings: the defaults, then the job's options, falling back on
// the model's defaults for an option the job does not give: the font, the
// paper, the line spacing, the pitch and the page numbers, each with the
// rescaling of its editor, then the page range, the first page number, the
// margins, the page-number column, the text layout, and the job's pages (several page
// ranges, page-set odd or even). The text file, its encoding and the title
// are left for the caller. False, with why naming the option and its value,
// when a value is not one the menu offers; settings is then unspecified.
// The font files are those fonts finds (the filter's: the installed ones,
// never the scheduler's current folder); without it, as the program finds
// them, the current folder first.
bool SettingsFromOptions(const OptionList& job, const OptionList& model, JobSettings& settings,
                         std::string& why);
bool SettingsFromOptions(const OptionList& job, const OptionList& model, JobSettings& settings,
                         std::string& why, const FontFinder& fonts);

// The character set of the text that the options, the content type
// (CONTENT_TYPE, "text/plain; charset=utf-8") or the scheduler's CHARSET
// variable name, in lower case; empty when none is named. The scheduler
// sets CHARSET=utf-8 for every job that names none, so that value names
// none.
std::string NamedCharset(const OptionList& job, const char* content_type,
                         const char* charset_variable = nullptr);

}  // namespace kopran
