#include "text/encoding.h"

#include <iconv.h>

namespace kopran {

namespace {

bool SameLetters(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

// The built-in names, as the decoder knows them; "" for an iconv name.
const char* BuiltInName(const std::string& name) {
  if (SameLetters(name, "auto")) return "auto";
  if (SameLetters(name, "viscii")) return "viscii";
  if (SameLetters(name, "utf-8") || SameLetters(name, "utf8")) return "utf-8";
  return "";
}

// True when every character of name is one that the names of iconv's
// encodings are written with (as "iconv -l" lists them: ISO_8859-1:1987,
// ISO-10646/UTF8/, NF_Z_62-010_(1973)), and it holds no "//", after which
// iconv reads flags such as //TRANSLIT rather than the name.
bool NameOfAnEncoding(const std::string& name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '_' || c == '.' || c == ':' || c == '(' || c == ')') continue;
    if (c == '/' && (i + 1 == name.size() || name[i + 1] != '/')) continue;
    return false;
  }
  return true;
}

}  // namespace

EncodingKind KindOfEncoding(const std::string& encoding) {
  const std::string built_in = BuiltInName(encoding);
  if (built_in == "auto") return EncodingKind::kAuto;
  if (built_in == "viscii") return EncodingKind::kViscii;
  if (built_in == "utf-8") return EncodingKind::kUtf8;
  return NameOfAnEncoding(encoding) ? EncodingKind::kIconv : EncodingKind::kNone;
}

bool CheckTextEncoding(const char* name, std::string& why) {
  const std::string given = name ? name : "";
  if (given.empty()) {
    why = "no encoding named";
    return false;
  }
  if (*BuiltInName(given)) return true;
  // A name that no encoding has is not given to iconv.
  iconv_t cd = KindOfEncoding(given) == EncodingKind::kNone
                   ? reinterpret_cast<iconv_t>(-1)
                   : iconv_open("UTF-8", given.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    why = "unknown encoding (not auto, viscii, utf-8 or a name the system's iconv knows)";
    return false;
  }
  iconv_close(cd);
  return true;
}

}  // namespace kopran
