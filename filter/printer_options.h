// What a LaserJet does with a job's options that are not the page layout's:
// both sides of the sheet with PCL's duplex command, landscape and two
// pages a sheet as the program's own settings; the options that PCL cannot
// do on a text job (the pages in reverse order, a mirror image) are left
// out, each named in a line for the scheduler's WARNING:, so that none is
// dropped in silence.
#pragma once
#include <string>
#include <vector>

#include "filter/options.h"
#include "job/page_selection.h"

namespace kopran {

struct PclJob {
  Sides sides = Sides::kOne;
  // Collated copies (collate, or multiple-document-handling's
  // separate-documents-collated-copies): each copy is the whole job again,
  // where PCL's copies command prints each page as often in turn.
  bool collate = false;
};

// The page options a LaserJet does on its own, as the program's: landscape
// and orientation-requested=4 turn the page (kopran-landscape), number-up=2
// puts two pages on a sheet (kopran-two-up); they leave the options for
// those. A value it cannot print (a reversed orientation, more than two
// pages a sheet) is left out, named in dropped.
void PclPageOptions(OptionList& job, std::vector<std::string>& dropped);

// The sides from the job's sides= (IPP's one-sided, two-sided-long-edge,
// two-sided-short-edge) or Duplex= (the PPD's None, DuplexNoTumble,
// DuplexTumble), else from the model's Duplex default, and the collation.
// A value that is none of these goes to the next of them (one-sided after
// the last), and an option that the printer cannot do on text is left out:
// a line in dropped for each, naming the option and its value.
void PclJobOptions(const OptionList& job, const OptionList& model, PclJob* out, std::vector<std::string>& dropped);

}  // namespace kopran
