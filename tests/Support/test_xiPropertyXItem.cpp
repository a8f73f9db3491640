// Property items: the field table, value texts and their bounds, commit and change notification.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "Support/suWindowMessages.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemRegistry.h"
#include "itemTestKit.h"

using namespace itemtest;
using namespace WindowMessages;

namespace {

// The record the fields point into. Value texts name a value by its byte offset from the start, so
// moving or resizing members changes the texts expected in these tests.
struct TRecord {
  char text[20] = "";
  int32_t number = 0;  // at offset 20
  double real = 0;
  int32_t flag = 0;
  char button[8] = "go";
  std::string str;
  std::string font = "F:1,0,0,0,255,10,Times New Roman";
  std::string action = "run";
  char password[16] = "";
};
// Stops the build if the offset 20 written into the expected texts, such as "46129:20:I:2525", no
// longer fits the layout.
static_assert(offsetof(TRecord, number) == 20);

constexpr int32_t F_GROUP = 46000, F_TEXT = 46001, F_NUMBER = 46129, F_FLAG = 46003, F_STRING = 46004,
                  F_ACTION = 46005, F_PASSWORD = 46006, F_SILENT = 46007;

class TTestProperty : public TPropertyXItem {
 public:
  explicit TTestProperty(std::string name = "prop", int32_t group = 3)
      : TPropertyXItem(std::move(name), T_USER, group) {
    ResetData(CDF_ALL);
  }
  // The address that offsets are counted from. Tests can make it null or move it to a later member
  // to reach the refusals of PostFieldValue.
  void* DataRecord(int) override {
    if (noRecord) return nullptr;
    return recordStart != nullptr ? recordStart : static_cast<void*>(&record);
  }
  // Leaves accepted alone unless told to refuse, so the caller has to set it to true beforehand.
  // The call is logged in both cases.
  void SetFieldText(int32_t fieldId, const std::string& text, bool& accepted, int& refreshFlags) override {
    calls.push_back("SetFieldText " + std::to_string(fieldId) + " " + text);
    if (refuse) {
      accepted = false;
      refreshFlags = RF_REBUILD;
    }
  }
  void OnFieldChanged(int32_t fieldId, int& refreshFlags, IFieldEditor* editor) override {
    // Notes whether the item already counts as modified, which lets tests check the order of the
    // steps inside NotifyFieldChanged.
    calls.push_back("OnFieldChanged " + std::to_string(fieldId) + (IsModified() ? " modified" : ""));
    // Added to the caller's flags and not assigned, so flags set earlier survive.
    refreshFlags |= RF_VALUES;
    if (editor != nullptr) (void)editor->SetFieldVisible(fieldId, false);
  }
  void OnObservedEvent(uint32_t, const TObsEventData&) override {}
  // The descriptors hold pointers into this object's record, so the table is good only while the
  // object lives. The text limits leave one byte for the terminator: 19 of 20 and 15 of 16.
  void BuildFieldTable() override {
    NewFieldTable();
    AddGroupField(F_GROUP, MAIN_GROUP, "General");
    AddTextField(F_TEXT, 19, record.text, GROUP_ITEM);
    AddIntegerField(F_NUMBER, 1, 65535, &record.number, GROUP_ITEM);
    AddBooleanField(F_FLAG, "no", "", &record.flag, 0);
    AddStringField(F_STRING, &record.str, KEEP_BLANKS);
    AddActionField(F_ACTION, &record.action, 0);
    AddTextField(F_PASSWORD, 15, record.password, PASSWORD);
    // Points at the same number as F_NUMBER. NO_VALUE_POST is what keeps this one from being
    // posted.
    AddIntegerField(F_SILENT, 0, 0, &record.number, NO_VALUE_POST);
  }
  TRecord record;
  bool refuse = false;
  bool noRecord = false;
  void* recordStart = nullptr;  // a record that starts later than the values
  std::vector<std::string> calls;
};

class TEditorStub : public IFieldEditor {
 public:
  int SetFieldVisible(int32_t fieldId, bool visible) override {
    shown.push_back({fieldId, visible});
    return 0;
  }
  std::vector<std::pair<int32_t, bool>> shown;
};

// Records the events of the item it observes.
class TEventLog : public TObserverXItem {
 public:
  TEventLog() : TObserverXItem("log", T_USER, 3) {}
  void ResetData(int) override {}
  void OnObservedEvent(uint32_t, const TObsEventData& event) override { events.push_back(typeid(event)); }
  std::vector<std::type_index> events;
};

class PropertyTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    item = std::make_unique<TTestProperty>();
    item->BuildFieldTable();
    log = std::make_unique<TEventLog>();
    item->AddObserver(typeid(TObserverXItem::TOEAllObservableEvents), log->Id());
  }
  // Declared first, so it is destroyed last and can still receive messages while the item and the
  // log go away.
  TPostRecorder posts;
  std::unique_ptr<TTestProperty> item;
  std::unique_ptr<TEventLog> log;
};

