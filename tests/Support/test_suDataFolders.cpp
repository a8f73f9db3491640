// The plug's folders derived from its install layout, in a temporary machine: the program below
// <temp>/install, the shell folders at <temp>/appdata and <temp>/docs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Support/msMessageService.h"
#include "Support/suDataFolders.h"
#include "tempFolder.h"

using namespace Support;
using TestSupport::TScopedEnv;
using TestSupport::TTempFolder;

namespace {

// The vendor rows of the string table as the program carries them (Latin-1), split into their
// language alternatives.
std::vector<std::string> VendorTexts(int32_t id) {
  // The texts are raw Latin-1 bytes, so "N\xE3o" holds one byte for the accented letter where a
  // UTF-8 folder name has two. TRegistryDirectory has to bridge that difference when it compares.
  // The table is static and is built on the first call only.
  static const std::map<int32_t, std::vector<std::string>> table = {
      {15100, {"N\xE3o defindo", "Not Defined", "No definido"}},
      {15330, {"Quenlar"}},
      {15331, {"Firma Portuguesa", "Portuguese Firm"}},
      {15101, {"Fim"}},  // the end row is never compared
  };
  // An id without a row gives an empty list, not an error.
  const auto it = table.find(id);
  return it == table.end() ? std::vector<std::string>{} : it->second;
}

// Each test gets its own temporary machine. Both shell folders are only named through the
// environment and not made, so a test decides for itself whether they exist.
class DataFolders : public ::testing::Test {
 protected:
  // Makes the program file below <temp>/install and analyses its path.
  TRegistryDirectory Install(const std::string& layout) {
    // The file has to exist before the constructor runs: for a program that is not there the
    // analysis leaves both folder names empty. Its content plays no part.
    TestSupport::WriteFile(temp / ("install/" + layout), "program");
    return TRegistryDirectory(temp / ("install/" + layout), VendorTexts);
  }

