// The communication context's life, and field value texts applied to a small property item and to
// the real project item: each letter, bounds, refused and malformed texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Sources/cfAppComm.h"
#include "Sources/cfProjectInfo.h"
#include "Support/suStringList.h"
#include "Support/xiItemRegistry.h"
#include "projectTestKit.h"

namespace {

using projecttest::ProjectTest;

constexpr int32_t F_TEXT = 47001, F_NUMBER = 47002, F_LIST = 47003, F_STRING = 47004, F_SECRET = 47005,
                  F_FREE = 47006, F_OTHER = 47007;

// A property item with a small record holding text, integer, list, string and password fields. Its
// byte offsets are easy to work out, so a test can aim a value text at a chosen member or beside
// it.
class TTestItem : public TPropertyXItem {
 public:
  struct TRecord {
    char text[8];
    int32_t number;
    int32_t choice;
    std::string str;
    char secret[9];
    int32_t free;
    int32_t other;
  };

  // Two entries make 0 and 1 the valid list indexes, which is why the cases below try 1, 2 and -1.
  TTestItem() : TPropertyXItem("item", ITEM_TYPE_PROJECT, 5) {
    list.Add("a");
    list.Add("b");
  }
  void ResetData(int) override {}
  // With noRecord set the item has no data to write to, although it is still registered and can be
  // found by its id.
  void* DataRecord(int) override { return noRecord ? nullptr : &record; }
  void BuildFieldTable() override {
    NewFieldTable();
    // The limit of 7 leaves one byte of text[8] for the terminator. "1234567" fits and "12345678"
    // is refused.
    AddTextField(F_TEXT, 7, record.text, 0);
    AddIntegerField(F_NUMBER, 1, 65535, &record.number, 0);
    AddListField(F_LIST, &list, &record.choice, 0);
    AddStringField(F_STRING, &record.str, 0);
    AddTextField(F_SECRET, 8, record.secret, PASSWORD);
    // Bounds of 0 and 0 mean no range check, so the whole int32 range is accepted, down to
    // -2147483648.
    AddIntegerField(F_FREE, 0, 0, &record.free, 0);
    AddIntegerField(F_OTHER, 0, 0, &record.other, 0);
  }

  // Builds "id:offset:letter:value", where the offset counts bytes from the start of the record.
  // The number follows the 8 bytes of text, so writing 3 to it gives "47002:8:I:3".
  std::string At(int32_t fieldId, const void* member, char letter, const std::string& value) {
    const auto offset = reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(&record);
    return std::to_string(fieldId) + ":" + std::to_string(offset) + ":" + letter + ":" + value;
  }