TEST_F(PropertyTest, TheTableHoldsAtMostAHundredDescriptors) {
  int count = -1;
  TTestProperty empty;
  EXPECT_EQ(empty.GetFieldTable(count), nullptr);
  EXPECT_EQ(count, 0);

  empty.NewFieldTable();
  // The ids run from 1000 to 1100. The hundredth, 1099, is the last one stored; the next add is
  // dropped without disturbing the table.
  for (int i = 0; i < 101; ++i) empty.AddGroupField(1000 + i, 0);
  const FieldDescriptorStruct* table = empty.GetFieldTable(count);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(count, TPropertyXItem::MAX_FIELDS);
  EXPECT_EQ(table[99].fieldId, 1099);
  EXPECT_EQ(empty.FindField(1100), nullptr);

  // Freeing takes the item back to the state it had before a table was built: a null table and a
  // count of 0.
  empty.FreeFieldTable();
  EXPECT_EQ(empty.GetFieldTable(count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(PropertyTest, AddersFillTheirDescriptors) {
  const FieldDescriptorStruct* text = item->FindField(F_TEXT);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->type, FT_TEXT);
  EXPECT_EQ(text->maxLength, 19);
  EXPECT_EQ(FieldValueAddress(*text), item->record.text);
  // A caption that was not given is unset, which is not the same as an empty one.
  EXPECT_FALSE(text->caption.has_value());
  EXPECT_EQ(item->FindField(F_GROUP)->caption, "General");

  const FieldDescriptorStruct* number = item->FindField(F_NUMBER);
  EXPECT_EQ(number->minimum, 1);
  EXPECT_EQ(number->maximum, 65535);
  EXPECT_EQ(std::get<int32_t*>(number->value), &item->record.number);

  const FieldDescriptorStruct* flag = item->FindField(F_FLAG);
  EXPECT_EQ(flag->falseText, "no");
  EXPECT_FALSE(flag->trueText.has_value());  // an empty text stays unset

  TTestProperty twice;
  twice.NewFieldTable();
  // Two descriptors may share an id. The lookup then returns the one that was added first.
  twice.AddGroupField(7, 0, "first");
  twice.AddGroupField(7, 0, "second");
  EXPECT_EQ(twice.FindField(7)->caption, "first");
}

struct LetterCase {
  int32_t type;
  int32_t flags;
  const char* committed;
  const char* expected;  // null: no value text
};

TEST_F(PropertyTest, ValueTextLettersByType) {
  // A value text is the field id, the byte offset, a letter for the kind of value, and the value.
  // Hex fields read a decimal number, so 2525 becomes 9DD while "9DD" itself is no valid input. A
  // string may contain colons, so only the first three separate the parts. Buttons give offset 0
  // whatever offset is passed, and passwords give no text at all.
  const LetterCase cases[] = {
      {FT_NONE, 0, "2525", nullptr},
      {FT_TEXT, 0, "2525", "9:20:C:2525"},
      {FT_TEXT, PASSWORD, "secret", nullptr},
      {FT_INTEGER, 0, "2525", "9:20:I:2525"},
      {FT_INTEGER, HEX_VIEW, "2525", "9:20:I:2525"},
      {FT_HEX, 0, "2525", "9:20:H:9DD"},
      {FT_HEX, 0, "-1", "9:20:H:FFFFFFFF"},
      {FT_HEX, 0, "9DD", nullptr},
      {FT_HEX, 0, "", nullptr},
      {FT_REAL, 0, "2.5", "9:20:R:2.5"},
      {FT_BOOLEAN, 0, "1", "9:20:I:1"},
      {FT_LIST, 0, "2", "9:20:I:2"},
      {FT_BUTTON, 0, "2525", "9:0:E:2525"},
      {FT_COLOR, 0, "255", "9:20:I:255"},
      {FT_LIST_OBJECT, 0, "3", "9:20:I:3"},
      {FT_GROUP, 0, "2525", nullptr},
      {FT_ANSI_STRING, 0, "a:b c", "9:20:A:a:b c"},
      {FT_STRING, 0, "", "9:20:A:"},
      {FT_PASSWORD, 0, "secret", nullptr},
      {FT_OBJECT_LIST, 0, "4", "9:20:I:4"},
      {FT_ACTION, 0, "2525", nullptr},
      {FT_BOOL32, 0, "1", nullptr},
      {FT_FONT, 0, "ignored", "9:20:F:F:1,0,0,0,255,10,Times New Roman"},
      {18, 0, "2525", nullptr},
      {-1, 0, "2525", nullptr},
  };
  for (const LetterCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.committed);
    FieldDescriptorStruct field;
    field.fieldId = 9;
    field.type = c.type;
    field.flags = c.flags;
    // All rows point at the font string, but only the font row uses it: its text comes from the
    // stored value and the committed text is ignored.
    field.value = &item->record.font;
    const auto text = item->FieldValueText(field, 20, c.committed);
    if (c.expected == nullptr)
      EXPECT_FALSE(text.has_value()) << *text;
    else
      EXPECT_EQ(text.value_or("<none>"), c.expected);
  }
}

TEST_F(PropertyTest, ValueTextsTakeThePendingTextWithoutAGivenOne) {
  bool accepted = true;
  int flags = 0;
  // Leaves "2525" as the pending text, which is what the null argument below falls back on.
  item->CommitFieldText(F_NUMBER, "2525", accepted, flags);
  EXPECT_EQ(item->FieldValueText(*item->FindField(F_NUMBER), 20, nullptr), "46129:20:I:2525");
}

TEST_F(PropertyTest, PostFieldValuePostsTheTextWithTheOwnersId) {
  (void)posts.Take();
  // The offset is not passed in but worked out from the address of the value and the start of the
  // record: the number lies 20 bytes in.
  EXPECT_EQ(item->PostFieldValue(F_NUMBER, "2525"), 0);
  const auto posted = posts.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].msg, WMS_ITEM_FIELD_VALUE);
  EXPECT_EQ(ItemIdFromWParam(posted[0].wParam), item->Id());
  EXPECT_EQ(posted[0].text, "46129:20:I:2525");

  // A field whose value lies in another item's record, that item being in group 63.
  TTestProperty owner("owner", 63);
  TTestProperty publisher("publisher");
  publisher.NewFieldTable();
  // The last argument names the item whose record holds the value. Both the offset and the id in
  // the message must then come from that owner and not from the publisher.
  publisher.AddIntegerField(1, 0, 0, &owner.record.number, 0, owner.Id());
  EXPECT_EQ(publisher.PostFieldValue(1, "-7"), 0);
  const auto foreign = posts.Take();
  ASSERT_EQ(foreign.size(), 1u);
  // Ids of group 63 are sign-extended into wParam, so it reads as negative when taken as signed.
  EXPECT_LT(static_cast<intptr_t>(foreign[0].wParam), 0);
  EXPECT_EQ(ItemIdFromWParam(foreign[0].wParam), owner.Id());
  EXPECT_EQ(foreign[0].text, "1:20:I:-7");
}

