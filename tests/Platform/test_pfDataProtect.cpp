// Protected secrets: round trip with the user's key, refusal of tampered or foreign texts, and the
// key file's rights.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Platform/pfDataProtect.h"
#include "tempFolder.h"

namespace {

using TestSupport::TScopedEnv;
using TestSupport::TTempFolder;

// Secrets go through ProtectText and back through UnprotectText while XDG_CONFIG_HOME points at a
// temporary folder, which keeps the key file out of the real user's configuration. The key is
// found through that variable, so changing it has the effect of changing the user. Results are 0
// or -1, and the output string is checked for leftovers from before the call.
TEST(DataProtect, RoundTripWithTheUsersKey) {
  TTempFolder folder;
  TScopedEnv config("XDG_CONFIG_HOME", folder.Path());
  for (const std::string& clear : {std::string(), std::string("pw"), std::string(200, '\xE9')}) {
    std::string text, back = "stale";
    ASSERT_EQ(0, Platform::ProtectText(clear, text));
    EXPECT_TRUE(Platform::IsProtectedText(text));
    if (!clear.empty()) {
      // The empty value is left out because find of an empty string succeeds at position 0 in
      // every text.
      EXPECT_EQ(std::string::npos, text.find(clear));
    }
    ASSERT_EQ(0, Platform::UnprotectText(text, back));
    EXPECT_EQ(clear, back);
  }
  struct stat info {};
  ASSERT_EQ(0, ::stat((folder.Path() + "/K3VPlug/secret.key").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777u);
  EXPECT_EQ(32, info.st_size);
}

TEST(DataProtect, TamperedForeignAndClearTextsAreRefused) {
  TTempFolder mine, other;
  std::string text;
  {
    TScopedEnv config("XDG_CONFIG_HOME", mine.Path());
    ASSERT_EQ(0, Platform::ProtectText("secret", text));
    std::string tampered = text;
    // Choosing B when the character is already A guarantees that the text really changes.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    std::string clear = "stale";
    EXPECT_EQ(-1, Platform::UnprotectText(tampered, clear));
    EXPECT_EQ("", clear);
    for (const char* bad : {"dp1:", "dp1:@@@@", "dp1:AAAA", "secret"}) {
      EXPECT_EQ(-1, Platform::UnprotectText(bad, clear)) << bad;
    }
  }
  TScopedEnv config("XDG_CONFIG_HOME", other.Path());
  std::string clear;
  EXPECT_EQ(-1, Platform::UnprotectText(text, clear));
}

}  // namespace
