// The glyph source that loads the glyph module on its first question
// (glyph/loader.h).
#include "glyph/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include "glyph/module.h"
#include "sys/installed.h"

namespace kopran::glyph {

namespace {

constexpr const char* kNotInstalled = "glyph module not installed";
constexpr const char* kOtherVersion = "glyph module of another version";
constexpr const char* kNotLoaded = "glyph module cannot be loaded";

// The module at the first of places that holds one of this version, with
// why none did. A module loaded stays loaded: the sources it opened run its
// code. dlopen counts the loads of one file, so each source may load it.
const GlyphModule* LoadModule(const std::vector<std::string>& places, const char*& why) {
  why = kNotInstalled;
  for (const std::string& path : places) {
    if (path.empty()) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // There, but not loadable (a library of its own missing, damaged).
      if (access(path.c_str(), F_OK) == 0 && why == kNotInstalled) why = kNotLoaded;
      continue;
    }
    using Entry = const GlyphModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kGlyphModuleEntry));
    const GlyphModule* table = entry ? entry() : nullptr;
    if (table && table->version == kGlyphModuleVersion) {
      why = nullptr;
      return table;
    }
    dlclose(handle);
    why = kOtherVersion;
  }
  return nullptr;
}

class LoadingSource final : public GlyphSource {
 public:
  LoadingSource(std::string font_file, std::optional<std::vector<std::string>> places, int cell_width)
      : fontFile_(std::move(font_file)), places_(std::move(places)), cellWidth_(cell_width) {}

  Coverage Covers(char32_t c) const override {
    const GlyphSource* real = Real();
    return real ? real->Covers(c) : Coverage::kNone;
  }

  bool Draw(char32_t c, CellGlyph& out) const override {
    const GlyphSource* real = Real();
    return real && real->Draw(c, out);
  }

  const char* Unavailable() const override {
    Real();
    return why_;
  }

 private:
  const GlyphSource* Real() const {
    std::call_once(once_, [this] {
      if (const GlyphModule* module = LoadModule(places_ ? *places_ : GlyphModulePlaces(), why_)) real_.reset(module->OpenForFont(fontFile_.c_str(), cellWidth_));
    });
    return real_.get();
  }

  const std::string fontFile_;
  const std::optional<std::vector<std::string>> places_;  // none: GlyphModulePlaces, found when loading
  const int cellWidth_;
  mutable std::once_flag once_;
  // Set once, under once_:
  mutable std::unique_ptr<GlyphSource> real_;
  mutable const char* why_ = nullptr;
};

}  // namespace

std::vector<std::string> GlyphModulePlaces() {
  const std::string program = ProgramFolder();
  const std::string installed = InstalledModuleFolder();
  std::vector<std::string> places;
  if (!program.empty()) places.push_back(program + "/" + kGlyphModuleFile);
  if (!installed.empty()) places.push_back(installed + "/" + kGlyphModuleFile);
  return places;
}

std::unique_ptr<GlyphSource> LoadGlyphSource(const std::string& font_file, int cell_width) {
  return std::make_unique<LoadingSource>(font_file, std::nullopt, cell_width);
}

std::unique_ptr<GlyphSource> LoadGlyphSourceFrom(const std::string& font_file, std::vector<std::string> module_paths,
                                                 int cell_width) {
  return std::make_unique<LoadingSource>(font_file, std::move(module_paths), cell_width);
}

int DrawFontForCell(const std::string& font_file, int cell_width, unsigned char* out, std::size_t n) {
  const char* why = nullptr;
  const GlyphModule* module = LoadModule(GlyphModulePlaces(), why);
  return module ? module->DrawFontForCell(font_file.c_str(), cell_width, out, n) : -1;
}

}  // namespace kopran::glyph