TEST_F(PropertyTest, PostFieldValueRefusals) {
  (void)posts.Take();
  EXPECT_EQ(item->PostFieldValue(12345, "1"), -1);        // not in the table
  EXPECT_EQ(item->PostFieldValue(F_SILENT, "1"), -1);     // NO_VALUE_POST
  EXPECT_EQ(item->PostFieldValue(F_GROUP, "1"), -1);      // no value
  EXPECT_EQ(item->PostFieldValue(F_ACTION, "1"), -1);     // no value text
  EXPECT_EQ(item->PostFieldValue(F_PASSWORD, "pw"), -1);  // never a value text
  item->noRecord = true;
  EXPECT_EQ(item->PostFieldValue(F_NUMBER, "1"), -1);
  item->noRecord = false;
  // The record now starts at the number, so the text field lies 20 bytes before it, and a value
  // text has no use for a negative offset.
  item->recordStart = &item->record.number;
  EXPECT_EQ(item->PostFieldValue(F_TEXT, "1"), -1);  // the value lies before the record
  item->recordStart = nullptr;

  auto owner = std::make_unique<TTestProperty>("owner");
  TTestProperty publisher("publisher");
  publisher.NewFieldTable();
  publisher.AddIntegerField(1, 0, 0, &owner->record.number, 0, owner->Id());
  // The field still holds an address inside the destroyed owner. The call has to notice through
  // the owner's id that the item is gone.
  owner.reset();
  EXPECT_EQ(publisher.PostFieldValue(1, "1"), -1);  // the owner was deleted
  EXPECT_TRUE(posts.Take().empty());
}

