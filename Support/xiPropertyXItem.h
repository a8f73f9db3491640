// TPropertyXItem: an observer item that publishes a table of editable fields to the property editor.
//
// Derived items fill the table in BuildFieldTable (NewFieldTable, then the adders), bring their data
// up to date in UpdateFieldValues, and answer the editor's calls. Every accepted edit is announced
// to the main window (WMS_ITEM_FIELD_COMMITTED, WMS_ITEM_FIELD_CHANGED, WMS_ITEM_FIELD_VALUE) and
// to the observers (TOEChanging, TOEChanged). A field's value text is "fieldId:offset:letter:value",
// the offset being the value's byte offset inside its owner's data record.
//
// Main thread only. The table holds at most MAX_FIELDS descriptors; pointers to descriptors are
// valid until the next NewFieldTable. Lists given to AddListField belong to the item and must
// outlive the table. A WMS_ITEM_FIELD_VALUE text is allocated with malloc and owned by the
// receiver, which frees it with free; when the post fails the item frees it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/xiFieldDescriptor.h"
#include "Support/xiFieldEditor.h"
#include "Support/xiObserverXItem.h"

class TPropertyXItem : public TObserverXItem {
 public:
  static constexpr int MAX_FIELDS = 100;

  class TOEChanging : public TObsEventData {};  // raised by CommitFieldText after an accepted edit
  class TOEChanged : public TObsEventData {};   // raised by NotifyFieldChanged after a posted value

  TPropertyXItem(std::string name, int32_t type, int32_t group);
  ~TPropertyXItem() override;

  // Clears the modified flag when flags is not 0; derived items call it first.
  void ResetData(int flags) override;

  // --- The table.
  void NewFieldTable();            // an empty table (the old one is freed)
  void FreeFieldTable() noexcept;  // no table, count 0
  // The table (null before the first NewFieldTable) and its number of descriptors.
  [[nodiscard]] const FieldDescriptorStruct* GetFieldTable(int& count) const noexcept;
  // The first descriptor of the field, or null.
  [[nodiscard]] const FieldDescriptorStruct* FindField(int32_t fieldId) const noexcept;
  // The descriptor to which a value text "fieldId:offset:letter:..." aimed at this item applies:
  // the first one of the field whose letter is letter, whose value lies in this item's data record
  // (owner id 0 or this item's id) and whose offset there is offset (0 for FT_BUTTON). Null when
  // none matches: such a text must not be applied.
  [[nodiscard]] const FieldDescriptorStruct* FindValueTextField(int32_t fieldId, int32_t offset, char letter);

  // --- Adders: each fills the next descriptor; ignored once the table holds MAX_FIELDS.
  // Captions are copied; null means the message text of the field id.
  void AddGroupField(int32_t fieldId, int32_t flags, const char* caption = nullptr);
  // buffer holds maxLength characters and a terminating zero.
  void AddTextField(int32_t fieldId, int32_t maxLength, char* buffer, int32_t flags, uint32_t ownerId = 0,
                    const char* caption = nullptr);
  void AddIntegerField(int32_t fieldId, int32_t minimum, int32_t maximum, int32_t* value, int32_t flags,
                       uint32_t ownerId = 0, const char* caption = nullptr);
  void AddListField(int32_t fieldId, const TStringList* list, int32_t* value, int32_t flags,
                    uint32_t ownerId = 0, const char* caption = nullptr);
  // A null or empty text leaves the descriptor's text unset.
  void AddBooleanField(int32_t fieldId, const char* falseText, const char* trueText, int32_t* value,
                       int32_t flags, uint32_t ownerId = 0, const char* caption = nullptr);
  void AddStringField(int32_t fieldId, std::string* value, int32_t flags, uint32_t ownerId = 0,
                      const char* caption = nullptr);
  void AddActionField(int32_t fieldId, std::string* value, int32_t flags, uint32_t ownerId = 0,
                      const char* caption = nullptr);

  // --- Virtual operations.
  // Posts the value text of the field (text, or the pending text when null) as WMS_ITEM_FIELD_VALUE
  // (wParam the owner's id). -1, posting nothing, for an unknown field, NO_VALUE_POST, a missing
  // owner or data record, a value before the record, or a field without value text.
  [[nodiscard]] virtual int PostFieldValue(int32_t fieldId, const char* text);
  // Applies an edited value before the editor stores it; clearing accepted refuses the edit.
  virtual void SetFieldText(int32_t fieldId, const std::string& text, bool& accepted, int& refreshFlags);
  virtual void OnFieldChanged(int32_t fieldId, int& refreshFlags, IFieldEditor* editor);
  virtual void OnFieldAction(int32_t fieldId, int& refreshFlags, IFieldEditor* editor);
  virtual void OnFieldKey(int32_t fieldId, IFieldEditor* editor, int& refreshFlags, TShiftState shift,
                          TKeyCode& key);
  virtual void UpdateFieldValues();
  virtual void BuildFieldTable();

  // --- Called by the editor.
  // Keeps text as the pending text, asks SetFieldText; when accepted posts WMS_ITEM_FIELD_COMMITTED,
  // dispatches the pending window messages once and raises TOEChanging. The caller presets
  // accepted to true and refreshFlags to 0. When a handler run by that dispatch destroyed the
  // item, accepted is cleared and nothing else happens.
  void CommitFieldText(int32_t fieldId, const std::string& text, bool& accepted, int& refreshFlags);
  // Sets modified, calls OnFieldChanged, posts the value text; when that worked posts
  // WMS_ITEM_FIELD_CHANGED and raises TOEChanged. 0, or PostFieldValue's failure.
  [[nodiscard]] int NotifyFieldChanged(int32_t fieldId, int& refreshFlags, IFieldEditor* editor);
  // The value text of a descriptor whose value lies at offset (text, or the pending text when null),
  // or nothing for a type without value text, a password field, or an FT_HEX text that is not a
  // decimal int32.
  [[nodiscard]] std::optional<std::string> FieldValueText(const FieldDescriptorStruct& field, int32_t offset,
                                                          const char* text) const;

  [[nodiscard]] const std::string& PendingText() const noexcept { return m_pendingText; }

 private:
  // The next free descriptor with id, type, flags, owner and caption set, or null when full.
  FieldDescriptorStruct* NextField(int32_t fieldId, int32_t type, int32_t flags, uint32_t ownerId,
                                   const char* caption);
  // The offset of the field's value in its owner's data record, or -1.
  [[nodiscard]] int32_t ValueOffset(const FieldDescriptorStruct& field, TCustomXItem& owner);

  bool m_hasTable = false;
  std::vector<FieldDescriptorStruct> m_fields;  // room for MAX_FIELDS once made, so it never moves
  std::string m_pendingText;
  // Cleared by the destructor; lets CommitFieldText notice that a dispatched handler destroyed it.
  const std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
