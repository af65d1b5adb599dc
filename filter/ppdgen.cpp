// kopran2-ppdgen TEMPLATE VERSION OUTPUT: a printer model (PPD file) from
// its template, with the options of the program written out from the
// program's own tables: the papers of paper/papers.h, and an option for each
// setting whose row (job/setting_rows.h) has a keyword of the models. The template's @KOPRAN2_PPD_VERSION@
// becomes VERSION and @KOPRAN2_PPD_OPTIONS@ the options; the model's
// "*KopranOutput: PCL" adds what the PDF route to a LaserJet needs (its
// resolution) and the sides that PCL prints.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "job/setting_rows.h"
#include "paper/papers.h"

namespace kopran {
namespace {

// The models' defaults are the program's own, those of a job with no options.
const JobSettings kDefaults;

std::string Points(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The paper's size in points, exact, from its PWG name ("iso_a4_210x297mm",
// "na_letter_8.5x11in"), so that CUPS finds the PWG size of it and an IPP
// printer behind the ipp backend is asked for a media size it lists.
struct Size {
  double width, height;
};
Size PaperSize(const Paper& p) {
  const std::string pwg = p.pwg;
  const std::string dims = pwg.substr(pwg.rfind('_') + 1);
  const bool mm = dims.size() > 2 && dims.compare(dims.size() - 2, 2, "mm") == 0;
  const double unit = mm ? 72.0 / 25.4 : 72.0;
  const std::size_t x = dims.find('x');
  return {std::stod(dims.substr(0, x)) * unit, std::stod(dims.substr(x + 1)) * unit};
}

struct Choice {
  std::string key, label, code;
};

// One PickOne option: its keyword, its label, the default and the choices.
void PickOne(std::ostream& out, const std::string& key, const std::string& label, int order,
             const std::string& def, const std::vector<Choice>& choices, const char* ui = "PickOne") {
  out << "*OpenUI *" << key << "/" << label << ": " << ui << "\n";
  out << "*OrderDependency: " << order << " AnySetup *" << key << "\n";
  out << "*Default" << key << ": " << def << "\n";
  for (const Choice& c : choices) out << "*" << key << " " << c.key << "/" << c.label << ": \"" << c.code << "\"\n";
  out << "*CloseUI: *" << key << "\n";
}

// The range of a number that prints with the models' other defaults
// (Letter, Elite, 6 lines per inch, the margins where the menu puts them):
// the top line down to the default bottom line, the bottom line from the
// default top line to the text area's last, any other from low to its high
// end there. A job whose paper, spacing or pitch leaves less room prints
// without a number beyond it, and the filter says so.
struct Range {
  int low, high;
};
Range DefaultRange(const SettingRow& row) {
  if (&row == &kTopLineRow) return {row.low, kDefaults.bottom_margin};
  if (&row == &kBottomLineRow) return {kDefaults.top_margin, High(row, kDefaults)};
  return {row.low, High(row, kDefaults)};
}

// The choices of a number: the models' Auto, what 0 stands for where it lies
// outside the range, then every number of the range at the defaults.
std::vector<Choice> Numbers(const SettingRow& row) {
  std::vector<Choice> choices;
  if (row.ppd_auto) choices.push_back({kAutoChoice, row.ppd_auto, ""});
  if (row.zero) choices.push_back({row.zero->cups, row.zero->ppd, ""});
  for (int n = DefaultRange(row).low; n <= DefaultRange(row).high; ++n)
    choices.push_back({std::to_string(n), row.each ? SettingText(row.each->ppd, row, kDefaults, n) : std::to_string(n), ""});
  return choices;
}

// The option of a row: a switch as a Boolean, True first; a table's rows
// that have a value of their own; a number's choices, its presets, or its
// default alone with a custom number from low to high.
void SettingOption(std::ostream& out, const SettingRow& row) {
  const int value = row.get(kDefaults);
  std::vector<Choice> choices;
  std::string def;
  const char* ui = "PickOne";
  switch (row.kind) {
    case SettingKind::kSwitch:
      for (int i : {1, 0}) choices.push_back({row.choices[i].cups, row.choices[i].ppd, ""});
      def = row.choices[value != 0 ? 1 : 0].cups;
      ui = "Boolean";
      break;
    case SettingKind::kChoice:
      for (int i = 0; i < row.choice_count; ++i)
        if (row.choices[i].cups) choices.push_back({row.choices[i].cups, row.choices[i].ppd, ""});
      def = row.choices[value].cups;
      break;
    case SettingKind::kNumber:
      def = row.ppd_auto ? kAutoChoice : std::to_string(value);
      if (row.ppd_custom)
        choices.push_back({def, def, ""});
      else if (row.presets)
        for (int i = 0; i < row.preset_count; ++i) choices.push_back({row.presets[i].cups, row.presets[i].ppd, ""});
      else
        choices = Numbers(row);
      break;
    case SettingKind::kName: return;
  }
  PickOne(out, row.ppd_keyword, row.ppd_label, row.ppd_order, def, choices, ui);
  // The custom number is a string of at most as many digits as the high
  // end has (the filter reads it as a number and says when it is none):
  // a print dialog and CUPS' web form fill in an int they have no value for
  // with 0, which is no number of the range, where a string starts empty.
  if (row.ppd_custom) {
    out << "*Custom" << row.ppd_keyword << " True/Custom: \"\"\n";
    out << "*ParamCustom" << row.ppd_keyword << " Number/" << row.ppd_label << " (" << row.low << " to "
        << High(row, kDefaults) << "): 1 string 1 " << std::to_string(High(row, kDefaults)).size() << "\n";
  }
}

std::string Options(bool pcl) {
  std::ostringstream out;
  const Paper& standard = PaperOf(kDefaults);
  std::vector<Choice> sizes;
  for (const Paper& p : kPapers) {
    sizes.push_back({p.ppd, p.name,
                     "<</PageSize[" + Points(PaperSize(p).width) + " " + Points(PaperSize(p).height) +
                         "]/ImagingBBox null>>setpagedevice"});
  }
  PickOne(out, kPaperRow.ppd_keyword, kPaperRow.ppd_label, kPaperRow.ppd_order, standard.ppd, sizes);
  PickOne(out, "PageRegion", kPaperRow.ppd_label, kPaperRow.ppd_order, standard.ppd, sizes);
  // What the printer can mark: across, its logical page; down, the text
  // area from half an inch below the top edge.
  out << "*DefaultImageableArea: " << standard.ppd << "\n";
  for (const Paper& p : kPapers) {
    const double left = p.offset * 72.0 / 300.0;
    const double right = left + p.logical_width * 72.0 / 1200.0;
    const double top = PaperHeightPoints(p) - 36.0;
    const double bottom = top - p.text_length * 72.0 / 48.0;
    out << "*ImageableArea " << p.ppd << "/" << p.name << ": \"" << Points(left) << " " << Points(bottom)
        << " " << Points(right) << " " << Points(top) << "\"\n";
  }
  out << "*DefaultPaperDimension: " << standard.ppd << "\n";
  for (const Paper& p : kPapers)
    out << "*PaperDimension " << p.ppd << "/" << p.name << ": \"" << Points(PaperSize(p).width) << " "
        << Points(PaperSize(p).height) << "\"\n";
  if (pcl) {
    // For PDF, PostScript and pictures, which reach the printer as raster.
    PickOne(out, "Resolution", "Resolution", 10, "300dpi",
            {{"300dpi", "300 dpi",
              "<</HWResolution[300 300]/cupsBitsPerColor 1/cupsRowCount 0/cupsRowFeed 0/cupsRowStep 0/"
              "cupsColorSpace 3>>setpagedevice"}});
    PickOne(out, "Duplex", "Both sides", 30, "None",
            {{"None", "Off", "<</Duplex false>>setpagedevice"},
             {"DuplexNoTumble", "Long edge (book)", "<</Duplex true/Tumble false>>setpagedevice"},
             {"DuplexTumble", "Short edge (tablet)", "<</Duplex true/Tumble true>>setpagedevice"}});
  }

  // The program's own settings, each with the choices of its row.
  for (const SettingRow* row : SettingRows())
    if (row->ppd_keyword && row != &kPaperRow) SettingOption(out, *row);
  out << "*DefaultFont: Courier\n";
  out << "*Font Courier: Standard \"(002.004S)\" Standard ROM";
  return out.str();
}

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

}  // namespace
}  // namespace kopran

int main(int argc, char** argv) {
  using namespace kopran;
  if (argc != 4) {
    std::fputs("Usage: kopran2-ppdgen TEMPLATE VERSION OUTPUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "kopran2-ppdgen: can't read %s\n", argv[1]);
    return 1;
  }
  std::string model = text.str();
  const bool pcl = model.find("*KopranOutput: PCL") != std::string::npos;
  model = Replace(Replace(model, "@KOPRAN2_PPD_VERSION@", argv[2]), "@KOPRAN2_PPD_OPTIONS@", Options(pcl));
  std::ofstream out(argv[3], std::ios::binary);
  out << model;
  out.close();
  if (!out) {
    std::fprintf(stderr, "kopran2-ppdgen: can't write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