TEST_F(PropertyTest, APostWithoutWindowFreesItsText) {
  // With no window there is no receiver to take over the text, so the sending side has to free it.
  // The call still reports success.
  SetItemNotifyWindow(Platform::NULL_HWND);
  EXPECT_EQ(item->PostFieldValue(F_NUMBER, "1"), 0);  // the leak check of the sanitizer build watches this
  SetItemNotifyWindow(posts.Window());
}

TEST_F(PropertyTest, ARefusedCommitPostsAndRaisesNothing) {
  (void)posts.Take();
  item->refuse = true;
  // Starts as true because SetFieldText writes it only when it refuses.
  bool accepted = true;
  int flags = 0;
  item->CommitFieldText(F_TEXT, "refused text", accepted, flags);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(flags, RF_REBUILD);
  // The pending text is set before the item is asked, so it holds the refused text as well.
  EXPECT_EQ(item->PendingText(), "refused text");
  EXPECT_TRUE(posts.Take().empty());
  EXPECT_TRUE(log->events.empty());
}

TEST_F(PropertyTest, AnAcceptedCommitIsHandledBeforeTheObserversHearOfIt) {
  (void)posts.Take();
  std::vector<uint32_t> seenBeforeEvent;
  // Runs when the window handles a message. The list is checked before Take is called, so an entry
  // in it shows that the commit itself had the message handled.
  posts.onMessage = [&](const TPosted& p) { seenBeforeEvent.push_back(p.msg); };
  bool accepted = true;
  int flags = 0;
  item->CommitFieldText(F_TEXT, "hello", accepted, flags);
  EXPECT_TRUE(accepted);
  // The message was dispatched inside the commit, before TOEChanging.
  ASSERT_EQ(seenBeforeEvent.size(), 1u);
  EXPECT_EQ(seenBeforeEvent[0], WMS_ITEM_FIELD_COMMITTED);
  ASSERT_EQ(log->events.size(), 1u);
  EXPECT_EQ(log->events[0], std::type_index(typeid(TPropertyXItem::TOEChanging)));
  const auto posted = posts.Take();
  ASSERT_EQ(posted.size(), 1u);
  // This message carries the item's id in lParam and leaves wParam at 0, unlike the value message,
  // which has the id in wParam.
  EXPECT_EQ(posted[0].wParam, 0u);
  EXPECT_EQ(ItemIdFromLParam(posted[0].lParam), item->Id());
}

TEST_F(PropertyTest, ACommitWhoseItemIsDeletedMeanwhileIsNotStored) {
  posts.onMessage = [&](const TPosted& p) {
    // The window deletes the item while CommitFieldText is still running on it. After the message
    // the commit must find out by id whether the item still exists before it touches a member.
    if (p.msg == WMS_ITEM_FIELD_COMMITTED) item.reset();
  };
  TTestProperty* raw = item.get();
  bool accepted = true;
  int flags = 0;
  raw->CommitFieldText(F_TEXT, "late", accepted, flags);
  EXPECT_EQ(item, nullptr);
  // The commit reports a refusal so that the caller does not go on to store a value in the deleted
  // item. The observers hear nothing.
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(log->events.empty());
}

