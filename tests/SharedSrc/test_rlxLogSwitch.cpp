// The library's log is switched on by a file "RlxTransport.log" beside the host program: this test
// copies itself into a temporary folder and runs the copy as the host, with and without that file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Platform/pfProcess.h"
#include "Platform/pfSystem.h"
#include "SharedSrc/rlxTestHost.h"
#include "tests/tempFolder.h"

namespace {

constexpr const char* kChildVariable = "K3V_RLX_LOG_CHILD";

// Runs only in the copy: loads the library and says whether it made a logger.
TEST(RlxLogChild, LoadsTheLibrary) {
  const char* expect = std::getenv(kChildVariable);
  if (expect == nullptr) GTEST_SKIP() << "runs inside the log switch test only";
  IRlxTransportManager* manager = TestSupport::TLoadedLibrary::Get().Manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetLogger() != nullptr, std::string(expect) == "1");
}

void RunCopy(const TestSupport::TTempFolder& folder, bool withLogFile) {
  const std::string host = folder / "host";
  std::filesystem::copy_file(Platform::ProgramPath(), host,
                             std::filesystem::copy_options::overwrite_existing);
  if (withLogFile && !std::filesystem::exists(folder / "RlxTransport.log"))
    TestSupport::WriteFile(folder / "RlxTransport.log");
  TestSupport::TScopedEnv child(kChildVariable, std::string(withLogFile ? "1" : "0"));
  int pid = 0;
  ASSERT_EQ(Platform::StartProgram(host, {"--gtest_filter=RlxLogChild.*"}, pid), 0);
  EXPECT_EQ(TestSupport::WaitForChild(pid), 0);
}

TEST(RlxLogSwitch, WithoutTheFileNothingIsLoggedAndNoFileIsMade) {
  TestSupport::TTempFolder folder;
  RunCopy(folder, false);
  EXPECT_FALSE(std::filesystem::exists(folder / "RlxTransport.log"));
}

TEST(RlxLogSwitch, WithTheFileTheStartIsAppendedToIt) {
  TestSupport::TTempFolder folder;
  RunCopy(folder, true);
  const std::string text = TestSupport::ReadFile(folder / "RlxTransport.log");
  EXPECT_NE(text.find("Transport Layer DLL - Log File"), std::string::npos) << text;
  EXPECT_NE(text.find("RlxTransport Dll started..."), std::string::npos) << text;
  RunCopy(folder, true);  // appended, not made anew
  const std::string again = TestSupport::ReadFile(folder / "RlxTransport.log");
  EXPECT_GT(again.size(), text.size());
  EXPECT_EQ(again.compare(0, text.size(), text), 0);
}

}  // namespace
