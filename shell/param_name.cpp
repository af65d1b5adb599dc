#include "shell/param_name.h"

#include <sys/stat.h>

#include <cstddef>

#include "job/setting_rows.h"
#include "text/viscii.h"

namespace kopran {

namespace {

// What ends the field or is dropped from its ends when it is read: a line
// end, the end of a text file (Ctrl-Z), a NUL, the blanks.
bool EndsField(unsigned char c) { return c == '\n' || c == '\r' || c == 0x1A || c == '\0'; }
bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The field as the first line has always held a name: each UTF-8 character
// as its VISCII byte, each byte that is not UTF-8 as it is. False when a
// character has no VISCII byte, or the field would not read back whole.
bool VisciiField(const std::string& name, std::string& field) {
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  field.clear();
  for (std::size_t i = 0; i < n;) {
    char32_t c = 0;
    const int len = DecodeUtf8(s + i, n - i, &c);
    if (len <= 0) {
      field += static_cast<char>(s[i++]);
      continue;
    }
    const int b = UnicodeToViscii(c);
    if (b <= 0) return false;
    field += static_cast<char>(b);
    i += static_cast<std::size_t>(len);
  }
  if (field.empty() || field.size() > static_cast<std::size_t>(kMaxNameLength)) return false;
  for (char c : field)
    if (EndsField(static_cast<unsigned char>(c))) return false;
  return !IsBlank(static_cast<unsigned char>(field.front())) && !IsBlank(static_cast<unsigned char>(field.back()));
}

// The stand-in of a name the field cannot hold: its VISCII characters, "?"
// for the rest, shortened as the page header shortens a name (its start,
// "...", its last part when that fits, else "..." and its end).
std::string StandIn(const std::string& name) {
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  std::string shown;
  for (std::size_t i = 0; i < n;) {
    char32_t c = 0;
    const int len = DecodeUtf8(s + i, n - i, &c);
    const int b = len > 0 ? UnicodeToViscii(c) : -1;
    shown += b > 0 && !EndsField(static_cast<unsigned char>(b)) ? static_cast<char>(b) : '?';
    i += len > 0 ? static_cast<std::size_t>(len) : 1;
  }
  constexpr std::size_t kRoom = kMaxNameLength;
  if (shown.size() > kRoom) {
    const std::size_t slash = shown.rfind('/');
    const std::string last = slash == std::string::npos ? "" : shown.substr(slash);
    if (!last.empty() && last.size() + 4 <= kRoom)
      shown = shown.substr(0, kRoom - 3 - last.size()) + "..." + last;
    else
      shown = "..." + shown.substr(shown.size() - (kRoom - 3));
  }
  if (shown.empty()) return "?";
  // Blanks at its ends would be dropped on reading.
  if (IsBlank(static_cast<unsigned char>(shown.front()))) shown.front() = '?';
  if (IsBlank(static_cast<unsigned char>(shown.back()))) shown.back() = '?';
  return shown;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string NameField(const std::string& name) {
  std::string field;
  return VisciiField(name, field) ? field : StandIn(name);
}

bool FieldHoldsName(const std::string& field, const std::string& name) {
  return VisciiToUtf8(field.c_str()) == name;
}

std::string NameKeyValue(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  std::string out;
  for (std::size_t i = 0; i < n;) {
    char32_t c = 0;
    const int len = s[i] < 0x80 ? 1 : DecodeUtf8(s + i, n - i, &c);
    if (len > 1 && c >= 0xA0) {
      out.append(name, i, static_cast<std::size_t>(len));
      i += static_cast<std::size_t>(len);
      continue;
    }
    if (s[i] > 0x20 && s[i] < 0x7F && s[i] != '%' && s[i] != '\\') {
      out += static_cast<char>(s[i++]);
      continue;
    }
    // A blank, a control (C1 ones too, byte by byte) or a stray byte.
    const std::size_t bytes = len > 1 ? static_cast<std::size_t>(len) : 1;
    for (std::size_t k = 0; k < bytes; ++k, ++i) {
      out += '%';
      out += kHex[s[i] >> 4];
      out += kHex[s[i] & 0xF];
    }
  }
  return out;
}

bool NameOfKeyValue(const std::string& value, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      name += value[i];
      continue;
    }
    const int high = i + 2 < value.size() ? HexValue(value[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(value[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) return false;
    name += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return name.size() <= static_cast<std::size_t>(kMaxPathLength);
}

std::string NameOfFields(const std::string& field, const std::string* value) {
  std::string name;
  if (value && NameOfKeyValue(*value, name) && NameField(name) == field) return name;
  name = VisciiToUtf8(field.c_str());
  if (name != field && !Exists(name) && Exists(field)) return field;
  return name;
}

}  // namespace kopran
