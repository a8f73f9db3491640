// Data protection: round trips under one user's key, and every way a stored text can fail to open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Platform/pfDataProtection.h"
#include "tempFolder.h"

namespace {

using TestSupport::TScopedEnv;
using TestSupport::TTempFolder;

// Values are protected and opened again under a key file that lives below XDG_CONFIG_HOME, which
// the fixture points into a temporary folder for the length of each test. Protecting makes the key
// when there is none, whereas opening only reads it. Tests that need a second user put another
// TScopedEnv over the fixture's. A refused text gives -1 and an emptied output.
class DataProtectionTest : public ::testing::Test {
 protected:
  TTempFolder folder;
  // Declared after folder because its initializer uses folder, which also means the variable is
  // restored before the folder object goes.
  TScopedEnv config{"XDG_CONFIG_HOME", folder / "config"};
};

TEST_F(DataProtectionTest, RoundTripsAnyBytesAndMakesAPrivateKeyFile) {
  // The explicit length of 5 keeps the leading zero byte, at which a plain C string would end.
  const std::string values[] = {"", "a", std::string("\0\xff\x01 x", 5), std::string(300, 'z')};
  for (const std::string& value : values) {
    std::string text, back;
    ASSERT_EQ(Platform::ProtectData(value, text), 0);
    EXPECT_TRUE(Platform::IsProtectedText(text));
    // An empty value is found in every text and a single letter may turn up by chance, so only the
    // values of 5 and 300 bytes are searched for.
    if (value.size() > 4) {
      EXPECT_EQ(text.find(value), std::string::npos);  // the value itself never shows
    }
    ASSERT_EQ(Platform::UnprotectData(text, back), 0);
    EXPECT_EQ(back, value);
  }
  struct stat st {};
  ASSERT_EQ(::stat(Platform::DataProtectionKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat((folder / "config/K3VPlug").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DataProtectionTest, SameValueGivesDifferentTexts) {
  std::string a, b;
  ASSERT_EQ(Platform::ProtectData("secret", a), 0);
  ASSERT_EQ(Platform::ProtectData("secret", b), 0);
  // Equal secrets must not be recognizable by comparing their stored texts.
  EXPECT_NE(a, b);
}

TEST_F(DataProtectionTest, AnotherUsersKeyDoesNotOpenTheText) {
  std::string text, value = "x";
  ASSERT_EQ(Platform::ProtectData("secret", text), 0);
  TScopedEnv other("XDG_CONFIG_HOME", folder / "other");
  EXPECT_EQ(Platform::UnprotectData(text, value), -1) << "no key: none is made on reading";
  EXPECT_TRUE(value.empty());
  EXPECT_FALSE(std::filesystem::exists(Platform::DataProtectionKeyPath()));
  std::string otherText;
  ASSERT_EQ(Platform::ProtectData("y", otherText), 0);  // now the other user has a key of its own
  // This time a key exists, so the refusal comes from the wrong key and not from a missing one as
  // above.
  EXPECT_EQ(Platform::UnprotectData(text, value), -1);
}

TEST_F(DataProtectionTest, ChangedOrForeignTextsAreRefused) {
  std::string text;
  ASSERT_EQ(Platform::ProtectData("secret", text), 0);
  std::string flipped = text;
  // Index 10 lies behind the four characters of the prefix, so the payload is what changes.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // The last case differs from a valid text only in the case of its prefix, so the prefix has to
  // match exactly.
  const std::string cases[] = {
      flipped,
      text.substr(0, text.size() - 4),
      "dp1:",
      "dp1:!!!!",
      "dp1:" + std::string(20, 'A'),  // shorter than nonce and tag
      "secret",                       // a legacy clear value
      "c2VjcmV0",                     // a legacy scrambled value
      "DP1:" + text.substr(4),
  };
  for (const std::string& bad : cases) {
    std::string value = "x";
    EXPECT_EQ(Platform::UnprotectData(bad, value), -1) << bad;
    EXPECT_TRUE(value.empty());
  }
}

TEST_F(DataProtectionTest, ABrokenKeyFileIsNeitherUsedNorReplaced) {
  TestSupport::WriteFile(folder / "config/K3VPlug/data-protection.key", "short");
  std::string text;
  EXPECT_EQ(Platform::ProtectData("secret", text), -1);
  EXPECT_TRUE(text.empty());
  // Writing a new key over a damaged one would end the chance of restoring the old key and opening
  // the texts made with it.
  EXPECT_EQ(TestSupport::ReadFile(folder / "config/K3VPlug/data-protection.key"), "short");
}

// Only the prefix is looked at, colon included: dp1:abc counts as protected although nothing here
// says that it would open.
TEST(DataProtection, PrefixTellsProtectedFromLegacyTexts) {
  EXPECT_TRUE(Platform::IsProtectedText("dp1:abc"));
  EXPECT_FALSE(Platform::IsProtectedText("dp1"));
  EXPECT_FALSE(Platform::IsProtectedText("abc"));
  EXPECT_FALSE(Platform::IsProtectedText(""));
}

}  // namespace
