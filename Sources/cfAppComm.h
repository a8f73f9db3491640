// TAppComm: the plug's communication context, and the field value texts that a local client applies
// to an item.
//
// One context per process, made by GetAppComm on first use and deleted by FreeAppComm when the main
// window goes. It is the context of the remote functions served to local clients and holds the
// listen thread through which the main window and the tunnel reach those clients.
//
// Main thread only: the remote functions run there, and every field is set and read there.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "ComClass/csMarshall.h"
#include "Support/xiFieldDescriptor.h"

class TListenThread;
class TServerTransport;

class TAppComm {
 public:
  static constexpr size_t PATH_CAPACITY = 1024;

  TAppComm();
  TAppComm(const TAppComm&) = delete;
  TAppComm& operator=(const TAppComm&) = delete;

  // Copies path and its zero into pathBuffer. A path of more than PATH_CAPACITY - 1 characters, or
  // one holding a zero, would name another file: it is refused (false) and the buffer is unchanged.
  [[nodiscard]] bool SetPath(std::string_view path) noexcept;

  // A project file named by a local client's open command; stays valid while WMS_PROJECT_OPEN
  // carries its address.
  char pathBuffer[PATH_CAPACITY] = {};
  // Reader of remote-function parameter blocks (a pack's params); the remote functions point it
  // at each block. Empty until then.
  const std::unique_ptr<Unmarshall> reader;
  // The listen thread "ListenPlug": set by the start state, cleared by the shutdown; not owned.
  TListenThread* listener = nullptr;
  // The current server transport; not owned. Nothing sets it: the operations that test it do
  // nothing while it is null.
  TServerTransport* serverTransport = nullptr;
};

// The context, made on the first call.
[[nodiscard]] TAppComm* GetAppComm();
// Deletes the context; the next GetAppComm makes a new one.
void FreeAppComm();

// Result codes of SetItemFieldFromText.
inline constexpr int AC_ITEM_NOT_FOUND = 15441;       // "Item not found"
inline constexpr int AC_FIELD_NOT_AVAILABLE = 15450;  // "Field item not available"
inline constexpr int AC_NOT_IMPLEMENTED = 15457;      // "No implementation avalilable for method called"
inline constexpr int AC_INVALID_VALUE = 15458;        // "Invalid field item value"

// Applies a field value text "fieldId:offset:letter:value" to the data record of the item with
// itemId. The value is the rest of the text after the third ":" and may itself hold ":"; the text is
// not changed. context is the remote function's context and is not used.
//
// The value is written only through a descriptor of the item's field table whose field id, offset
// in the item's record and letter match the text (the item's table is built for the look-up when it
// has none, and freed again). Password fields take no value text. Results:
//   0                       written; the item's modified flag is set
//   AC_ITEM_NOT_FOUND       no item has that id
//   AC_FIELD_NOT_AVAILABLE  a text without field id, offset or letter, an item without data record,
//                           no matching descriptor, a password field, a letter other than A C I H R E
//   AC_NOT_IMPLEMENTED      letter "E" (a button holds no value)
//   AC_INVALID_VALUE        a value that does not read as the letter's kind, lies outside the
//                           field's range or list, or does not fit the field with its zero
// On any failure nothing is written and the modified flag is left as it was. fieldId receives the
// field id when the text holds a ":" (0 when that part is not a number), else 0.
[[nodiscard]] int SetItemFieldFromText(void* context, uint32_t itemId, const char* text, int& fieldId);

// Writes value into the field as its type says (the value-text letters' rules above): 0,
// AC_INVALID_VALUE (nothing written), or AC_FIELD_NOT_AVAILABLE for a field without a writable
// value (password, button, font, no value pointer).
[[nodiscard]] int WriteFieldValue(const FieldDescriptorStruct& field, std::string_view value);
