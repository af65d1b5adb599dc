// The options of a CUPS job as the scheduler hands them to the filter, and
// the character set they name for the text.
#pragma once
#include <map>
#include <string>

namespace kopran {

// Option names in lower case, values as given.
using OptionList = std::map<std::string, std::string>;

// The options of a job as the scheduler passes them: NAME=VALUE separated by
// blanks, values quoted with ' or " or escaped with a backslash, a bare NAME is
// NAME=true and noNAME is NAME=false.
OptionList ParseJobOptions(const char* text);

// The character set of the text that the options, the content type
// (CONTENT_TYPE, "text/plain; charset=utf-8") or the scheduler's CHARSET
// variable name, in lower case; empty when none is named. The scheduler
// sets CHARSET=utf-8 for every job that names none, so that value names
// none.
std::string NamedCharset(const OptionList& job, const char* content_type,
                         const char* charset_variable = nullptr);

}  // namespace kopran
