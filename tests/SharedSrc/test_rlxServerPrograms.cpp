// Starting and closing a server program through the library manager: the program's path comes from
// the machine registry, the running program is found by the window class it announces, and the
// close request ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/pfProcess.h"
#include "Platform/pfRegistry.h"
#include "SharedSrc/rlxTestHost.h"
#include "tests/tempFolder.h"

namespace {

constexpr const char* kKey = "Software\\K3VTest\\StandIn";
constexpr const char* kClass = "K3VStandInTest";

TEST(RlxServerPrograms, StartFindAndCloseAServerProgram) {
  TestSupport::TTempFolder root;
  TestSupport::TScopedEnv registryRoot("K3V_REGISTRY_ROOT", root.Path());
  Platform::TFileRegistry registry(root.Path());
  IRlxTransportManager* manager = TestSupport::TLoadedLibrary::Get().Manager();
  ASSERT_NE(manager, nullptr);

  EXPECT_EQ(manager->StartServerApplication(kKey, kClass, "", 0), 20031);  // no key
  ASSERT_EQ(registry.OpenKey(kKey, true), 0);
  ASSERT_EQ(registry.WriteString(kKey, "Path", root / "missing-program"), 0);
  EXPECT_EQ(manager->StartServerApplication(kKey, kClass, "", 0), 20031);  // no such file

  ASSERT_EQ(registry.WriteString(kKey, "Path", std::string(K3V_BIN_DIR) + "/k3vStandInServer"), 0);
  const std::string parameters = std::string("--window-class ") + kClass;
  ASSERT_EQ(manager->StartServerApplication(kKey, kClass, parameters.c_str(), 20000), 0);
  const int pid = Platform::FindServerProgram(registry, kClass);
  EXPECT_GT(pid, 0);
  // Running already: nothing is started, the registry value is not even read.
  ASSERT_EQ(registry.WriteString(kKey, "Path", root / "missing-program"), 0);
  EXPECT_EQ(manager->StartServerApplication(kKey, kClass, parameters.c_str(), 0), 0);

  EXPECT_EQ(manager->CloseServerApplication(kClass), 0);
  EXPECT_EQ(TestSupport::WaitForChild(pid), 0);
  EXPECT_EQ(Platform::FindServerProgram(registry, kClass), 0);
  EXPECT_EQ(manager->CloseServerApplication(kClass), 0);  // nothing runs: still 0
}

TEST(RlxServerPrograms, AProgramThatNeverAnnouncesItselfIsNotFoundWithinTheWait) {
  TestSupport::TTempFolder root;
  TestSupport::TScopedEnv registryRoot("K3V_REGISTRY_ROOT", root.Path());
  Platform::TFileRegistry registry(root.Path());
  ASSERT_EQ(registry.OpenKey(kKey, true), 0);
  ASSERT_EQ(registry.WriteString(kKey, "Path", std::string(K3V_BIN_DIR) + "/k3vStandInServer"), 0);
  IRlxTransportManager* manager = TestSupport::TLoadedLibrary::Get().Manager();
  // It runs, but announces another class: no window of the asked class appears.
  EXPECT_EQ(manager->StartServerApplication(kKey, "K3VNeverThere", "--window-class K3VOther", 300), 20031);
  int pid = 0;
  for (int i = 0; i < 2000 && pid == 0; ++i) {
    pid = Platform::FindServerProgram(registry, "K3VOther");
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Platform::RequestProgramClose(pid));
  EXPECT_EQ(TestSupport::WaitForChild(pid), 0);
}

TEST(RlxServerPrograms, ParametersSplitAtBlanksWithQuotesGrouping) {
  EXPECT_EQ(Platform::SplitParameters(""), std::vector<std::string>{});
  EXPECT_EQ(Platform::SplitParameters("  -a  b "), (std::vector<std::string>{"-a", "b"}));
  EXPECT_EQ(Platform::SplitParameters("--name \"two words\" x\"y z\""),
            (std::vector<std::string>{"--name", "two words", "xy z"}));
  EXPECT_EQ(Platform::SplitParameters("\"\""), std::vector<std::string>{""});
  EXPECT_EQ(Platform::SplitParameters("a;rm -rf $HOME"), (std::vector<std::string>{"a;rm", "-rf", "$HOME"}));
}

}  // namespace
