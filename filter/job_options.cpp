/*
 * Turns the scheduler's option text into a map, then finds in that map, or in the job's
 * environment, the name of the text's character set. NamedCharset looks up lower-case keys, so it
 * relies on ParseJobOptions having lowered the names; values keep their case. An option given
 * twice keeps its last value.
 */
#include "filter/job_options.h"

#include <cctype>

#include "filter/option_text.h"

namespace kopran {

OptionList ParseJobOptions(const char* text) {
  OptionList options;
  const std::string s = text ? text : "";
  std::size_t i = 0;
  auto space = [&](std::size_t at) { return at < s.size() && std::isspace(static_cast<unsigned char>(s[at])); };
  for (;;) {
    while (space(i)) ++i;
    if (i >= s.size()) break;
    std::string name;
    while (i < s.size() && s[i] != '=' && !space(i)) name += s[i++];
    if (i < s.size() && s[i] == '=') {
      ++i;
      std::string value;
      int depth = 0;  // inside {...}, a collection kept as written
      while (i < s.size() && (depth > 0 || !space(i))) {
        const char c = s[i++];
        // A backslash takes the next character literally, also inside braces, so an escaped blank
        // or quote does not end or open anything.
        if (c == '\\' && i < s.size()) {
          value += s[i++];
        } else if ((c == '\'' || c == '"') && depth == 0) {
          // Quotes may open in the middle of a value: a'b c'd gives "ab cd". Without a closing
          // quote the value runs to the end of the text.
          while (i < s.size() && s[i] != c) {
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            value += s[i++];
          }
          if (i < s.size()) ++i;
        } else {
          if (c == '{') ++depth;
          if (c == '}' && depth > 0) --depth;
          value += c;
        }
      }
      options[Lower(name)] = value;
    } else if (Lower(name.substr(0, 2)) == "no") {
      if (name.size() > 2) options[Lower(name.substr(2))] = "false";  // "noNAME": NAME off
    } else {
      options[Lower(name)] = "true";
    }
  }
  return options;
}

std::string NamedCharset(const OptionList& job, const char* content_type,
                         const char* charset_variable) {
  if (auto it = job.find("charset"); it != job.end()) return Lower(Trim(it->second));
  std::string type;
  // A document-format option replaces the content type even when it names no charset; the variable
  // is then the last resort.
  if (auto it = job.find("document-format"); it != job.end()) type = it->second;
  else if (content_type) type = content_type;
  type = Lower(type);
  const std::size_t at = type.find("charset=");
  if (at == std::string::npos) {
    const std::string variable = Lower(Trim(charset_variable ? charset_variable : ""));
    return variable == "utf-8" ? "" : variable;
  }
  std::string charset = type.substr(at + 8);
  charset = charset.substr(0, charset.find_first_of("; "));
  if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
    charset = charset.substr(1, charset.size() - 2);
  return charset;
}

}  // namespace kopran
