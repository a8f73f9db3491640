// The users: the check of a client plug's credentials, the stored password forms, and the user's page.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Platform/pfPasswordHash.h"
#include "Sources/cfUsers.h"
#include "Support/xiItemFile.h"
#include "Support/xiItemId.h"
#include "Support/xiItemResults.h"
#include "projectTestKit.h"

namespace {

using projecttest::ProjectTest;

// Serialises one item under the root K3V. The string is built from the reported length, not from a
// terminator, and comes back empty when SaveToMemory gives no buffer, so a search in it then finds
// nothing.
std::string SaveItem(TCustomXItem* item) {
  TItemToXML xml;
  xml.rootName = "K3V";
  int length = 0;
  auto bytes = xml.SaveToMemory({item}, length, false, CDF_ALL, false);
  return bytes ? std::string(bytes.get(), static_cast<size_t>(length)) : std::string();
}

// The loader hands out raw pointers; the first one moves into the unique_ptr, so the calling test
// owns the item. The checks here are EXPECT because ASSERT cannot be used in a function that
// returns a value; a failed load therefore reaches the caller as null, which it must test before
// use.
std::unique_ptr<TCustomXItem> LoadOne(const std::string& bytes) {
  TItemToXML xml;
  TItemList items;
  EXPECT_EQ(0, xml.LoadFromMemory(bytes, items, false, CDF_ALL, UNREGISTERED_ITEM_GROUP));
  EXPECT_EQ(1u, items.size());
  return std::unique_ptr<TCustomXItem>(items.empty() ? nullptr : items[0]);
}

TEST_F(ProjectTest, CheckUserPasswordAnswers) {
  TUsers users("Users", UNREGISTERED_ITEM_GROUP);
  auto* alice = new TUser("Alice", UNREGISTERED_ITEM_GROUP);
  users.AddChild(alice);
  ASSERT_EQ(0, alice->SetPassword("s3cret"));
  users.AddChild(new TUser("User1", UNREGISTERED_ITEM_GROUP));  // as a new project holds it: no password

  struct Case {
    const char* user;
    const char* password;
    int expected;
  };
  const Case cases[] = {
      {"Alice", "s3cret", 0},
      {"Alice", "s3cret ", USER_WRONG_PASSWORD},
      {"Alice", "S3CRET", USER_WRONG_PASSWORD},
      {"Alice", "", USER_WRONG_PASSWORD},
      {"alice", "s3cret", USER_UNKNOWN},  // names are compared exactly
      {"ALICE", "s3cret", USER_UNKNOWN},
      {"Carol", "s3cret", USER_UNKNOWN},
      {"", "", USER_UNKNOWN},
      {"User1", "", USER_WRONG_PASSWORD},  // an empty stored password never authenticates
      {"User1", "anything", USER_WRONG_PASSWORD},
  };
  // The name is decided before the password: "alice" with Alice's right password still gives
  // USER_UNKNOWN, while a known name with any wrong password gives USER_WRONG_PASSWORD.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CheckUserPassword(&users, c.user, c.password)) << c.user << "/" << c.password;
  }
  // A missing list and a list without users both answer like an unknown name.
  EXPECT_EQ(USER_UNKNOWN, CheckUserPassword(nullptr, "Alice", "s3cret"));
  TUsers empty("Users", UNREGISTERED_ITEM_GROUP);
  EXPECT_EQ(USER_UNKNOWN, CheckUserPassword(&empty, "Alice", "s3cret"));
}

TEST_F(ProjectTest, APlainPasswordOfAnOlderFileIsReadAndWrittenHashed) {
  auto list = LoadOne(
      "<K3V><TUsers name=\"Users\" type=\"1010\" id=\"0\">"
      "<TUser name=\"Alice\" type=\"1011\" id=\"0\" user=\"Alice\" password=\"old-plain\"/>"
      "<TUser name=\"Bob\" type=\"1011\" id=\"0\" user=\"Bob\" password=\"0123456789abcdefXYZ\"/>"
      "</TUsers></K3V>");
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0, CheckUserPassword(list.get(), "Alice", "old-plain"));
  // Cut to the 15 characters that the record held.
  EXPECT_EQ(0, CheckUserPassword(list.get(), "Bob", "0123456789abcde"));
  const std::string bytes = SaveItem(list.get());
  EXPECT_EQ(std::string::npos, bytes.find("old-plain")) << bytes;
  // Bob's 19 characters were cut to 15 on loading. Searching for those 15 also rules out the full
  // text, which begins with them.
  EXPECT_EQ(std::string::npos, bytes.find("0123456789abcde")) << bytes;
  EXPECT_NE(std::string::npos, bytes.find("password=\"$argon2id$")) << bytes;
}

TEST_F(ProjectTest, AStoredHashIsKeptAsItIs) {
  // Hashing is salted, so hashing "pw" again on load or save would give another string. Comparing
  // the exact text therefore shows that the stored form was passed through untouched.
  std::string hash;
  ASSERT_EQ(0, Platform::HashPassword("pw", hash));
  // The same text serves as input and as expected output, so attribute order and spelling must
  // survive the round trip too.
  const std::string element =
      "<TUser name=\"Alice\" type=\"1011\" id=\"0\" user=\"Alice\" password=\"" + hash + "\"/>";
  auto user = LoadOne("<K3V>" + element + "</K3V>");
  ASSERT_NE(nullptr, user);
  EXPECT_EQ(hash, dynamic_cast<TUser*>(user.get())->PasswordHash());
  EXPECT_NE(std::string::npos, SaveItem(user.get()).find(element));
}

