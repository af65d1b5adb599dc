// A LaserJet queue's both sides and paper as its defaults, in a private
// cupsd (filter_cups_fixture.h): the model's own choices, set with lpadmin,
// are the queue's sides-default and media-default, each answered once, and
// every job prints with them; a job that names no sides takes the queue's
// sides-default too.
#include <string>
#include <vector>

#include "filter_cups_fixture.h"

namespace kopran::test {
namespace {

// The values of a queue's attribute name, each as text, as
// Get-Printer-Attributes answers them: one entry for every time the
// attribute is in the answer.
std::vector<std::string> PrinterAttribute(const std::string& queue, const char* name) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = "ipp://localhost/printers/" + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ipp_t* answer = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  std::vector<std::string> values;
  for (ipp_attribute_t* a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
    if (!ippGetName(a) || std::string(ippGetName(a)) != name) continue;
    char text[256];
    ippAttributeString(a, text, sizeof text);
    values.push_back(text);
  }
  ippDelete(answer);
  return values;
}

class QueueDefaults : public FilterCups {
 protected:
  // The job printed on queue; "" when it did not complete.
  std::string Printed(const std::string& queue, int id) {
    if (id <= 0 || WaitForJob(queue, id) != IPP_JSTATE_COMPLETED) return "";
    return ReadFile(Output(queue));
  }

  // The job as a queue with the model's defaults prints it when the job
  // itself asks for both sides on A4.
  std::string AskedForByTheJob() {
    EXPECT_TRUE(AddQueue("plain", "KOPRAN2 LaserJet")) << Log();
    const std::string pcl = Printed("plain", Submit("plain", {"sides=two-sided-long-edge", "media=A4"}, job_));
    EXPECT_NE(pcl.find("\033&l1S"), std::string::npos) << "no duplex command";
    const std::string letter = Printed("plain", Submit("plain", {"sides=two-sided-long-edge"}, job_));
    EXPECT_FALSE(letter.empty());
    EXPECT_FALSE(pcl == letter) << "A4 prints as Letter";
    return pcl;
  }
};

TEST_F(QueueDefaults, TheModelsDuplexAndPageSizeAreTheQueuesDefaultsOnce) {
  const std::string expected = AskedForByTheJob();
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(AddQueue("kj", "KOPRAN2 LaserJet")) << Log();
  ASSERT_EQ(Run({"lpadmin", "-p", "kj", "-o", "Duplex=DuplexNoTumble", "-o", "PageSize=A4"}), 0) << Log();
  EXPECT_EQ(PrinterAttribute("kj", "sides-default"), std::vector<std::string>{"two-sided-long-edge"});
  EXPECT_EQ(PrinterAttribute("kj", "media-default"), std::vector<std::string>{"iso_a4_210x297mm"});
  const std::string pcl = Printed("kj", Submit("kj", {}, job_));
  EXPECT_TRUE(pcl == expected) << "lp's job is not the job that asks for both sides on A4";
  const std::string ipp = Printed("kj", PrintJob("kj", "text/plain", job_));
  EXPECT_TRUE(ipp == expected) << "an IPP client's job is not the job that asks for both sides on A4";
}

// The scheduler gives a job that names no sides the queue's sides-default
// and media-default, and the filter prints it so.
TEST_F(QueueDefaults, AJobNamingNoSidesTakesTheQueuesSidesDefault) {
  const std::string expected = AskedForByTheJob();
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(AddQueue("kj", "KOPRAN2 LaserJet")) << Log();
  ASSERT_EQ(Run({"lpadmin", "-p", "kj", "-o", "sides-default=two-sided-long-edge", "-o",
                 "media-default=iso_a4_210x297mm"}),
            0)
      << Log();
  const std::string ipp = Printed("kj", PrintJob("kj", "text/plain", job_));
  EXPECT_TRUE(ipp == expected) << "the job is not the job that asks for both sides on A4";
}

}  // namespace
}  // namespace kopran::test
