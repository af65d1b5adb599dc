// kopran2-ppdgen TEMPLATE VERSION OUTPUT: a printer model (PPD file) from
// its template, with the options of the program written out from the
// program's own tables: the papers of paper/papers.h, the fonts, pitches and
// line spacings of the settings. The template's @KOPRAN2_PPD_VERSION@
// becomes VERSION and @KOPRAN2_PPD_OPTIONS@ the options; the model's
// "*KopranOutput: PCL" adds what the PDF route to a LaserJet needs (its
// resolution) and the sides that PCL prints.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filter/model_choices.h"
#include "paper/papers.h"
#include "job/settings.h"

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

// Auto, then the whole numbers from low to high.
std::vector<Choice> Numbers(int low, int high, const char* auto_label) {
  std::vector<Choice> choices;
  if (auto_label) choices.push_back({kAutoChoice, auto_label, ""});
  for (int n = low; n <= high; ++n) choices.push_back({std::to_string(n), std::to_string(n), ""});
  return choices;
}

std::string Options(bool pcl) {
  std::ostringstream out;
  const Paper& standard = PaperOf(kDefaults);
  std::vector<Choice> sizes;
  for (const Paper& p : kPapers) {
    sizes.push_back({p.ppd, p.name,
                     "<</PageSize[" + std::to_string(PaperWidthPoints(p)) + " " +
                         std::to_string(PaperHeightPoints(p)) + "]/ImagingBBox null>>setpagedevice"});
  }
  PickOne(out, "PageSize", "Media Size", 10, standard.ppd, sizes);
  PickOne(out, "PageRegion", "Media Size", 10, standard.ppd, sizes);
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
    out << "*PaperDimension " << p.ppd << "/" << p.name << ": \"" << PaperWidthPoints(p) << " "
        << PaperHeightPoints(p) << "\"\n";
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

  // The program's own settings, each with the choices of its menu line.
  std::vector<Choice> fonts;
  for (const char* name : kFontNames) fonts.push_back({name, name, ""});
  PickOne(out, "KopranFont", "Font", 20, kFontNames[kDefaults.font], fonts);
  std::vector<Choice> pitches;
  for (int i = 0; i < 2; ++i)
    pitches.push_back({kPitchChoices[i], std::string(i == 0 ? "Pica" : "Elite") + ", " + kPitchChoices[i] +
                                             " characters per inch", ""});
  PickOne(out, "KopranPitch", "Pitch", 20, kPitchChoices[kDefaults.pitch], pitches);
  std::vector<Choice> spacings;
  for (const char* lpi : kLineSpacingChoices) spacings.push_back({lpi, std::string(lpi) + " lines per inch", ""});
  PickOne(out, "KopranLineSpacing", "Line spacing", 20, kLineSpacingChoices[kDefaults.spacing], spacings);
  PickOne(out, "KopranPageNumbers", "Page numbers", 20, kDefaults.paging ? "True" : "False",
          {{"True", "Yes", ""}, {"False", "No", ""}}, "Boolean");
  PickOne(out, "KopranFirstPageNumber", "First page number", 20, std::to_string(kDefaults.first_page),
          {{std::to_string(kDefaults.first_page), std::to_string(kDefaults.first_page), ""}});
  out << "*CustomKopranFirstPageNumber True/Custom: \"\"\n";
  out << "*ParamCustomKopranFirstPageNumber Number/First page number: 1 int 1 " << kLastPageNumber << "\n";
  PickOne(out, "KopranPageNumberColumn", "Page number column", 20, kAutoChoice,
          Numbers(0, kMaxPageNumberColumn, "As the pitch sets it"));
  // The margins: the left edge offset in columns, the top and bottom lines.
  int most_lines = 0;
  for (const Paper& p : kPapers)
    for (const Spacing& spacing : kSpacings) {
      const int lines = static_cast<int>(p.text_length / std::stod(spacing.vmi));
      if (lines > most_lines) most_lines = lines;
    }
  PickOne(out, "KopranLeftOffset", "Left edge offset (columns)", 20, kAutoChoice,
          Numbers(0, kMaxLeftOffset, "As the pitch sets it"));
  PickOne(out, "KopranTopLine", "Top line", 20, kAutoChoice,
          Numbers(1, most_lines, "As the paper and spacing set it"));
  PickOne(out, "KopranBottomLine", "Bottom line", 20, kAutoChoice,
          Numbers(1, most_lines, "As the paper and spacing set it"));
  // The text layout: long lines, tab stops, the header, form feeds and the
  // right margin (points from the sheet's right edge).
  const LayoutSettings& layout = kDefaults.layout;
  PickOne(out, "wrap", "Long lines", 30, layout.wrap ? "True" : "False",
          {{"True", "Wrapped", ""}, {"False", "Cut at the right edge", ""}}, "Boolean");
  std::vector<Choice> tabs = {{"0", "Eight blanks", ""}};
  for (int n = kMinTabStop; n <= kMaxTabStop; ++n)
    tabs.push_back({std::to_string(n), "Every " + std::to_string(n) + " columns", ""});
  PickOne(out, "kopran-tabs", "Tab stops", 30, std::to_string(layout.tab_stop), tabs);
  PickOne(out, "prettyprint", "Header", 30, layout.header ? "True" : "False",
          {{"True", "Title, date and page number", ""}, {"False", "None", ""}}, "Boolean");
  PickOne(out, "kopran-form-feeds", "Form feeds", 30, layout.form_feeds ? "True" : "False",
          {{"True", "Start a new page", ""}, {"False", "Printed as a blank", ""}}, "Boolean");
  PickOne(out, "page-right", "Right margin", 30, "0",
          {{"0", "The page's edge", ""},
           {"36", "0.5 inch", ""},
           {"72", "1 inch", ""},
           {"108", "1.5 inch", ""},
           {"144", "2 inches", ""}});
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
