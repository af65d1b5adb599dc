// The print settings of a CUPS job: the job's options and the queue's
// defaults mapped onto the program's settings, the way the menu's editors
// would set them, starting from the settings' defaults.
#pragma once
#include <map>
#include <string>

namespace kopran {

// Option names in lower case, values as given.
using OptionList = std::map<std::string, std::string>;

// The queue's defaults from its printer model: every "*DefaultKEY: CHOICE"
// line of the PPD file at path, as KEY (lower case) and CHOICE, and the
// model's output ("*KopranOutput: PCL" or "PDF") as "kopranoutput". Empty
// when the file cannot be read.
OptionList ReadModelDefaults(const char* path);

// The options of a job as the scheduler passes them: NAME=VALUE separated by
// blanks, values quoted with ' or " or escaped with a backslash, a bare NAME is
// NAME=true and noNAME is NAME=false.
OptionList ParseJobOptions(const char* text);

// Sets every print setting from the defaults, then from the job's options,
// falling back on the model's defaults for an option the job does not give:
// the paper, the line spacing, the pitch and the page numbers, each with the
// rescaling of its editor, then the page range, the first page number, the
// margins, the page-number column and the text layout. FileName is left at
// its default.
// False, with why naming the option and its value, when a value is not one
// the menu offers; the settings are then unspecified.
bool SettingsFromOptions(const OptionList& job, const OptionList& model, std::string& why);

// The character set of the text that the options and the content type
// (CONTENT_TYPE, "text/plain; charset=utf-8") name, in lower case; empty
// when none is named.
std::string NamedCharset(const OptionList& job, const char* content_type);

}  // namespace kopran
