// Shell folders, folder creation, full paths and the Users group's rights on a folder.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/pfFileErrors.h"
#include "Platform/pfFolders.h"
#include "tempFolder.h"

using namespace Platform;
using TestSupport::TScopedEnv;
using TestSupport::TTempFolder;

namespace {

// GetShellFolder, CreateFolderChain, ExpandFullPath and GrantUsersWrite are tried on temporary
// folders, with the environment variables that steer them set or removed for one scope at a time.
// The shell folder tests go from explicit variables to the defaults, which differ between root and
// other users. The rights tests depend on the machine's groups and on its file system, so they
// skip or relax checks where these give no support.
class ShellFolders : public ::testing::Test {
 protected:
  TTempFolder temp;
};

TEST_F(ShellFolders, EnvironmentNamesTheFoldersAndCreateMakesThem) {
  struct Case {
    TShellFolder which;
    const char* variable;
  };
  for (const Case& c :
       {Case{SF_COMMON_APPDATA, "K3V_COMMON_APPDATA"}, Case{SF_COMMON_DOCUMENTS, "K3V_COMMON_DOCUMENTS"}}) {
    SCOPED_TRACE(c.variable);
    // The two slashes at the end test normalizing: the path that comes back ends in exactly one.
    const std::string folder = temp / (std::string(c.variable) + "/deep/shared//");
    TScopedEnv env(c.variable, folder);
    std::string path = "stale";
    // Without the create flag a missing folder is an error and the stale path is emptied, so a
    // caller cannot go on with an old value.
    EXPECT_EQ(GetShellFolder(c.which, false, path), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(path, "");
    ASSERT_EQ(GetShellFolder(c.which, true, path), 0);
    EXPECT_EQ(path, temp / (std::string(c.variable) + "/deep/shared/"));
    EXPECT_TRUE(FolderExists(path));
    EXPECT_EQ(GetShellFolder(c.which, false, path), 0);
  }
}

TEST_F(ShellFolders, AFolderThatCannotBeMadeFails) {
  // A regular file stands where a parent folder would be needed, which makes creation fail for
  // root as well.
  TestSupport::WriteFile(temp / "file");
  TScopedEnv env("K3V_COMMON_APPDATA", temp / "file/below");
  std::string path;
  EXPECT_NE(GetShellFolder(SF_COMMON_APPDATA, true, path), 0);
  EXPECT_EQ(path, "");
}

TEST_F(ShellFolders, DefaultsFollowTheUser) {
  // An empty optional removes the variable for the scope, so a setting on the test machine cannot
  // hide the defaults.
  TScopedEnv appData("K3V_COMMON_APPDATA", std::nullopt);
  TScopedEnv documents("K3V_COMMON_DOCUMENTS", std::nullopt);
  std::string path;
  // Root gets the system-wide folders, for which HOME and the XDG variables play no part, so the
  // rest of the test is left out.
  if (TestSupport::RunningAsRoot()) {
    ASSERT_EQ(GetShellFolder(SF_COMMON_APPDATA, false, path), 0);
    EXPECT_EQ(path, "/var/lib/");
    ASSERT_EQ(GetShellFolder(SF_COMMON_DOCUMENTS, true, path), 0);
    EXPECT_EQ(path, "/srv/");
    return;
  }
  TScopedEnv home("HOME", temp.Path());
  // With this variable removed, user-dirs.dirs is looked for in .config below HOME, where the test
  // writes it further down.
  TScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  {
    TScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ASSERT_EQ(GetShellFolder(SF_COMMON_APPDATA, true, path), 0);
    EXPECT_EQ(path, temp / ".local/share/");
  }
  {
    TScopedEnv data("XDG_DATA_HOME", temp / "data");
    ASSERT_EQ(GetShellFolder(SF_COMMON_APPDATA, true, path), 0);
    EXPECT_EQ(path, temp / "data/");
  }
  ASSERT_EQ(GetShellFolder(SF_COMMON_DOCUMENTS, false, path), 0);
  EXPECT_EQ(path, temp.Path() + "/") << "without user-dirs.dirs the documents folder is the home";
  // The call before this one found no such file and the next one does, so the answer may not be
  // cached. The reader also has to pass over the comment and the desktop entry and to replace
  // $HOME.
  TestSupport::WriteFile(temp / ".config/user-dirs.dirs",
                         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  ASSERT_EQ(GetShellFolder(SF_COMMON_DOCUMENTS, true, path), 0);
  EXPECT_EQ(path, temp / "Dokumente/");
}

TEST(Folders, CreateFolderChainAndFullPaths) {
  TTempFolder temp;
  ASSERT_EQ(CreateFolderChain(temp / "a/b/c/"), 0);
  EXPECT_TRUE(FolderExists(temp / "a/b/c"));
  EXPECT_EQ(CreateFolderChain(temp / "a/b/c"), 0) << "an existing folder is success";
  TestSupport::WriteFile(temp / "a/file");
  EXPECT_NE(CreateFolderChain(temp / "a/file/d"), 0);
  EXPECT_FALSE(FolderExists(temp / "a/file"));

  std::string full = "unchanged";
  EXPECT_EQ(ExpandFullPath(temp / "a/missing", full), ERROR_FILE_NOT_FOUND);
  // Unlike GetShellFolder, a failed expansion leaves the output as it was.
  EXPECT_EQ(full, "unchanged");
  // The path goes a/b, a, a/b, a/b/c, a/b, a and ends at a/file. The expected value is canonical
  // too, because the temporary folder may itself be reached through a link.
  ASSERT_EQ(ExpandFullPath(temp / "a/b/../b/c/./../../file", full), 0);
  EXPECT_EQ(full, std::filesystem::canonical(temp / "a/file").string());

  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(temp / "a/b");
  const int32_t rc = ExpandFullPath("../file", full);
  // The working folder belongs to the whole process, so it is put back before the assertion, which
  // would leave the test early on failure.
  std::filesystem::current_path(cwd);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(full, std::filesystem::canonical(temp / "a/file").string());
}

// The effective group is asked for separately because getgroups need not list it. If getgroups
// fails, with more than 256 groups for instance, n is -1, the loop does not run and the answer is
// no.
bool InGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  gid_t groups[256];
  const int n = ::getgroups(256, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] == gid) return true;
  }
  return false;
}

