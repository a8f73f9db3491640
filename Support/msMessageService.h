// Message texts by id: every text that the system shows or logs, and every result code, is an entry
// of the string table; a result code is the id of the message that describes it (0 is success).
//
// An entry is an optional kind (three letters and ":") and language alternatives separated by "||":
// Portuguese (0), English (1) and sometimes Spanish (2). The lookups may be called from any thread;
// the language and the fallback are set once at start by the main thread; the "@0@"/"@1@"
// parameters belong to the calling thread.
#pragma once

#include <cstdint>
#include <string>

namespace Messages {

// Kind indexes of a message text; KIND_NONE when a text has no recognised kind.
enum TMessageKind : int32_t {
  KIND_INW = 0, KIND_WAW, KIND_ERW, KIND_OC1, KIND_OC2, KIND_YN1, KIND_YN2,
  KIND_YC1, KIND_YC2, KIND_YC3, KIND_RC1, KIND_RC2, KIND_NONE
};

// Box results.
inline constexpr int32_t BOX_OK = 0;  // OK or Yes
inline constexpr int32_t BOX_NO = -1;
inline constexpr int32_t BOX_CANCEL = -2;
inline constexpr int32_t BOX_RETRY = -3;

void SetMessageLanguage(int32_t language);
void SetMessageLanguageFallback(bool on);
// Sets parameter 0 or 1 of the calling thread's next message holding "@0@"; other numbers are ignored.
void SetMessageParam(int32_t param, const std::string& text);

// The text of id in the language (-1 = the current one): no kind, parameters put in.
[[nodiscard]] std::string GetMessageText(int32_t id, int32_t language = -1);
[[nodiscard]] std::string GetMessageTextCurrent(int32_t id);

[[nodiscard]] std::string LoadRawMessage(int32_t id, int32_t osError, int32_t language);
[[nodiscard]] std::string LocalizeMessage(const std::string& raw, int32_t& kind, int32_t language);
[[nodiscard]] std::string PickLanguageAlternative(const std::string& raw, int32_t language, int32_t& kind);
[[nodiscard]] std::string ComposeKindText(const std::string& text, int32_t kind, int32_t language);
[[nodiscard]] int32_t MessageKindIndex(const std::string& text);
int32_t StripMessageKind(std::string& text);

// Boxes (the plug only; main thread).
int32_t ShowMessageById(int32_t id, int32_t osError = 0);
int32_t ShowKindMessage(const std::string& raw);
int32_t ShowMessageBoxKind(const std::string& text, int32_t kind, uint32_t defaultButtonBits);

}  // namespace Messages