TEST_F(PropertyTest, NotifyFieldChangedInOrder) {
  (void)posts.Take();
  item->SetModified(false);
  TEditorStub editor;
  int flags = 0;
  bool accepted = true;
  // Sets the pending text that NotifyFieldChanged will post. What the commit itself posted and
  // raised is then cleared away, so the counts below cover the notification alone.
  item->CommitFieldText(F_NUMBER, "2525", accepted, flags);
  (void)posts.Take();
  log->events.clear();

  flags = 0;
  EXPECT_EQ(item->NotifyFieldChanged(F_NUMBER, flags, &editor), 0);
  EXPECT_EQ(item->calls.back(), "OnFieldChanged 46129 modified");  // SetModified came first
  EXPECT_EQ(flags, RF_VALUES);
  EXPECT_EQ(editor.shown, (std::vector<std::pair<int32_t, bool>>{{F_NUMBER, false}}));
  const auto posted = posts.Take();
  // The new value goes out before the message that the field changed, so a receiver of the second
  // one already has the value. The second carries the field id in wParam and the item id in
  // lParam.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].msg, WMS_ITEM_FIELD_VALUE);
  EXPECT_EQ(posted[0].text, "46129:20:I:2525");
  EXPECT_EQ(posted[1].msg, WMS_ITEM_FIELD_CHANGED);
  EXPECT_EQ(posted[1].wParam, static_cast<Platform::WPARAM>(F_NUMBER));
  EXPECT_EQ(ItemIdFromLParam(posted[1].lParam), item->Id());
  ASSERT_EQ(log->events.size(), 1u);
  EXPECT_EQ(log->events[0], std::type_index(typeid(TPropertyXItem::TOEChanged)));
}

TEST_F(PropertyTest, NotifyFieldChangedStopsWhereNoValueTextCanBePosted) {
  // The three fields have no postable text for different reasons: the first has the NO_VALUE_POST
  // flag, the second is a password and the third is of a type without a value letter.
  for (int32_t field : {F_SILENT, F_PASSWORD, F_ACTION}) {
    SCOPED_TRACE(field);
    (void)posts.Take();
    log->events.clear();
    item->SetModified(false);
    int flags = 0;
    EXPECT_EQ(item->NotifyFieldChanged(field, flags, nullptr), -1);
    // The failure comes late: the item is already marked as modified and OnFieldChanged has run.
    // What is left out are the two messages and the event to the observers.
    EXPECT_TRUE(item->IsModified());
    EXPECT_EQ(item->calls.back(), "OnFieldChanged " + std::to_string(field) + " modified");
    EXPECT_TRUE(posts.Take().empty());
    EXPECT_TRUE(log->events.empty());
  }
}

TEST_F(PropertyTest, ValueTextsApplyOnlyWhereIdOffsetAndLetterMatch) {
  // Measures offsets at run time, because where the string lies depends on the size and alignment
  // of the members before it.
  const auto offsetOf = [&](const void* p) {
    return static_cast<int32_t>(static_cast<const char*>(p) - reinterpret_cast<const char*>(&item->record));
  };
  const int32_t textAt = offsetOf(item->record.text);
  const int32_t stringAt = offsetOf(&item->record.str);
  // A text is matched by all three parts together, so that one made for another field or another
  // kind of value is never written over this record.
  EXPECT_EQ(item->FindValueTextField(F_NUMBER, 20, 'I'), item->FindField(F_NUMBER));
  EXPECT_EQ(item->FindValueTextField(F_TEXT, textAt, 'C'), item->FindField(F_TEXT));
  EXPECT_EQ(item->FindValueTextField(F_STRING, stringAt, 'A'), item->FindField(F_STRING));
  EXPECT_EQ(item->FindValueTextField(F_NUMBER, 24, 'I'), nullptr);            // wrong offset
  EXPECT_EQ(item->FindValueTextField(F_NUMBER, 20, 'A'), nullptr);            // a string over an int
  EXPECT_EQ(item->FindValueTextField(F_STRING, stringAt + 8, 'A'), nullptr);  // inside a string
  EXPECT_EQ(item->FindValueTextField(F_GROUP, 0, 'I'), nullptr);
  EXPECT_EQ(item->FindValueTextField(12345, 20, 'I'), nullptr);
  // 0 stands for no letter, and it must not match a field either.
  EXPECT_EQ(item->FindValueTextField(F_NUMBER, 20, 0), nullptr);
}

TEST_F(PropertyTest, ResetDataClearsModifiedOnlyWithFlags) {
  item->SetModified(true);
  // With no flags there is nothing to reset, so the item goes on counting as modified; CDF_ALL
  // clears the mark.
  item->ResetData(0);
  EXPECT_TRUE(item->IsModified());
  item->ResetData(CDF_ALL);
  EXPECT_FALSE(item->IsModified());
}

}  // namespace