TEST(GrantUsersWrite, NewFilesAndFoldersInheritTheGroupAndItsWrite) {
  const group* users = ::getgrnam(USERS_GROUP);
  if (users == nullptr) GTEST_SKIP() << "no group users on this machine";
  // The number is copied at once because getgrnam returns storage that a later lookup may
  // overwrite.
  const gid_t gid = users->gr_gid;
  TTempFolder temp;
  const std::string folder = temp / "data";
  ASSERT_EQ(CreateFolderChain(folder), 0);
  if (!TestSupport::RunningAsRoot() && !InGroup(gid)) {
    EXPECT_EQ(GrantUsersWrite(folder), -1) << "a user outside the group cannot hand the folder to it";
    return;
  }
  ASSERT_EQ(GrantUsersWrite(folder), 0);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, gid);
  // The set-group-ID bit makes new entries take the folder's group instead of their creator's.
  EXPECT_EQ(st.st_mode & (S_IRWXG | S_ISGID), static_cast<mode_t>(S_IRWXG | S_ISGID));

  // This mask would normally strip group write, turning 0777 into 0755, so a group write bit found
  // later must come from the folder's default list.
  const mode_t oldMask = ::umask(022);
  TestSupport::WriteFile(folder + "/settings.SXF", "x");
  ASSERT_EQ(::mkdir((folder + "/Logs").c_str(), 0777), 0);
  ::umask(oldMask);
  for (const std::string& made : {folder + "/settings.SXF", folder + "/Logs"}) {
    SCOPED_TRACE(made);
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, gid);
    // A size of 0 only asks for the attribute's length. The result is negative where there is no
    // default list, and then group write cannot be expected under this umask.
    const bool acls = ::getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) > 0;
    if (acls) {
      EXPECT_TRUE(st.st_mode & S_IWGRP) << "the default list gives group write despite the umask";
    }
  }
  ASSERT_EQ(::stat((folder + "/Logs").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_ISGID) << "sub-folders pass the group on";
  EXPECT_EQ(GrantUsersWrite(folder), 0) << "granting twice is harmless";
}

TEST(GrantUsersWrite, AMissingFolderFails) {
  TTempFolder temp;
  EXPECT_EQ(GrantUsersWrite(temp / "missing"), -1);
  TestSupport::WriteFile(temp / "file");
  // A regular file is refused although it exists, since the grant is meant for folders.
  EXPECT_EQ(GrantUsersWrite(temp / "file"), -1);
}

}  // namespace