  // Must stay the first member: the two variables below build their values from it, and they are
  // undone before the folder goes away.
  TTempFolder temp;
  TScopedEnv appData{"K3V_COMMON_APPDATA", temp / "appdata"};
  TScopedEnv documents{"K3V_COMMON_DOCUMENTS", temp / "docs"};
};

TEST_F(DataFolders, AValidLayoutGivesBothFoldersBelowTheShellFolders) {
  // Counted upwards from the program, "bin" is the first folder, "Plant A" the second and
  // "Quenlar" the fifth. The second gives the install folder name, the fifth the vendor.
  const TRegistryDirectory dir = Install("Quenlar/K3V Plug/1.2/Plant A/bin/K3VPlug");
  EXPECT_EQ(dir.VendorFolderName(), "Quenlar");
  EXPECT_EQ(dir.InstallFolderName(), "Plant A");
  EXPECT_EQ(dir.ExeFolder(), temp / "install/Quenlar/K3V Plug/1.2/Plant A/bin/");

  // The stale value shows that a failing call empties the output instead of leaving it alone.
  std::string folder = "stale";
  EXPECT_EQ(dir.AppDataFolder(false, folder), ERR_APPDATA_ACCESS) << "the shell folder itself is missing";
  EXPECT_EQ(folder, "");
  EXPECT_EQ(dir.UserDataFolder(false, folder), ERR_USERDATA_ACCESS);
  // With the shell folders in place only the tree below them is missing, so the same calls change
  // from the ACCESS codes to the NOT_FOUND codes.
  ASSERT_TRUE(std::filesystem::create_directories(temp / "appdata"));
  ASSERT_TRUE(std::filesystem::create_directories(temp / "docs"));
  EXPECT_EQ(dir.AppDataFolder(false, folder), ERR_APPDATA_NOT_FOUND);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(dir.UserDataFolder(false, folder), ERR_USERDATA_NOT_FOUND);
  EXPECT_EQ(folder, "");

  // With create the whole chain from the vendor down to "bin" is made in one call, and the result
  // ends with a slash, ready for a file name to be appended.
  ASSERT_EQ(dir.AppDataFolder(true, folder), 0);
  EXPECT_EQ(folder, temp / "appdata/Quenlar/K3V Plug/1.2/Plant A/bin/");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  ASSERT_EQ(dir.UserDataFolder(true, folder), 0);
  EXPECT_EQ(folder, temp / "docs/Quenlar/K3V Plug/1.2/Plant A/bin/");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(dir.AppDataFolder(false, folder), 0) << "found once made";

  // The subfolder may be given with or without its slash; the result ends with exactly one.
  EXPECT_EQ(dir.AppDataSubFolder("Logs/", false, folder), ERR_APPDATA_NOT_FOUND);
  EXPECT_EQ(folder, "");
  ASSERT_EQ(dir.AppDataSubFolder("Logs", true, folder), 0);
  EXPECT_EQ(folder, temp / "appdata/Quenlar/K3V Plug/1.2/Plant A/bin/Logs/");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(DataFolders, TheShellFolderIsMadeOnlyWithCreate) {
  // The docs folder was not made beforehand, so create has to build the shell folder as well as
  // the five levels below it.
  const TRegistryDirectory dir = Install("Quenlar/a/b/c/d/K3VPlug");
  std::string folder;
  ASSERT_EQ(dir.UserDataFolder(true, folder), 0);
  EXPECT_EQ(folder, temp / "docs/Quenlar/a/b/c/d/");
}

TEST_F(DataFolders, InvalidLayoutsKnowNoFolder) {
  struct Case {
    const char* layout;  // below <temp>/install
    const char* installFolder;
  };
  // In the second row the folders upwards are d, c, b, Quenlar, install: the vendor is only the
  // fourth, so the layout fails although its name occurs. The last row shows that a name merely
  // starting with a vendor's name does not count.
  const Case cases[] = {
      {"Other/a/b/c/d/K3VPlug", "c"},      // first of the five is no vendor folder
      {"Quenlar/b/c/d/K3VPlug", "c"},      // four levels: the fifth is "install"
      {"Quenlar/a/b/c/d/e/K3VPlug", "d"},  // six levels: the vendor must be exactly the fifth
      {"Quenlarx/a/b/c/d/K3VPlug", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const TRegistryDirectory dir = Install(c.layout);
    EXPECT_EQ(dir.VendorFolderName(), "");
    EXPECT_EQ(dir.InstallFolderName(), c.installFolder) << "N2 stays as found";
    std::string folder = "stale";
    // Create is passed on purpose: an invalid layout has to be refused before anything is made,
    // which the check after the loop confirms.
    EXPECT_EQ(dir.AppDataFolder(true, folder), ERR_INVALID_INSTALL_DIR);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(dir.UserDataFolder(true, folder), ERR_INVALID_INSTALL_DIR);
    EXPECT_EQ(dir.AppDataSubFolder("Logs/", true, folder), ERR_INVALID_INSTALL_DIR);
  }
  const TRegistryDirectory shallow = Install("K3VPlug");  // fewer than five folders below "/"
  EXPECT_EQ(shallow.VendorFolderName(), "");
  // The program lies directly in "install", so the second folder upwards is the temporary folder
  // itself.
  EXPECT_EQ(shallow.InstallFolderName(), std::filesystem::path(temp.Path()).filename());
  EXPECT_FALSE(std::filesystem::exists(temp / "appdata")) << "nothing is created for an invalid layout";
}

TEST_F(DataFolders, AProgramThatCannotBeFoundKnowsNoFolder) {
  // The layout would be valid, but no file was written. Both names stay empty, while the program's
  // folder is still taken from the path's text.
  const TRegistryDirectory dir(temp / "install/Quenlar/a/b/c/d/K3VPlug", VendorTexts);
  EXPECT_EQ(dir.VendorFolderName(), "");
  EXPECT_EQ(dir.InstallFolderName(), "");
  EXPECT_EQ(dir.ExeFolder(), temp / "install/Quenlar/a/b/c/d/");
  std::string folder;
  EXPECT_EQ(dir.AppDataFolder(true, folder), ERR_INVALID_INSTALL_DIR);

  // Each name stays below the usual limit of 255 bytes, so the file can be made. The length lies
  // in the whole path: 271 bytes below "install/" alone.
  const std::string tooLong =
      "Quenlar/" + std::string(125, 'a') + "/" + std::string(125, 'b') + "/c/d/K3VPlug";
  TestSupport::WriteFile(temp / ("install/" + tooLong));
  EXPECT_EQ(TRegistryDirectory(temp / ("install/" + tooLong), VendorTexts).VendorFolderName(), "");
}

TEST_F(DataFolders, RelativeAndUnresolvedProgramPathsAreExpanded) {
  TestSupport::WriteFile(temp / "install/Quenlar/a/b/c/d/K3VPlug");
  ASSERT_TRUE(std::filesystem::create_directories(temp / "install/link-target"));
  std::filesystem::create_directory_symlink(temp / "install/Quenlar", temp / "install/Vendor link");
  const auto cwd = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is changed only around the constructor
  // and put back before the checks. The results still hold afterwards, which shows that the path
  // is expanded at construction and not when a getter is called.
  std::filesystem::current_path(temp / "install/Quenlar/a");
  const TRegistryDirectory relative("b/c/../c/d/K3VPlug", VendorTexts);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(relative.VendorFolderName(), "Quenlar");
  EXPECT_EQ(relative.ExeFolder(), temp / "install/Quenlar/a/b/c/d/");
  // "Vendor link" is no vendor name itself, so the match can only come from the link's target.
  const TRegistryDirectory linked(temp / "install/Vendor link/a/b/c/d/K3VPlug", VendorTexts);
  EXPECT_EQ(linked.VendorFolderName(), "Quenlar") << "links are resolved like the running program's path";
}

TEST_F(DataFolders, VendorNamesMatchEveryLanguageBlanksAndLetterCase) {
  const TRegistryDirectory dir = Install("Quenlar/a/b/c/d/K3VPlug");
  struct Case {
    const char* name;  // UTF-8, as the file system holds it
    bool vendor;
  };
  // An underscore stands for one blank and letter case is ignored, but nothing else is loosened:
  // two blanks, a hyphen or a letter without its accent do not match.
  const Case cases[] = {
      {"Quenlar", true},
      {"QUENLAR", true},
      {"Not Defined", true},
      {"not_defined", true},
      {"nOT dEFINED", true},
      {"N\xC3\xA3o_defindo", true},  // the Portuguese alternative, whatever the language
      {"N\xC3\x83O DEFINDO", true},  // accented capitals fold too
      {"No definido", true},
      {"Portuguese_Firm", true},
      {"firma portuguesa", true},
      {"N\xE3o_defindo", false},  // Latin-1 bytes are no UTF-8 name
      {"Nao_defindo", false},
      {"Not  Defined", false},
      {"Not-Defined", false},
      {"Quenlar\xE2\x82\xAC", false},  // a character outside Latin-1
      {"Fim", false},                  // the end row
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dir.IsVendorFolder(c.name), c.vendor);
  }
  const TRegistryDirectory accented = Install("N\xC3\xA3o defindo/a/b/c/d/K3VPlug");
  EXPECT_EQ(accented.VendorFolderName(), "N\xC3\xA3o defindo") << "kept as the file system names it";
  std::string folder;
  // The vendor's folder name is carried over to the data folder byte for byte, not replaced by the
  // table's spelling.
  ASSERT_EQ(accented.AppDataFolder(true, folder), 0);
  EXPECT_EQ(folder, temp / "appdata/N\xC3\xA3o defindo/a/b/c/d/");
}

TEST_F(DataFolders, EnsureFolderChecksOrCreatesAndEmptiesThePathOnError) {
  struct Case {
    TFolderKind kind;
    bool create;
    int32_t expected;
  };
  const Case cases[] = {
      {FOLDER_DATA, false, ERR_APPDATA_NOT_FOUND},
      {FOLDER_USER, false, ERR_USERDATA_NOT_FOUND},
      {FOLDER_DATA, true, 0},
      {FOLDER_USER, true, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // The counter gives each case a path of its own; otherwise a folder made by one case would be
    // found by the next. Two levels below it are missing as well.
    const std::string wanted = temp / ("case" + std::to_string(n++) + "/x/y");
    std::string path = wanted;
    EXPECT_EQ(TRegistryDirectory::EnsureFolder(path, c.create, c.kind), c.expected);
    EXPECT_EQ(path, c.expected == 0 ? wanted + "/" : "");
    // Without create the check must leave the disk untouched.
    EXPECT_EQ(std::filesystem::is_directory(wanted), c.create);
  }
  // A plain file standing where a parent folder is needed makes creation fail. The kind then
  // chooses between the two CREATE codes.
  TestSupport::WriteFile(temp / "file");
  std::string path = temp / "file/below";
  EXPECT_EQ(TRegistryDirectory::EnsureFolder(path, true, FOLDER_DATA), ERR_APPDATA_CREATE);
  EXPECT_EQ(path, "");
  path = temp / "file/below/";
  EXPECT_EQ(TRegistryDirectory::EnsureFolder(path, true, FOLDER_USER), ERR_USERDATA_CREATE);
  // An existing folder passes without create and only gains its closing slash.
  path = temp.Path();
  EXPECT_EQ(TRegistryDirectory::EnsureFolder(path, false, FOLDER_DATA), 0);
  EXPECT_EQ(path, temp.Path() + "/");
}

TEST_F(DataFolders, DataFoldersThatCannotBeMadeGiveTheirCodes) {
  const TRegistryDirectory dir = Install("Quenlar/a/b/c/d/K3VPlug");
  // Plain files take the place of the vendor folders: the shell folders exist, but nothing can be
  // made below them.
  TestSupport::WriteFile(temp / "appdata/Quenlar");
  TestSupport::WriteFile(temp / "docs/Quenlar");
  std::string folder;
  EXPECT_EQ(dir.AppDataFolder(true, folder), ERR_APPDATA_CREATE);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(dir.UserDataFolder(true, folder), ERR_USERDATA_CREATE);
  EXPECT_EQ(folder, "");

  // Now the shell folder itself would lie below a plain file, so even create cannot make it and
  // the code is ACCESS instead of CREATE. The existing object sees the new value, so the variable
  // is read at each call.
  TScopedEnv blocked("K3V_COMMON_APPDATA", temp / "appdata/Quenlar/shell");
  EXPECT_EQ(dir.AppDataFolder(true, folder), ERR_APPDATA_ACCESS);
}

TEST_F(DataFolders, PathsRelativeToTheUserDataFolder) {
  const TRegistryDirectory dir = Install("Quenlar/a/b/c/d/K3VPlug");
  std::string user;
  ASSERT_EQ(dir.UserDataFolder(true, user), 0);
  struct Case {
    std::string path;
    std::string relative;
  };
  // Only a path that goes on after the folder's closing slash is shortened. That slash keeps the
  // sibling "dd" from matching "d". Other paths come back unchanged, still with 0.
  const Case cases[] = {
      {user + "Projects/default.PRJ", "Projects/default.PRJ"},
      {user + "x", "x"},
      {user, user},  // the folder itself stays
      {user.substr(0, user.size() - 1), user.substr(0, user.size() - 1)},
      {temp / "docs/Quenlar/a/b/c/dd/x.PRJ", temp / "docs/Quenlar/a/b/c/dd/x.PRJ"},
      {temp / "DOCS/Quenlar/a/b/c/d/x.PRJ", temp / "DOCS/Quenlar/a/b/c/d/x.PRJ"},  // another folder here
      {"/elsewhere/x.PRJ", "/elsewhere/x.PRJ"},
      {"Projects/x.PRJ", "Projects/x.PRJ"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string relative = "stale";
    EXPECT_EQ(dir.MakeRelativePath(c.path, relative), 0);
    EXPECT_EQ(relative, c.relative);
  }

  // The same struct serves the other direction, so its second field holds the expected absolute
  // path here. A leading slash or an empty path leaves the input as it is.
  const Case absolute[] = {
      {"Projects/x.PRJ", user + "Projects/x.PRJ"},
      {"x", user + "x"},
      {"../x", user + "../x"},  // no confinement: ".." stays
      {"/srv/x.PRJ", "/srv/x.PRJ"},
      {"//server/x.PRJ", "//server/x.PRJ"},
      {"", ""},
  };
  for (const Case& c : absolute) {
    SCOPED_TRACE(c.path);
    std::string result = "stale";
    EXPECT_EQ(dir.MakeAbsolutePath(c.path, result), 0);
    EXPECT_EQ(result, c.relative);
  }
}

TEST_F(DataFolders, PathConversionsReportAMissingUserDataFolder) {
  const TRegistryDirectory dir = Install("Quenlar/a/b/c/d/K3VPlug");
  std::string result;
  // On an error the conversions hand the input back unchanged, unlike the folder calls, which
  // empty their output.
  EXPECT_EQ(dir.MakeRelativePath("/x/y", result), ERR_USERDATA_ACCESS);
  EXPECT_EQ(result, "/x/y");
  EXPECT_EQ(dir.MakeAbsolutePath("Projects/x", result), ERR_USERDATA_ACCESS);
  EXPECT_EQ(result, "Projects/x");
  EXPECT_FALSE(std::filesystem::exists(temp / "docs")) << "conversions create nothing";

  const TRegistryDirectory invalid = Install("Other/a/b/c/d/K3VPlug");
  // The docs folder is still missing here too, so the layout is judged before the shell folder is
  // looked at.
  EXPECT_EQ(invalid.MakeAbsolutePath("x", result), ERR_INVALID_INSTALL_DIR);
}

// The process's directory analyses the running test program with the program's own vendor rows.
TEST(ProcessDirectory, UsesTheRunningProgramAndEveryLanguageOfTheStringTable) {
  TRegistryDirectory* dir = GetRegistryDirectory();
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(GetRegistryDirectory(), dir) << "analysed once";
  EXPECT_EQ(dir->ExeFolder(), std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/");
  // The vendor match must not depend on the language chosen for messages, so the same names are
  // tried under both.
  for (int32_t language : {0, 1}) {
    Messages::SetMessageLanguage(language);
    SCOPED_TRACE(language);
    EXPECT_TRUE(dir->IsVendorFolder("Quenlar"));
    EXPECT_TRUE(dir->IsVendorFolder("not_defined"));
    EXPECT_TRUE(dir->IsVendorFolder("N\xC3\xA3o Defindo"));
    EXPECT_TRUE(dir->IsVendorFolder("No definido"));
    EXPECT_FALSE(dir->IsVendorFolder("Invalid install directory"));
  }
  Messages::SetMessageLanguage(0);
  // The pointer in dir is dead from here on. The next call makes a new object, which is freed
  // again so that nothing is left for later tests.
  FreeRegistryDirectory();
  EXPECT_NE(GetRegistryDirectory(), nullptr);
  FreeRegistryDirectory();
}

TEST(GrantUsersWriteLimits, LongOrEmptyPathsFail) {
  EXPECT_EQ(GrantUsersWrite(""), -1);
  // The path is five characters longer than MAX_GRANT_PATH because of its "/tmp/" prefix.
  EXPECT_EQ(GrantUsersWrite("/tmp/" + std::string(MAX_GRANT_PATH, 'a')), -1);
}

}  // namespace
