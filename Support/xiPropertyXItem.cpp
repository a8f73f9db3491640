/*
 * Keeps a bounded table of descriptors that point straight at the edited values, and carries each
 * edit to the main window and the observers. An edit takes two calls: CommitFieldText stores the
 * text in m_pendingText and lets SetFieldText accept or refuse it, then NotifyFieldChanged marks
 * the item modified and posts a value text built from that same pending text. A value text locates
 * its value by byte offset in a data record; PostFieldValue computes the offset and
 * FindValueTextField computes it again to match an arriving text to a descriptor. Adders work only
 * after NewFieldTable.
 */
#include "Support/xiPropertyXItem.h"

#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Platform/pfMessageQueue.h"
#include "Support/suWindowMessages.h"
#include "Support/xiItemNotify.h"
#include "Support/xiItemRegistry.h"

namespace {

// An empty text counts as no text, so a boolean field's descriptor never holds a text that is set
// but empty.
std::optional<std::string> TextOrUnset(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

}  // namespace

TPropertyXItem::TPropertyXItem(std::string name, int32_t type, int32_t group)
    : TObserverXItem(std::move(name), type, group) {}

// The flag is cleared for a CommitFieldText that may still be running further up the stack: it
// holds its own shared_ptr to the flag and can read it after the members are gone.
TPropertyXItem::~TPropertyXItem() {
  *m_alive = false;
  FreeFieldTable();
}

void TPropertyXItem::ResetData(int flags) {
  if (flags != 0) SetModified(false);
}

// --- The table.

void TPropertyXItem::NewFieldTable() {
  FreeFieldTable();
  // Reserving the full MAX_FIELDS here, while NextField refuses to go beyond it, keeps
  // emplace_back from reallocating, so a pointer to a descriptor survives the adding of further
  // fields.
  m_fields.reserve(MAX_FIELDS);
  m_hasTable = true;
}

void TPropertyXItem::FreeFieldTable() noexcept {
  // Destroys the descriptors, so a pointer got from FindField or GetFieldTable must not be used
  // after this.
  m_fields = {};
  m_hasTable = false;
}

const FieldDescriptorStruct* TPropertyXItem::GetFieldTable(int& count) const noexcept {
  count = static_cast<int>(m_fields.size());
  // The flag, not the count, tells a table without fields from no table at all; count is 0 in both
  // cases.
  return m_hasTable ? m_fields.data() : nullptr;
}

// When a field id was added twice, the first descriptor hides the later one, also for
// PostFieldValue, which looks its field up here.
const FieldDescriptorStruct* TPropertyXItem::FindField(int32_t fieldId) const noexcept {
  for (const FieldDescriptorStruct& field : m_fields)
    if (field.fieldId == fieldId) return &field;
  return nullptr;
}

const FieldDescriptorStruct* TPropertyXItem::FindValueTextField(int32_t fieldId, int32_t offset,
                                                                char letter) {
  // Types without value text have the letter 0, so letting 0 through would match them.
  if (letter == 0) return nullptr;
  for (const FieldDescriptorStruct& field : m_fields) {
    if (field.fieldId != fieldId || ValueTextLetter(field.type) != letter) continue;
    // The value of a field owned by another item lies in that item's record; its offset means
    // nothing when measured from this one.
    if (field.ownerId != 0 && field.ownerId != Id()) continue;
    const int32_t at = ValueOffset(field, *this);
    if (at < 0) continue;
    // FieldValueText writes offset 0 for every FT_BUTTON, so the real offset would not match here.
    if ((field.type == FT_BUTTON ? 0 : at) == offset) return &field;
  }
  return nullptr;
}

FieldDescriptorStruct* TPropertyXItem::NextField(int32_t fieldId, int32_t type, int32_t flags,
                                                 uint32_t ownerId, const char* caption) {
  assert(m_hasTable && "BuildFieldTable starts with NewFieldTable");
  // Without asserts, a missing table ends like a full one: null is returned and the adder drops
  // the field silently. With 100 descriptors present, the next one is refused.
  if (!m_hasTable || m_fields.size() >= static_cast<size_t>(MAX_FIELDS)) return nullptr;
  FieldDescriptorStruct& field = m_fields.emplace_back();
  field.fieldId = fieldId;
  field.type = type;
  field.flags = flags;
  field.ownerId = ownerId;
  // An empty caption is stored as given, unlike the boolean texts that pass through TextOrUnset;
  // only null leaves it unset.
  if (caption != nullptr) field.caption = std::string(caption);
  return &field;
}

void TPropertyXItem::AddGroupField(int32_t fieldId, int32_t flags, const char* caption) {
  (void)NextField(fieldId, FT_GROUP, flags, 0, caption);
}

void TPropertyXItem::AddTextField(int32_t fieldId, int32_t maxLength, char* buffer, int32_t flags,
                                  uint32_t ownerId, const char* caption) {
  if (FieldDescriptorStruct* field = NextField(fieldId, FT_TEXT, flags, ownerId, caption)) {
    // Only the address is kept, here and in the other adders, so the value must stay in place as
    // long as the table is used.
    field->value = buffer;
    field->maxLength = maxLength;
  }
}

void TPropertyXItem::AddIntegerField(int32_t fieldId, int32_t minimum, int32_t maximum, int32_t* value,
                                     int32_t flags, uint32_t ownerId, const char* caption) {
  if (FieldDescriptorStruct* field = NextField(fieldId, FT_INTEGER, flags, ownerId, caption)) {
    field->value = value;
    field->maximum = maximum;
    field->minimum = minimum;
  }
}

void TPropertyXItem::AddListField(int32_t fieldId, const TStringList* list, int32_t* value, int32_t flags,
                                  uint32_t ownerId, const char* caption) {
  if (FieldDescriptorStruct* field = NextField(fieldId, FT_LIST, flags, ownerId, caption)) {
    field->value = value;
    field->list = list;
  }
}

void TPropertyXItem::AddBooleanField(int32_t fieldId, const char* falseText, const char* trueText,
                                     int32_t* value, int32_t flags, uint32_t ownerId, const char* caption) {
  if (FieldDescriptorStruct* field = NextField(fieldId, FT_BOOLEAN, flags, ownerId, caption)) {
    field->value = value;
    field->trueText = TextOrUnset(trueText);
    field->falseText = TextOrUnset(falseText);
  }
}

void TPropertyXItem::AddStringField(int32_t fieldId, std::string* value, int32_t flags, uint32_t ownerId,
                                    const char* caption) {
  if (FieldDescriptorStruct* field = NextField(fieldId, FT_STRING, flags, ownerId, caption))
    field->value = value;
}

void TPropertyXItem::AddActionField(int32_t fieldId, std::string* value, int32_t flags, uint32_t ownerId,
                                    const char* caption) {
  if (FieldDescriptorStruct* field = NextField(fieldId, FT_ACTION, flags, ownerId, caption))
    field->value = value;
}

// --- Value texts.

int32_t TPropertyXItem::ValueOffset(const FieldDescriptorStruct& field, TCustomXItem& owner) {
  const void* record = owner.DataRecord(field.fieldId);
  const void* address = FieldValueAddress(field);
  if (record == nullptr || address == nullptr) return -1;
  const auto from = reinterpret_cast<uintptr_t>(record);
  const auto at = reinterpret_cast<uintptr_t>(address);
  // The addresses are compared as integers because the value need not lie in the record at all. A
  // record at 0x1000 and a value at 0x1010 give 16; a value at 0x0FF0 gives -1.
  if (at < from || at - from > static_cast<uintptr_t>(std::numeric_limits<int32_t>::max())) return -1;
  return static_cast<int32_t>(at - from);
}

std::optional<std::string> TPropertyXItem::FieldValueText(const FieldDescriptorStruct& field, int32_t offset,
                                                          const char* text) const {
  const char letter = ValueTextLetter(field.type);
  // A password is held back here, before any text is built, so PostFieldValue fails for such a
  // field and posts nothing.
  if (letter == 0 || IsPasswordField(field)) return std::nullopt;
  std::string value = text != nullptr ? std::string(text) : m_pendingText;
  switch (field.type) {
    case FT_HEX: {
      int32_t number = 0;
      const char* const end = value.data() + value.size();
      const auto [ptr, ec] = std::from_chars(value.data(), end, number, 10);
      // The whole text must be one decimal number: "12x" stops at the x and is refused, as is an
      // empty text.
      if (value.empty() || ec != std::errc() || ptr != end) return std::nullopt;
      char hex[16];
      // The sign is lost in the unsigned cast: 255 becomes "FF" and -1 becomes "FFFFFFFF".
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(number));
      value = hex;
      break;
    }
    case FT_BUTTON:
      offset = 0;
      break;
    case FT_FONT: {
      // A font field ignores both text and the pending text and sends the string its descriptor
      // points to.
      const auto* font = std::get_if<std::string*>(&field.value);
      if (font == nullptr || *font == nullptr) return std::nullopt;
      value = **font;
      break;
    }
    default:
      break;
  }
  // Field 12 at offset 40 with letter L and value a:b gives "12:40:L:a:b". The value comes last,
  // so colons inside it leave the first three parts readable.
  std::string result = std::to_string(field.fieldId);
  result += ':';
  result += std::to_string(offset);
  result += ':';
  result += letter;
  result += ':';
  result += value;
  return result;
}