TEST_F(ProjectTest, TheUserElementIsFixed) {
  TUsers users("Users", UNREGISTERED_ITEM_GROUP);
  users.AddChild(new TUser("User1", UNREGISTERED_ITEM_GROUP));
  const std::string bytes = SaveItem(&users);
  EXPECT_NE(
      std::string::npos,
      bytes.find("<TUsers name=\"Users\" type=\"1010\" id=\"0\">"
                 "<TUser name=\"User1\" type=\"1011\" id=\"0\" user=\"User1\" password=\"\"/></TUsers>"))
      << bytes;
}

TEST_F(ProjectTest, AMissingUserAttributeLeavesTheUserEmptyUntilTheFieldsAreUpdated) {
  // Loading does not fill the user name from the item's name; UpdateFieldValues does that, and the
  // item then counts as modified.
  auto item = LoadOne("<K3V><TUser name=\"Alice\" type=\"1011\" id=\"0\"/></K3V>");
  auto* user = dynamic_cast<TUser*>(item.get());
  ASSERT_NE(nullptr, user);
  EXPECT_EQ("", user->UserName());
  EXPECT_EQ("", user->PasswordHash());
  user->UpdateFieldValues();
  EXPECT_EQ("Alice", user->UserName());
  EXPECT_TRUE(user->IsModified());
}

TEST_F(ProjectTest, RenamingAUserThroughItsPage) {
  TUsers users("Users", UNREGISTERED_ITEM_GROUP);
  auto* alice = new TUser("Alice", UNREGISTERED_ITEM_GROUP);
  users.AddChild(alice);
  users.AddChild(new TUser("Bob", UNREGISTERED_ITEM_GROUP));
  alice->BuildFieldTable();

  struct Case {
    const char* text;
    bool accepted;
    const char* name;
  };
  const Case cases[] = {
      {"Carol", true, "Carol"},
      {"Bob", false, "Carol"},        // taken by a sibling
      {"no blanks", false, "Carol"},  // the name rule
  };
  // The cases share one user and build on each other: after "Carol" is accepted, both refused
  // texts must leave "Carol", not "Alice".
  for (const Case& c : cases) {
    // Starts true, so a refusal shows only if SetFieldText itself writes false.
    bool accepted = true;
    int refresh = 0;
    alice->SetFieldText(FID_USER_NAME, c.text, accepted, refresh);
    EXPECT_EQ(c.accepted, accepted) << c.text;
    // Runs after refusals as well, to show that a refused text is not applied later.
    alice->UpdateFieldValues();
    EXPECT_EQ(c.name, alice->Name()) << c.text;
    EXPECT_EQ(c.name, alice->UserName()) << c.text;
  }
}

TEST_F(ProjectTest, APasswordEditedOnThePageIsStoredHashed) {
  TUsers users("Users", UNREGISTERED_ITEM_GROUP);
  auto* user = new TUser("Alice", UNREGISTERED_ITEM_GROUP);
  users.AddChild(user);
  user->BuildFieldTable();
  const FieldDescriptorStruct* row = user->FindField(FID_USER_PASSWORD);
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(15, row->maxLength);
  EXPECT_NE(0, row->flags & PASSWORD);
  // Writes straight into the field's buffer, as "typed" fits the limit of 15. This bypasses
  // SetFieldText, so the notification that follows is what turns the text into a hash.
  std::strcpy(std::get<char*>(row->value), "typed");
  int refresh = 0;
  (void)user->NotifyFieldChanged(FID_USER_PASSWORD, refresh, nullptr);
  EXPECT_TRUE(Platform::IsPasswordHash(user->PasswordHash()));
  EXPECT_EQ(0, CheckUserPassword(&users, "Alice", "typed"));

  std::get<char*>(row->value)[0] = '\0';  // cleared on the page: no password any more
  (void)user->NotifyFieldChanged(FID_USER_PASSWORD, refresh, nullptr);
  EXPECT_EQ("", user->PasswordHash());
  // Clearing the password locks the user out: an empty stored value does not match even an empty
  // password.
  EXPECT_EQ(USER_WRONG_PASSWORD, CheckUserPassword(&users, "Alice", ""));
}

TEST(PasswordHash, SaltedAndChecked) {
  std::string a, b;
  ASSERT_EQ(0, Platform::HashPassword("pw", a));
  ASSERT_EQ(0, Platform::HashPassword("pw", b));
  // Equal passwords give different hashes, so a password can be checked only through
  // PasswordHashMatches, never by hashing it again and comparing strings.
  EXPECT_NE(a, b);
  EXPECT_TRUE(Platform::PasswordHashMatches(a, "pw"));
  EXPECT_FALSE(Platform::PasswordHashMatches(a, "pW"));
  EXPECT_FALSE(Platform::PasswordHashMatches("", ""));
  // The right prefix is not enough: a malformed remainder counts as no match.
  EXPECT_FALSE(Platform::PasswordHashMatches("$argon2id$garbage", "pw"));
  EXPECT_FALSE(Platform::IsPasswordHash("plain"));
}

}  // namespace
