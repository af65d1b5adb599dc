#include "shell/layout_keys.h"

#include <cerrno>
#include <cstdlib>

namespace kopran {

namespace {

// A whole number from low to high written in decimal digits only, else -1.
int Number(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  const int v = std::atoi(text.c_str());
  return v >= low && v <= high ? v : -1;
}

// One of two words for a switch: off and on.
bool Switch(const std::string& value, const char* off, const char* on, bool* out) {
  if (value == off) *out = false;
  else if (value == on) *out = true;
  else return false;
  return true;
}

bool ParseLongLines(const std::string& v, LayoutSettings& s) { return Switch(v, "cut", "wrap", &s.wrap); }
std::string FormatLongLines(const LayoutSettings& s) { return s.wrap ? "wrap" : "cut"; }

bool ParseTabs(const std::string& v, LayoutSettings& s) {
  if (v == "blanks") {
    s.tab_stop = 0;
    return true;
  }
  const int n = Number(v, kMinTabStop, kMaxTabStop);
  if (n < 0) return false;
  s.tab_stop = n;
  return true;
}
std::string FormatTabs(const LayoutSettings& s) {
  return s.tab_stop > 0 ? std::to_string(s.tab_stop) : "blanks";
}

bool ParseHeader(const std::string& v, LayoutSettings& s) { return Switch(v, "off", "on", &s.header); }
std::string FormatHeader(const LayoutSettings& s) { return s.header ? "on" : "off"; }

bool ParseFormFeeds(const std::string& v, LayoutSettings& s) {
  return Switch(v, "blank", "page", &s.form_feeds);
}
std::string FormatFormFeeds(const LayoutSettings& s) { return s.form_feeds ? "page" : "blank"; }

bool ParseRight(const std::string& v, LayoutSettings& s) {
  if (v == "edge") {
    s.right = 0;
    return true;
  }
  const int n = Number(v, 1, 999);
  if (n < 0) return false;
  s.right = n;
  return true;
}
std::string FormatRight(const LayoutSettings& s) { return s.right > 0 ? std::to_string(s.right) : "edge"; }

}  // namespace

const LayoutKey kLayoutKeys[5] = {
    {"long-lines", "cut", ParseLongLines, FormatLongLines},
    {"tabs", "blanks", ParseTabs, FormatTabs},
    {"header", "off", ParseHeader, FormatHeader},
    {"form-feeds", "blank", ParseFormFeeds, FormatFormFeeds},
    {"right", "edge", ParseRight, FormatRight},
};

const LayoutKey* FindLayoutKey(const std::string& name) {
  for (const LayoutKey& key : kLayoutKeys)
    if (name == key.name) return &key;
  return nullptr;
}

}  // namespace kopran
