// The installation's registry key, written and removed in a machine registry below a temporary
// root (K3V_REGISTRY_ROOT).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Platform/pfRegistryFake.h"
#include "Support/suInstallKey.h"
#include "tempFolder.h"

using namespace Support;
using TestSupport::TTempFolder;

namespace {

// The last key a removal may delete. The walk up from an application key ends here, so other keys
// under Software survive it.
const std::string STOP_KEY = SoftwareKey("Quenlar");

// Company, product and version stay fixed so that the tests vary the installation folder alone.
// KeyOf("Plant A") lies five keys below Software, and a full removal has to climb through all
// five.
std::string KeyOf(const std::string& installFolder) {
  return AppRegistryKey("Quenlar", "K3V Plug", 1, 2, installFolder, "K3VPlug");
}

// The registry in use here is a directory tree: a key is a folder below temp/reg and a value is a
// file in it. The tests can therefore check results through the file system, with slashes in place
// of backslashes.
class InstallKey : public ::testing::Test {
 protected:
  bool KeyExists(const std::string& relative) {
    return std::filesystem::is_directory(temp / ("reg/" + relative));
  }

  TTempFolder temp;
  // Must stay declared after temp, whose path its initialiser uses. It names temp/reg without
  // creating it, and the refusal test relies on that folder being absent at first.
  TestSupport::TScopedEnv root{"K3V_REGISTRY_ROOT", temp / "reg"};
};

TEST(InstallKeyNames, KeyTextsAreFormedAsTheInstallerExpects) {
  EXPECT_EQ(SoftwareKey("Quenlar"), "Software\\Quenlar");
  EXPECT_EQ(KeyOf("Plant A"), "Software\\Quenlar\\K3V Plug\\1.2\\Plant A\\K3VPlug");
  EXPECT_EQ(AppRegistryKey("C", "P", 10, 0, "I", "F"), "Software\\C\\P\\10.0\\I\\F");
}

TEST_F(InstallKey, WrittenValuesAreFilesOfTheKey) {
  ASSERT_EQ(WriteInstallValues(KeyOf("Plant A"), "all", "/opt/Quenlar/K3V Plug/1.2/Plant A/bin/K3VPlug"), 0);
  const std::string folder = temp / "reg/Software/Quenlar/K3V Plug/1.2/Plant A/K3VPlug/";
  EXPECT_EQ(TestSupport::ReadFile(folder + "Path"), "/opt/Quenlar/K3V Plug/1.2/Plant A/bin/K3VPlug");
  EXPECT_EQ(TestSupport::ReadFile(folder + "User"), "all");
  // The second path is shorter than the first, so a write that failed to truncate the old value
  // would leave its tail behind.
  ASSERT_EQ(WriteInstallValues(KeyOf("Plant A"), "all", "/opt/new"), 0) << "writing again replaces";
  EXPECT_EQ(TestSupport::ReadFile(folder + "Path"), "/opt/new");
}

TEST_F(InstallKey, RemovingWalksUpToAndIncludingTheStopKey) {
  ASSERT_EQ(WriteInstallValues(KeyOf("Plant A"), "all", "/p"), 0);
  ASSERT_EQ(WriteInstallValues(SoftwareKey("Other\\Product"), "all", "/q"), 0);
  ASSERT_EQ(DeleteRegistryKeyTree(STOP_KEY, KeyOf("Plant A")), 0);
  EXPECT_FALSE(KeyExists("Software/Quenlar"));
  EXPECT_TRUE(KeyExists("Software/Other/Product")) << "above the stop key nothing is touched";
  EXPECT_EQ(DeleteRegistryKeyTree(STOP_KEY, KeyOf("Plant A")), ERR_REGISTERED_APP_NOT_FOUND)
      << "a second removal finds nothing";
}

TEST_F(InstallKey, ASiblingInstallationIsLeftInPlace) {
  ASSERT_EQ(WriteInstallValues(KeyOf("Plant A"), "all", "/a"), 0);
  ASSERT_EQ(WriteInstallValues(KeyOf("Plant B"), "all", "/b"), 0);
  // The walk removes K3VPlug and Plant A, then meets 1.2, which still holds Plant B. Stopping at a
  // parent that is still in use counts as success, hence 0.
  ASSERT_EQ(DeleteRegistryKeyTree(STOP_KEY, KeyOf("Plant A")), 0);
  EXPECT_FALSE(KeyExists("Software/Quenlar/K3V Plug/1.2/Plant A"));
  EXPECT_TRUE(KeyExists("Software/Quenlar/K3V Plug/1.2/Plant B/K3VPlug"));
  EXPECT_EQ(TestSupport::ReadFile(temp / "reg/Software/Quenlar/K3V Plug/1.2/Plant B/K3VPlug/Path"), "/b");
}

TEST_F(InstallKey, AKeyThatStillHoldsSubKeysIsKept) {
  ASSERT_EQ(WriteInstallValues(KeyOf("Plant A"), "all", "/a"), 0);
  // The start key itself still holds 1.2, so nothing is deleted, and the call still returns 0.
  ASSERT_EQ(DeleteRegistryKeyTree(STOP_KEY, SoftwareKey("Quenlar\\K3V Plug")), 0);
  EXPECT_TRUE(KeyExists("Software/Quenlar/K3V Plug/1.2/Plant A/K3VPlug"));
}

TEST_F(InstallKey, AWalkThatMissesTheStopKeyRunsOutOfParents) {
  ASSERT_EQ(WriteInstallValues("Loose\\Key", "all", "/a"), 0);
  // No parent of this key is the stop key. The walk deletes Key and then Loose before it runs out,
  // so the error code does not mean that nothing was removed.
  EXPECT_EQ(DeleteRegistryKeyTree(STOP_KEY, "Loose\\Key"), ERR_REMOVE_REGISTERED_APP);
  EXPECT_FALSE(KeyExists("Loose"));
}

TEST_F(InstallKey, NamesThatLeaveTheRegistryAreRefused) {
  // Taken as a path, the two parent steps climb from reg/Software to the temporary root, which is
  // why temp/outside is checked below.
  const std::string outside = "Software\\..\\..\\outside";
  EXPECT_EQ(WriteInstallValues(outside, "all", "/a"), ERR_ACTIVATE_REGISTERED_APP);
  EXPECT_EQ(WriteInstallValues(KeyOf(".."), "all", "/a"), ERR_ACTIVATE_REGISTERED_APP);
  EXPECT_EQ(WriteInstallValues(KeyOf(""), "all", "/a"), ERR_ACTIVATE_REGISTERED_APP);
  EXPECT_FALSE(std::filesystem::exists(temp / "outside"));
  EXPECT_FALSE(std::filesystem::exists(temp / "reg")) << "nothing was created";
  // Made by hand because the refused writes left no registry folder. The removal now has a real
  // key that a followed ".." could damage.
  ASSERT_EQ(std::filesystem::create_directories(temp / "reg/Software/Quenlar"), true);
  EXPECT_EQ(DeleteRegistryKeyTree(STOP_KEY, "Software\\Quenlar\\.."), ERR_REGISTERED_APP_NOT_FOUND);
  EXPECT_TRUE(KeyExists("Software/Quenlar"));
}

// Without rights on the registry both operations fail with their codes and change nothing.
TEST(InstallKeyRights, AReadOnlyRegistryGivesTheCodes) {
  Platform::TMemoryRegistry registry;
  ASSERT_EQ(WriteInstallValues(registry, KeyOf("Plant A"), "all", "/a"), 0);
  // Plant A has to be written before this switch; the checks below need an existing value that
  // could be changed.
  registry.SetReadOnly(true);
  EXPECT_EQ(WriteInstallValues(registry, KeyOf("Plant B"), "all", "/b"), ERR_ACTIVATE_REGISTERED_APP);
  EXPECT_EQ(WriteInstallValues(registry, KeyOf("Plant A"), "all", "/new"), ERR_ACTIVATE_REGISTERED_APP);
  // A removal without rights gives the same code as a missing key, so a caller cannot tell the two
  // apart by the result.
  EXPECT_EQ(DeleteRegistryKeyTree(registry, STOP_KEY, KeyOf("Plant A")), ERR_REGISTERED_APP_NOT_FOUND);
  std::string value;
  ASSERT_EQ(registry.ReadString(KeyOf("Plant A"), "Path", value), 0);
  EXPECT_EQ(value, "/a");
}

TEST_F(InstallKey, AUserWithoutFileRightsGetsTheCodes) {
  if (TestSupport::RunningAsRoot()) GTEST_SKIP() << "root passes every file-system right";
  ASSERT_EQ(WriteInstallValues(KeyOf("Plant A"), "all", "/a"), 0);
  // Mode 0555 takes away writing but keeps reading and searching, so the value can still be read
  // at the end. The Path file keeps its own mode: the refused rewrite of Plant A comes from the
  // folder rights.
  for (const char* folder : {"reg", "reg/Software", "reg/Software/Quenlar", "reg/Software/Quenlar/K3V Plug",
                             "reg/Software/Quenlar/K3V Plug/1.2", "reg/Software/Quenlar/K3V Plug/1.2/Plant A",
                             "reg/Software/Quenlar/K3V Plug/1.2/Plant A/K3VPlug"})
    ASSERT_EQ(::chmod((temp / folder).c_str(), 0555), 0);
  EXPECT_EQ(WriteInstallValues(KeyOf("Plant B"), "all", "/b"), ERR_ACTIVATE_REGISTERED_APP);
  EXPECT_EQ(WriteInstallValues(KeyOf("Plant A"), "all", "/new"), ERR_ACTIVATE_REGISTERED_APP);
  EXPECT_EQ(DeleteRegistryKeyTree(STOP_KEY, KeyOf("Plant A")), ERR_REGISTERED_APP_NOT_FOUND);
  EXPECT_EQ(TestSupport::ReadFile(temp / "reg/Software/Quenlar/K3V Plug/1.2/Plant A/K3VPlug/Path"), "/a");
}

}  // namespace
