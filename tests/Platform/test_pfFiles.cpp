// Whole-file reads and whole-file replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Platform/pfFileErrors.h"
#include "Platform/pfFiles.h"
#include "tempFolder.h"

using namespace Platform;
using TestSupport::ReadFile;
using TestSupport::TTempFolder;
using TestSupport::WriteFile;

namespace {

// ReplaceFile and ReadWholeFile are run against a fresh temporary folder, with the helpers of
// TestSupport checking the bytes independently. Replacement has to be all or nothing, so the tests
// look at contents, at the mode and at the number of folder entries, where a forgotten temporary
// file would show. FailNextFileReplace arms one failure for the next replacement and has to be
// called before each one that should fail.
size_t EntriesIn(const std::string& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// The mask 07777 keeps the set-id and sticky bits besides the permissions. If stat fails the test
// is marked as failed and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

class FilesTest : public ::testing::Test {
 protected:
  TTempFolder temp;
  // Built from temp, so it has to stay declared after it.
  const std::string path = temp / "file.xml";
};

TEST_F(FilesTest, ReplaceMakesOrReplacesTheWholeFile) {
  // The length of 13 counts the zero byte in the middle, which shows that writing does not stop
  // there.
  const std::string bytes("new\0contents\n", 13);
  ASSERT_EQ(ReplaceFile(path, bytes), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(path), bytes);
  // The umask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the new file should get 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf(path), 0666 & ~mask);

  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(ReplaceFile(path, "second"), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(path), "second");
  EXPECT_EQ(ModeOf(path), 0640u);  // an existing file keeps its mode
  ASSERT_EQ(ReplaceFile(path, ""), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(EntriesIn(temp.Path()), 1u);
}

TEST_F(FilesTest, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
  WriteFile(path, "old file");
  const std::string big(100000, 'x');
  // The failure strikes before the first byte, after one byte, at 65536 and one byte before the
  // end at 99999.
  for (const size_t after : {size_t{0}, size_t{1}, size_t{65536}, big.size() - 1}) {
    SCOPED_TRACE(after);
    FailNextFileReplace(after);
    EXPECT_EQ(ReplaceFile(path, big), ERROR_DISK_FULL);
    EXPECT_EQ(ReadFile(path), "old file");
    EXPECT_EQ(EntriesIn(temp.Path()), 1u);  // the temporary file is gone
  }
  // One failure per request.
  ASSERT_EQ(ReplaceFile(path, big), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(path), big);
}

TEST_F(FilesTest, ReplaceFailures) {
  EXPECT_NE(ReplaceFile(temp / "missing/file.xml", "x"), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(temp / "missing"));
  std::filesystem::create_directory(temp / "folder");
  EXPECT_EQ(ReplaceFile(temp / "folder", "x"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(std::filesystem::is_directory(temp / "folder"));
  // Root is not held back by permission bits, so the refusal cannot be provoked there.
  if (!TestSupport::RunningAsRoot()) {
    WriteFile(temp / "ro/file.xml", "old");
    // Only the folder loses its write permission, the file keeps its own. The replacement is still
    // refused, since it needs to make an entry in the folder.
    ASSERT_EQ(::chmod((temp / "ro").c_str(), 0555), 0);
    EXPECT_EQ(ReplaceFile(temp / "ro/file.xml", "new"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFile(temp / "ro/file.xml"), "old");
  }
}

TEST_F(FilesTest, ReadWholeFile) {
  std::string bytes = "stale";
  EXPECT_EQ(ReadWholeFile(temp / "none", bytes, 100), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(ReadWholeFile(temp.Path(), bytes, 100), ERROR_ACCESS_DENIED);

  const std::string data("a\0b\xFF", 4);
  WriteFile(path, data);
  // The limit is inclusive: four bytes fit a limit of 4 and fail with 3, and then nothing of the
  // file is handed out.
  ASSERT_EQ(ReadWholeFile(path, bytes, 4), ERROR_SUCCESS);
  EXPECT_EQ(bytes, data);
  EXPECT_EQ(ReadWholeFile(path, bytes, 3), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(bytes, "");
  WriteFile(path, "");
  ASSERT_EQ(ReadWholeFile(path, bytes, 0), ERROR_SUCCESS);
  EXPECT_EQ(bytes, "");
  // A file whose size the system does not know in advance is read to its end.
  ASSERT_EQ(ReadWholeFile("/proc/self/status", bytes, 1 << 20), ERROR_SUCCESS);
  EXPECT_NE(bytes.find("Name:"), std::string::npos);
  // Files in /proc report a size of 0, so the limit has to hold for the bytes actually read and
  // not for the size asked for beforehand.
  EXPECT_EQ(ReadWholeFile("/proc/self/status", bytes, 10), ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(FilesTest, FileExistsOnlyForFiles) {
  EXPECT_FALSE(FileExists(path));
  WriteFile(path, "x");
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(FileExists(temp.Path()));
}

}  // namespace