  // ExpectUnchanged compares against these start values, so both must be changed together.
  TRecord record{"old", 7, 0, "old", "pw", 0, 0};
  TStringList list;
  bool noRecord = false;
};

class AppCommTest : public ProjectTest {};

TEST_F(AppCommTest, ContextIsMadeOnceAndFreed) {
  TAppComm* comm = GetAppComm();
  ASSERT_NE(nullptr, comm);
  EXPECT_EQ(comm, GetAppComm());
  EXPECT_EQ(nullptr, comm->listener);
  EXPECT_EQ(nullptr, comm->serverTransport);
  ASSERT_NE(nullptr, comm->reader);
  EXPECT_EQ('\0', comm->pathBuffer[0]);

  EXPECT_TRUE(comm->SetPath("/data/projects/a.PRJ"));
  EXPECT_STREQ("/data/projects/a.PRJ", comm->pathBuffer);
  // The longest path that fits has one character less than the capacity, as the terminator needs
  // the last place. The path of full capacity is refused and the 'x' text stays in the buffer.
  EXPECT_TRUE(comm->SetPath(std::string(TAppComm::PATH_CAPACITY - 1, 'x')));
  EXPECT_FALSE(comm->SetPath(std::string(TAppComm::PATH_CAPACITY, 'y')));
  EXPECT_EQ(TAppComm::PATH_CAPACITY - 1, std::strlen(comm->pathBuffer));
  EXPECT_EQ('x', comm->pathBuffer[0]);
  FreeAppComm();
  FreeAppComm();  // nothing left to free
  // Asking again after the free makes a new context with an empty path. That one needs the
  // FreeAppComm below.
  EXPECT_EQ('\0', GetAppComm()->pathBuffer[0]);
  FreeAppComm();
}

// What a field of the test record reads as, to compare with the value written.
std::string FieldValue(const TTestItem::TRecord& r, int32_t fieldId) {
  // Numbers are returned as decimal text so that they compare directly with the value part of a
  // case. An id without its own label reads the last member.
  switch (fieldId) {
    case F_TEXT:
      return r.text;
    case F_NUMBER:
      return std::to_string(r.number);
    case F_LIST:
      return std::to_string(r.choice);
    case F_STRING:
      return r.str;
    case F_SECRET:
      return r.secret;
    case F_FREE:
      return std::to_string(r.free);
    default:
      return std::to_string(r.other);
  }
}

// A refused text must leave all seven members and the modified flag as they were, not just the
// field it named.
void ExpectUnchanged(const TTestItem& item) {
  const TTestItem::TRecord& r = item.record;
  EXPECT_FALSE(item.IsModified());
  EXPECT_STREQ("old", r.text);
  EXPECT_EQ(7, r.number);
  EXPECT_EQ(0, r.choice);
  EXPECT_EQ("old", r.str);
  EXPECT_STREQ("pw", r.secret);
  EXPECT_EQ(0, r.free);
  EXPECT_EQ(0, r.other);
}

TEST_F(AppCommTest, ValueTextsOnAPropertyItem) {
  // These values index the members array in the loop, so the order here and there must stay the
  // same.
  enum Member { TEXT, NUMBER, CHOICE, STR, SECRET, FREE, OTHER, INSIDE_STR };
  struct Case {
    const char* what;
    int32_t fieldId;
    Member at;
    char letter;
    const char* value;
    int result;
  };
  const Case cases[] = {
      {"text", F_TEXT, TEXT, 'C', "new", 0},
      {"text of the full length", F_TEXT, TEXT, 'C', "1234567", 0},
      {"text holding colons", F_TEXT, TEXT, 'C', "a:b:c", 0},
      {"empty text", F_TEXT, TEXT, 'C', "", 0},
      {"text longer than its field", F_TEXT, TEXT, 'C', "12345678", AC_INVALID_VALUE},
      {"integer", F_NUMBER, NUMBER, 'I', "2525", 0},
      {"integer at its bounds", F_NUMBER, NUMBER, 'I', "65535", 0},
      {"integer below its range", F_NUMBER, NUMBER, 'I', "0", AC_INVALID_VALUE},
      {"integer above its range", F_NUMBER, NUMBER, 'I', "65536", AC_INVALID_VALUE},
      {"integer not a number", F_NUMBER, NUMBER, 'I', "abc", AC_INVALID_VALUE},
      {"integer with a rest", F_NUMBER, NUMBER, 'I', "12x", AC_INVALID_VALUE},
      {"integer empty", F_NUMBER, NUMBER, 'I', "", AC_INVALID_VALUE},
      {"integer beyond int32", F_FREE, FREE, 'I', "2147483648", AC_INVALID_VALUE},
      {"integer without range", F_FREE, FREE, 'I', "-2147483648", 0},
      {"list index", F_LIST, CHOICE, 'I', "1", 0},
      {"list index past the list", F_LIST, CHOICE, 'I', "2", AC_INVALID_VALUE},
      {"list index negative", F_LIST, CHOICE, 'I', "-1", AC_INVALID_VALUE},
      {"string holding colons", F_STRING, STR, 'A', "x:y", 0},
      {"empty string", F_STRING, STR, 'A', "", 0},
      {"password field", F_SECRET, SECRET, 'C', "guess", AC_FIELD_NOT_AVAILABLE},
      {"button letter", F_NUMBER, NUMBER, 'E', "1", AC_NOT_IMPLEMENTED},
      {"font letter", F_STRING, STR, 'F', "x", AC_FIELD_NOT_AVAILABLE},
      {"unknown letter", F_NUMBER, NUMBER, 'Z', "1", AC_FIELD_NOT_AVAILABLE},
      {"letter of another type", F_NUMBER, NUMBER, 'A', "1", AC_FIELD_NOT_AVAILABLE},
      {"string letter on a text", F_TEXT, TEXT, 'A', "1", AC_FIELD_NOT_AVAILABLE},
      {"hex letter on an integer", F_NUMBER, NUMBER, 'H', "10", AC_FIELD_NOT_AVAILABLE},
      {"real letter on an integer", F_NUMBER, NUMBER, 'R', "1.5", AC_FIELD_NOT_AVAILABLE},
      {"offset of another field", F_NUMBER, OTHER, 'I', "3", AC_FIELD_NOT_AVAILABLE},
      {"offset inside a string", F_NUMBER, INSIDE_STR, 'I', "3", AC_FIELD_NOT_AVAILABLE},
      {"unknown field id", 49999, NUMBER, 'I', "3", AC_FIELD_NOT_AVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTestItem item;
    TTestItem::TRecord& r = item.record;
    // The last entry lies 4 bytes inside the std::string object. No field starts there, and
    // writing an integer to it would damage the string.
    const void* const members[] = {r.text,   &r.number, &r.choice, &r.str,
                                   r.secret, &r.free,   &r.other,  reinterpret_cast<const char*>(&r.str) + 4};
    const std::string text = item.At(c.fieldId, members[c.at], c.letter, c.value);
    // The start value -5 matches no case, so the check below shows that the call sets the id on
    // refusals too.
    int fieldId = -5;
    EXPECT_EQ(c.result, SetItemFieldFromText(nullptr, item.Id(), text.c_str(), fieldId));
    EXPECT_EQ(c.fieldId, fieldId);
    if (c.result == 0) {
      EXPECT_TRUE(item.IsModified());
      // This works because the accepted numbers are written in their plain decimal form. A value
      // such as "007" would be stored as 7 and fail the comparison.
      EXPECT_EQ(c.value, FieldValue(r, c.fieldId));
    } else {
      ExpectUnchanged(item);
    }
    // The item had no field table before the call, so one that is still there would have been
    // built for the look-up and left behind.
    int count = 0;
    EXPECT_EQ(nullptr, item.GetFieldTable(count)) << "the look-up leaves no table behind";
  }
}

TEST_F(AppCommTest, MalformedTextsAreRefused) {
  struct Case {
    const char* text;
    int result;
    int fieldId;
  };
  // The expected id shows how far the reading got. With no colon, or no number before it, the id
  // is 0; once "47002:" has been read the id is reported, whatever is wrong after it.
  const Case cases[] = {
      {"47002", AC_FIELD_NOT_AVAILABLE, 0},
      {"", AC_FIELD_NOT_AVAILABLE, 0},
      {"47002:8", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002:x:I:3", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002::I:3", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002:-1:I:3", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002:-8:I:3", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002:100000:I:3", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002:8:", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002:8:I", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002:8:I3", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002:8:Ix:3", AC_FIELD_NOT_AVAILABLE, 47002},
      {"47002:8::3", AC_FIELD_NOT_AVAILABLE, 47002},
      {"abc:8:I:3", AC_FIELD_NOT_AVAILABLE, 0},
      {":8:I:3", AC_FIELD_NOT_AVAILABLE, 0},
  };
  {
    // Shows first that offset 8 is right for the number. Otherwise the cases below could be
    // refused for a wrong offset instead of for their malformed part.
    TTestItem item;  // the well-formed text that the cases break
    int fieldId = 0;
    ASSERT_EQ(0, SetItemFieldFromText(nullptr, item.Id(), "47002:8:I:3", fieldId));
    ASSERT_EQ(3, item.record.number);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TTestItem item;
    int fieldId = -5;
    EXPECT_EQ(c.result, SetItemFieldFromText(nullptr, item.Id(), c.text, fieldId));
    EXPECT_EQ(c.fieldId, fieldId);
    ExpectUnchanged(item);
  }
}

TEST_F(AppCommTest, ItemWithoutRecordOrIdAndAnEditedTable) {
  int fieldId = 0;
  // Neither an unregistered id nor 0 leads to an item, and this is reported with its own code,
  // apart from the field errors.
  EXPECT_EQ(AC_ITEM_NOT_FOUND, SetItemFieldFromText(nullptr, 0x0DEADBEEu, "47002:8:I:3", fieldId));
  EXPECT_EQ(AC_ITEM_NOT_FOUND, SetItemFieldFromText(nullptr, 0, "47002:8:I:3", fieldId));

  TTestItem item;
  // The offset is taken from the record member itself and not through DataRecord, so the text
  // stays valid while noRecord is switched on and off.
  const std::string text = item.At(F_NUMBER, &item.record.number, 'I', "3");
  item.noRecord = true;
  EXPECT_EQ(AC_FIELD_NOT_AVAILABLE, SetItemFieldFromText(nullptr, item.Id(), text.c_str(), fieldId));
  // The id comes from the text, so it is reported even though the item has no record to search.
  EXPECT_EQ(F_NUMBER, fieldId);
  EXPECT_EQ(AC_FIELD_NOT_AVAILABLE, SetItemFieldFromText(nullptr, item.Id(), nullptr, fieldId));
  item.noRecord = false;

  // An item shown in the editor keeps its table (the editor's descriptor pointers stay valid).
  item.BuildFieldTable();
  int count = 0;
  const FieldDescriptorStruct* table = item.GetFieldTable(count);
  EXPECT_EQ(0, SetItemFieldFromText(nullptr, item.Id(), text.c_str(), fieldId));
  EXPECT_EQ(3, item.record.number);
  // The same address means that the look-up used the existing table and did not rebuild it.
  EXPECT_EQ(table, item.GetFieldTable(count));
}

TEST_F(AppCommTest, ValueTextsOnTheProjectItem) {
  TProjectInfo project("P", 5);
  auto& r = project.Record();
  // Offsets are computed from the live record, so the texts stay right when members are added or
  // moved.
  const auto at = [&r](const void* member) {
    return std::to_string(reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(&r));
  };
  int fieldId = 0;
  // The id is written as a number in the text, and the check against FID_K3V_PORT ties the two
  // together.
  const std::string port = "46129:" + at(&r.k3vPort) + ":I:2600";
  EXPECT_EQ(0, SetItemFieldFromText(nullptr, project.Id(), port.c_str(), fieldId));
  EXPECT_EQ(FID_K3V_PORT, fieldId);
  EXPECT_EQ(2600, r.k3vPort);
  EXPECT_TRUE(project.IsModified());
  project.SetModified(false);

  const std::string url = "46128:" + at(&r.k3vUrl) + ":A:gw.example:8443";
  EXPECT_EQ(0, SetItemFieldFromText(nullptr, project.Id(), url.c_str(), fieldId));
  EXPECT_EQ("gw.example:8443", r.k3vUrl);
  // The flag is cleared after the last accepted write, so the check at the end covers the refused
  // texts alone.
  project.SetModified(false);

  // Every text of a field that PostFieldValue could make is refused for the passwords, and the
  // string holding the target password is no descriptor's value.
  const std::string before = r.targetPassword;
  for (const std::string& text :
       {"46125:" + at(&r.targetPassword) + ":A:x", "46125:" + at(&r.targetPassword) + ":C:x",
        "46135:" + at(&r.proxyPassword) + ":A:x"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(AC_FIELD_NOT_AVAILABLE, SetItemFieldFromText(nullptr, project.Id(), text.c_str(), fieldId));
  }
  EXPECT_EQ(before, r.targetPassword);
  // The field is found, but 2 is not a value it accepts. The answer is therefore an invalid value
  // and not a missing field, and the mode stays 0.
  const std::string mode = "30320:" + at(&r.plugMode) + ":I:2";
  EXPECT_EQ(AC_INVALID_VALUE, SetItemFieldFromText(nullptr, project.Id(), mode.c_str(), fieldId));
  EXPECT_EQ(0, r.plugMode);
  EXPECT_FALSE(project.IsModified());
}

TEST(WriteFieldValue, HexAndRealFields) {
  int32_t hex = 0;
  FieldDescriptorStruct h;
  h.type = FT_HEX;
  h.value = &hex;
  // Eight digits fill all 32 bits, and the signed integer that holds them reads -1.
  EXPECT_EQ(0, WriteFieldValue(h, "FFFFFFFF"));
  EXPECT_EQ(-1, hex);
  EXPECT_EQ(0, WriteFieldValue(h, "1a2B"));
  EXPECT_EQ(0x1A2B, hex);
  // No prefix, sign or leading blank is accepted. "100000000" has nine digits and needs 33 bits,
  // so it is refused and not cut to 0.
  for (const char* bad : {"", "0x10", "G1", "100000000", "-1", " 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(AC_INVALID_VALUE, WriteFieldValue(h, bad));
    EXPECT_EQ(0x1A2B, hex);
  }

  double real = 0;
  FieldDescriptorStruct d;
  d.type = FT_REAL;
  d.value = &real;
  // Accepted while the descriptor still has its initial bounds; the range from 0 to 10 is set
  // afterwards.
  EXPECT_EQ(0, WriteFieldValue(d, "-1.25e2"));
  EXPECT_EQ(-125.0, real);
  d.realMinimum = 0;
  d.realMaximum = 10;
  EXPECT_EQ(0, WriteFieldValue(d, "10"));
  // "nan" needs a refusal of its own, since it compares false with both bounds, and "1e999" is
  // beyond what a double can hold. The 10 written before must survive them all.
  for (const char* bad : {"", "10.5", "-0.1", "nan", "inf", "1,5", "1e999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(AC_INVALID_VALUE, WriteFieldValue(d, bad));
    EXPECT_EQ(10.0, real);
  }

  FieldDescriptorStruct font;
  font.type = FT_FONT;
  std::string f;
  font.value = &f;
  EXPECT_EQ(AC_FIELD_NOT_AVAILABLE, WriteFieldValue(font, "x"));
  // The descriptor has a type but no place to write to, so the call must refuse before it stores
  // anything.
  FieldDescriptorStruct noValue;
  noValue.type = FT_INTEGER;
  EXPECT_EQ(AC_FIELD_NOT_AVAILABLE, WriteFieldValue(noValue, "1"));
}

}  // namespace
