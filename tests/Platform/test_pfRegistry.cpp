// The registry stand-ins: the folder tree below a root and the in-memory fake keep one contract.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "Platform/pfFileErrors.h"
#include "Platform/pfRegistry.h"
#include "Platform/pfRegistryFake.h"
#include "tempFolder.h"

using namespace Platform;
using TestSupport::TTempFolder;

namespace {

// Runs one set of tests against two implementations of TRegistry, one on disk and one in memory,
// so that code tested with the fake can count on the same results from the folder tree. Each
// contract test gets a fresh store and reaches it only through the TRegistry reference from reg().
// Keys have to be created with OpenKey and its create flag before values can be written to them.
// The later tests look at one implementation at a time: the folders and access rights on disk, the
// read-only switch of the fake, and the environment variable that picks the root.
struct FileStore {
  TTempFolder temp;
  // The order of these members matters: root is built from temp and registry from root, and
  // destruction in reverse keeps the folder until the registry is gone.
  std::string root = temp / "registry";
  TFileRegistry registry{root};
};

struct MemoryStore {
  TMemoryRegistry registry;
};

template <typename Store>
class RegistryContract : public ::testing::Test {
 protected:
  Store store;
  TRegistry& reg() { return store.registry; }
};

using Stores = ::testing::Types<FileStore, MemoryStore>;
TYPED_TEST_SUITE(RegistryContract, Stores);

TYPED_TEST(RegistryContract, KeysAreOpenedCreatedAndListed) {
  // The base class depends on the template parameter, so reg() is found only through this->.
  TRegistry& r = this->reg();
  EXPECT_EQ(r.OpenKey("Software\\Quenlar", false), ERROR_FILE_NOT_FOUND);
  // One call makes the whole chain of keys; opening the parent Software\Quenlar below succeeds
  // only because of that.
  ASSERT_EQ(r.OpenKey("Software\\Quenlar\\K3V Plug\\1.2", true), 0);
  EXPECT_EQ(r.OpenKey("Software\\Quenlar\\K3V Plug\\1.2", false), 0);
  EXPECT_EQ(r.OpenKey("Software\\Quenlar", false), 0);
  // The empty name stands for the root itself, which can be opened but, as the delete test shows,
  // not deleted.
  EXPECT_EQ(r.OpenKey("", false), 0);

  bool has = false;
  ASSERT_EQ(r.HasSubKeys("Software\\Quenlar", has), 0);
  EXPECT_TRUE(has);
  ASSERT_EQ(r.HasSubKeys("Software\\Quenlar\\K3V Plug\\1.2", has), 0);
  EXPECT_FALSE(has);
  EXPECT_EQ(r.HasSubKeys("Software\\Missing", has), ERROR_FILE_NOT_FOUND);

  // A value is no sub-key.
  ASSERT_EQ(r.WriteString("Software\\Quenlar\\K3V Plug\\1.2", "Path", "/opt/x"), 0);
  ASSERT_EQ(r.HasSubKeys("Software\\Quenlar\\K3V Plug\\1.2", has), 0);
  EXPECT_FALSE(has);
  // A sibling whose name sorts between the key and its sub-keys does not count as a sub-key.
  ASSERT_EQ(r.OpenKey("Software\\Quenlar\\K3V Plug\\1.2 old", true), 0);
  // A space (0x20) sorts before a backslash (0x5C), so "1.2 old" lands between "1.2" and
  // "1.2\...". A lookup that compares prefixes without the separator would take it for a child.
  ASSERT_EQ(r.HasSubKeys("Software\\Quenlar\\K3V Plug\\1.2", has), 0);
  EXPECT_FALSE(has);
}

TYPED_TEST(RegistryContract, StringValuesRoundTrip) {
  TRegistry& r = this->reg();
  // The marker text shows that a failed read leaves the caller's string alone.
  std::string value = "untouched";
  EXPECT_EQ(r.WriteString("Software\\A", "Path", "x"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(r.OpenKey("Software\\A", true), 0);
  EXPECT_EQ(r.ReadString("Software\\A", "Path", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, "untouched");

  // The byte 0xE3 followed by 'o' is not valid UTF-8, so this passes only if values are kept as
  // plain bytes without recoding.
  const std::string latin1 = "C:\\Programas\\N\xE3o defindo\\K3VPlug";
  ASSERT_EQ(r.WriteString("Software\\A", "Path", latin1), 0);
  ASSERT_EQ(r.WriteString("Software\\A", "User", "all"), 0);
  ASSERT_EQ(r.ReadString("Software\\A", "Path", value), 0);
  EXPECT_EQ(value, latin1);
  ASSERT_EQ(r.WriteString("Software\\A", "Path", ""), 0);  // replaced whole, also by a shorter text
  ASSERT_EQ(r.ReadString("Software\\A", "Path", value), 0);
  // An empty value still exists: reading it returns 0, while a deleted one gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(value, "");

  ASSERT_EQ(r.DeleteValue("Software\\A", "Path"), 0);
  EXPECT_EQ(r.ReadString("Software\\A", "Path", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(r.DeleteValue("Software\\A", "Path"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(r.ReadString("Software\\A", "User", value), 0);
  EXPECT_EQ(value, "all");
}

TYPED_TEST(RegistryContract, DeleteKeyTakesValuesButNeverSubKeysOrTheRoot) {
  TRegistry& r = this->reg();
  ASSERT_EQ(r.OpenKey("Software\\A\\B", true), 0);
  ASSERT_EQ(r.WriteString("Software\\A", "Path", "x"), 0);
  // A key with sub-keys is refused, so a tree has to be deleted from the leaves up: first B, then
  // A.
  EXPECT_EQ(r.DeleteKey("Software\\A"), ERROR_ACCESS_DENIED);
  std::string value;
  EXPECT_EQ(r.ReadString("Software\\A", "Path", value), 0) << "a refused delete keeps the values";

  ASSERT_EQ(r.WriteString("Software\\A\\B", "User", "all"), 0);
  ASSERT_EQ(r.DeleteKey("Software\\A\\B"), 0);
  EXPECT_EQ(r.OpenKey("Software\\A\\B", false), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(r.DeleteKey("Software\\A"), 0);
  EXPECT_EQ(r.DeleteKey("Software\\A"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(r.DeleteKey(""), ERROR_BADKEY);
  // Deleting the last sub-key leaves the emptied parent in place.
  EXPECT_EQ(r.OpenKey("Software", false), 0);
}

TYPED_TEST(RegistryContract, NamesThatCouldLeaveTheRootAreRefused) {
  TRegistry& r = this->reg();
  ASSERT_EQ(r.OpenKey("Software\\A", true), 0);
  // The list covers dot parts, empty parts (a leading, trailing or doubled backslash), forward
  // slashes and an embedded NUL. The explicit length 9 keeps the text after the NUL; without it
  // the string would end up as the valid key "Soft".
  const std::string badKeys[] = {
      "..",         "Software\\..", "Software\\..\\..\\etc", "..\\x", ".",    "Software\\.",
      "\\Software", "Software\\",   "Software\\\\A",         "a/b",   "../x", std::string("Soft\0ware", 9)};
  for (const std::string& key : badKeys) {
    SCOPED_TRACE(key);
    std::string value;
    bool has = false;
    EXPECT_EQ(r.OpenKey(key, true), ERROR_BADKEY);
    // The name is judged before the lookup, otherwise a key that does not exist would give
    // ERROR_FILE_NOT_FOUND here.
    EXPECT_EQ(r.OpenKey(key, false), ERROR_BADKEY);
    EXPECT_EQ(r.WriteString(key, "Path", "x"), ERROR_BADKEY);
    EXPECT_EQ(r.ReadString(key, "Path", value), ERROR_BADKEY);
    EXPECT_EQ(r.HasSubKeys(key, has), ERROR_BADKEY);
    EXPECT_EQ(r.DeleteKey(key), ERROR_BADKEY);
    EXPECT_EQ(r.DeleteValue(key, "Path"), ERROR_BADKEY);
  }
  // Unlike a key, a value has no use for the empty name, so it is refused too. The key itself
  // exists, which leaves the name as the only cause of the error.
  for (const std::string name : {"", ".", "..", "../Path", "a/b"}) {
    SCOPED_TRACE(name);
    std::string value;
    EXPECT_EQ(r.WriteString("Software\\A", name, "x"), ERROR_BADKEY);
    EXPECT_EQ(r.ReadString("Software\\A", name, value), ERROR_BADKEY);
    EXPECT_EQ(r.DeleteValue("Software\\A", name), ERROR_BADKEY);
  }
  EXPECT_EQ(r.OpenKey("Software\\A", false), 0) << "refused names change nothing";
}

// The folder tree itself: what other programs of the machine see.
class FileRegistry : public ::testing::Test {
 protected:
  TTempFolder temp;
};

TEST_F(FileRegistry, KeysAreFoldersAndValuesAreFilesBelowTheRoot) {
  // The trailing slash of the root must not disturb the paths built from it.
  TFileRegistry r(temp / "reg/");
  ASSERT_EQ(r.OpenKey("Software\\Quenlar\\K3V Plug", true), 0);
  ASSERT_EQ(r.WriteString("Software\\Quenlar\\K3V Plug", "Path", "/opt/Quenlar/K3VPlug"), 0);
  EXPECT_EQ(TestSupport::ReadFile(temp / "reg/Software/Quenlar/K3V Plug/Path"), "/opt/Quenlar/K3VPlug");
  // No temporary file stays behind, and nothing was made beside the root.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp / "reg/Software/Quenlar/K3V Plug")) {
    EXPECT_EQ(entry.path().filename(), "Path");
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  // Taken as a path, this key would lead from temp/reg to temp/escaped, which is the place checked
  // next.
  EXPECT_EQ(r.OpenKey("..\\escaped", true), ERROR_BADKEY);
  EXPECT_FALSE(std::filesystem::exists(temp / "escaped"));
}

TEST_F(FileRegistry, AValueAndASubKeyCannotShareAName) {
  TFileRegistry r(temp.Path());
  ASSERT_EQ(r.OpenKey("A\\B", true), 0);
  // The sub-key B is already a folder at the path where the value's file would go. Only the
  // failure is part of the check, not its code.
  EXPECT_NE(r.WriteString("A", "B", "x"), 0);
  std::string value;
  EXPECT_EQ(r.ReadString("A", "B", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(r.DeleteValue("A", "B"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(r.WriteString("A", "C", "x"), 0);
  EXPECT_NE(r.OpenKey("A\\C", true), 0);
}

TEST_F(FileRegistry, AUserWithoutRightsIsDeniedAndNothingChanges) {
  if (TestSupport::RunningAsRoot()) GTEST_SKIP() << "root passes every file-system right";
  TFileRegistry r(temp / "reg");
  ASSERT_EQ(r.OpenKey("Software\\A", true), 0);
  ASSERT_EQ(r.WriteString("Software\\A", "Path", "old"), 0);
  // Adding or removing an entry needs write permission on the folder that holds it. Closing A
  // blocks changes to its values, and closing Software blocks creating B and removing A.
  ASSERT_EQ(::chmod((temp / "reg/Software/A").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((temp / "reg/Software").c_str(), 0555), 0);
  EXPECT_EQ(r.WriteString("Software\\A", "Path", "new"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.OpenKey("Software\\B", true), ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.DeleteValue("Software\\A", "Path"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.DeleteKey("Software\\A"), ERROR_ACCESS_DENIED);
  std::string value;
  ASSERT_EQ(r.ReadString("Software\\A", "Path", value), 0);
  EXPECT_EQ(value, "old");
}

TEST(MemoryRegistry, ReadOnlyRefusesEveryChangeAndKeepsReading) {
  TMemoryRegistry r;
  ASSERT_EQ(r.OpenKey("Software\\A", true), 0);
  ASSERT_EQ(r.WriteString("Software\\A", "Path", "old"), 0);
  r.SetReadOnly(true);
  // Asking to create a key that already exists changes nothing, so it succeeds even when
  // read-only.
  EXPECT_EQ(r.OpenKey("Software\\A", true), 0);
  EXPECT_EQ(r.OpenKey("Software\\B", true), ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.WriteString("Software\\A", "Path", "new"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.DeleteValue("Software\\A", "Path"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(r.DeleteKey("Software\\A"), ERROR_ACCESS_DENIED);
  std::string value;
  ASSERT_EQ(r.ReadString("Software\\A", "Path", value), 0);
  EXPECT_EQ(value, "old");
}

TEST(LocalMachine, RootComesFromTheEnvironment) {
  {
    TestSupport::TScopedEnv env("K3V_REGISTRY_ROOT", std::nullopt);
    EXPECT_EQ(LocalMachineRoot(), "/var/lib/k3v/registry");
  }
  {
    // A variable that is set but empty counts as not set and gives the default root.
    TestSupport::TScopedEnv env("K3V_REGISTRY_ROOT", "");
    EXPECT_EQ(LocalMachineRoot(), "/var/lib/k3v/registry");
  }
  TestSupport::TScopedEnv env("K3V_REGISTRY_ROOT", "/tmp/elsewhere/");
  EXPECT_EQ(LocalMachine().Root(), "/tmp/elsewhere");
}

}  // namespace