int TPropertyXItem::PostFieldValue(int32_t fieldId, const char* text) {
  const FieldDescriptorStruct* field = FindField(fieldId);
  if (field == nullptr || (field->flags & NO_VALUE_POST) != 0) return -1;
  // Another owner is looked up by id on each call, because it may have been destroyed since the
  // table was built.
  TCustomXItem* owner = field->ownerId == 0 ? this : FindItemById(field->ownerId);
  if (owner == nullptr) return -1;
  const int32_t offset = ValueOffset(*field, *owner);
  if (offset < 0) return -1;
  const std::optional<std::string> value = FieldValueText(*field, offset, text);
  if (!value) return -1;
  char* const heapText = static_cast<char*>(std::malloc(value->size() + 1));
  if (heapText == nullptr) return -1;
  std::memcpy(heapText, value->c_str(), value->size() + 1);
  // The owner's id is sent, not this item's, since the offset counts from the owner's record. Once
  // posted, the text belongs to the receiver and must not be touched here.
  if (!PostItemMessage(WindowMessages::WMS_ITEM_FIELD_VALUE, ItemIdToWParam(owner->Id()),
                       reinterpret_cast<Platform::LPARAM>(heapText)))
    std::free(heapText);
  return 0;
}

// --- Editor calls.

void TPropertyXItem::CommitFieldText(int32_t fieldId, const std::string& text, bool& accepted,
                                     int& refreshFlags) {
  // Stored before SetFieldText is asked, so an override can already read it through PendingText;
  // it stays stored when the edit is refused.
  m_pendingText = text;
  SetFieldText(fieldId, text, accepted, refreshFlags);
  if (!accepted) return;
  (void)PostItemMessage(WindowMessages::WMS_ITEM_FIELD_COMMITTED, 0, ItemIdToLParam(Id()));
  // Lets the main window handle the message before the editor goes on. The handlers that run may
  // delete this item (a project close, a delete command); then the edit must not be stored.
  const std::shared_ptr<bool> alive = m_alive;
  (void)Platform::ProcessMessages();
  // Only the local copy of the flag may be read at this point, as m_alive itself is gone if the
  // item was destroyed.
  if (!*alive) {
    accepted = false;
    return;
  }
  // An observer may destroy the item during this call, so no member may be used after it.
  Notify(TOEChanging());
}

