// The small text helpers of the filter's option handling: option names and
// values are compared in lower case, and the blanks around a value or an
// item of a list do not count.
#pragma once
#include <cctype>
#include <string>

namespace kopran {

inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

inline std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace kopran
