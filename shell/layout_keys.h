// The text-layout settings as KOPRAN.PAR's key=value settings: one row per
// setting, with its key, the value of its default, and how its value is
// read and written. Reading a key is one parse call into the settings;
// writing one is its key, "=", and one format call.
//
//   long-lines=cut|wrap   tabs=blanks|2..16   header=off|on
//   form-feeds=blank|page   right=edge|COLUMN
#pragma once
#include <string>

#include "text/layout.h"

namespace kopran {

struct LayoutKey {
  const char* name;
  const char* default_value;  // what format gives for the default settings
  // Sets the key's setting from value; false (settings unchanged) when the
  // value is not one of the key's.
  bool (*parse)(const std::string& value, LayoutSettings& settings);
  std::string (*format)(const LayoutSettings& settings);
};

extern const LayoutKey kLayoutKeys[5];

// The row of a key, or nullptr for a key that is none of the layout's.
const LayoutKey* FindLayoutKey(const std::string& name);

}  // namespace kopran