// The modified flag is set first and stays set when posting fails. A field with NO_VALUE_POST, for
// example, returns -1 with neither WMS_ITEM_FIELD_CHANGED nor TOEChanged.
int TPropertyXItem::NotifyFieldChanged(int32_t fieldId, int& refreshFlags, IFieldEditor* editor) {
  SetModified(true);
  OnFieldChanged(fieldId, refreshFlags, editor);
  // Null selects the pending text, so this relies on the CommitFieldText call for the same field
  // having come last.
  const int result = PostFieldValue(fieldId, nullptr);
  if (result != 0) return result;
  (void)PostItemMessage(WindowMessages::WMS_ITEM_FIELD_CHANGED, static_cast<Platform::WPARAM>(fieldId),
                        ItemIdToLParam(Id()));
  // Last use of the item, for the same reason as in CommitFieldText.
  Notify(TOEChanged());
  return 0;
}

// --- Hooks without behaviour in the base.

void TPropertyXItem::SetFieldText(int32_t, const std::string&, bool&, int&) {}
// Runs before the value text is built, so a font string changed by an override is the one that
// gets posted.
void TPropertyXItem::OnFieldChanged(int32_t, int&, IFieldEditor*) {}
void TPropertyXItem::OnFieldAction(int32_t, int&, IFieldEditor*) {}
void TPropertyXItem::OnFieldKey(int32_t, IFieldEditor*, int&, TShiftState, TKeyCode&) {}
void TPropertyXItem::UpdateFieldValues() {}
// An override has to call NewFieldTable before the adders; without one, GetFieldTable returns
// null.
void TPropertyXItem::BuildFieldTable() {}
