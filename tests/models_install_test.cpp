// The printer models as make install puts them, checked by CUPS' own
// cupstestppd: the build is installed into a staged tree (DESTDIR) below
// CUPS' prefix, where the filter's link lies in CUPS' filter folder of that
// tree, beside links to CUPS' own filters; cupstestppd -R checks every
// filter the models name there.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "filter_cups_fixture.h"

namespace kopran::test {
namespace {

namespace fs = std::filesystem;

class ModelsInstalled : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram("cupstestppd").empty()) GTEST_SKIP() << "cupstestppd is not installed (cups-client)";
    char tmpl[] = "/tmp/kopran2-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    serverbin_ = CupsConfig("--serverbin", "/usr/lib/cups");
    // CUPS' prefix, as the build takes it: the folder above lib/cups.
    ASSERT_NE(serverbin_.find("/lib/"), std::string::npos) << serverbin_;
    cups_prefix_ = serverbin_.substr(0, serverbin_.find("/lib/"));
    const std::string command = "DESTDIR=" + root_ + " cmake --install " + kBuild + " --prefix " +
                                cups_prefix_ + " >" + root_ + "/install.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(root_ + "/install.log");
    models_ = root_ + cups_prefix_ + "/share/ppd/kopran2";
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // Links CUPS' own filters into the staged filter folder, beside ours.
  void LinkCupsFilters() {
    for (const auto& e : fs::directory_iterator(serverbin_ + "/filter")) {
      const fs::path link = root_ + serverbin_ + "/filter/" + e.path().filename().string();
      if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(e.path(), link);
    }
  }

  // cupstestppd -R ROOT on a model; its exit status, its words in *out.
  int TestPpd(const std::string& model, std::string* out) {
    const int status = RunWith({"cupstestppd", "-R", root_, "-v", models_ + "/" + model}, "",
                               root_ + "/test.out", root_ + "/test.err");
    *out = ReadFile(root_ + "/test.out") + ReadFile(root_ + "/test.err");
    return status;
  }

  std::string root_, serverbin_, cups_prefix_, models_;
};

const char* const kModels[] = {"kopran2-laserjet.ppd", "kopran2-pdf.ppd"};

TEST_F(ModelsInstalled, CupstestppdPassesBothInstalledModels) {
  const std::string filter = root_ + serverbin_ + "/filter/kopran2-filter";
  ASSERT_TRUE(fs::exists(filter)) << "the install made no filter link in " << serverbin_ << "/filter";
  EXPECT_EQ(access(filter.c_str(), X_OK), 0) << "the filter's link leads to no program";
  LinkCupsFilters();
  for (const char* model : kModels) {
    SCOPED_TRACE(model);
    ASSERT_TRUE(fs::exists(models_ + "/" + model));
    std::string out;
    EXPECT_EQ(TestPpd(model, &out), 0) << out;
    EXPECT_NE(out.find("NO ERRORS FOUND"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARN"), std::string::npos) << out;
  }
}

// Without the filter in CUPS' filter folder the same check fails and names
// it: the check above looks where CUPS runs filters from.
TEST_F(ModelsInstalled, CupstestppdFailsAModelWhoseFilterIsMissing) {
  LinkCupsFilters();
  fs::remove(root_ + serverbin_ + "/filter/kopran2-filter");
  for (const char* model : kModels) {
    SCOPED_TRACE(model);
    std::string out;
    EXPECT_NE(TestPpd(model, &out), 0) << out;
    EXPECT_NE(out.find("kopran2-filter"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace kopran::test
