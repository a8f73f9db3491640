// Message texts by id: every text that the system shows or logs, and every result code, is an entry
// of the string table; a result code is the id of the message that describes it (0 is success).
//
// An entry is an optional kind (three letters and ":") and language alternatives separated by "||":
// Portuguese (0), English (1) and sometimes Spanish (2). The lookups may be called from any thread;
// the language and the fallback are set once at start by the main thread; the "@0@"/"@1@"
// parameters belong to the calling thread.
//
// Texts are Latin-1 bytes. A language argument of -1 (any negative one) means the current language.
// Nothing here fails: a missing entry gives a warning text that names the id, a missing alternative
// gives alternative 0 (with the fallback off, a fixed "text not found for the language" text).
//
// The transport library links only the lookups (GetMessageText to StripMessageKind); it never calls
// the setters or shows boxes, so it gives the Portuguese texts and its "@0@"/"@1@" come out empty.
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

// Setters (the plug only). The language (0 Portuguese, 1 English; a negative one counts as 0) and the
// fallback are set by the main thread at start, before the first message.
void SetMessageLanguage(int32_t language);
void SetMessageLanguageFallback(bool on);
// Sets parameter 0 or 1 of the calling thread's next message holding "@0@"; other numbers are ignored.
// The parameters live until a text holding "@0@" is localized on this thread, which clears both.
void SetMessageParam(int32_t param, const std::string& text);

// The text of id in the language (-1 = the current one): no kind, parameters put in.
[[nodiscard]] std::string GetMessageText(int32_t id, int32_t language = -1);
[[nodiscard]] std::string GetMessageTextCurrent(int32_t id);

// The raw text of id (kind and alternatives): -1 a fixed warning, another negative id the system's
// text for the code id without its top bit, an id without entry a warning naming it; with osError != 0
// (ids 0 and above) an error text "OS Info" with the system's text for osError in place of the entry.
[[nodiscard]] std::string LoadRawMessage(int32_t id, int32_t osError, int32_t language);
// The shown text of a raw text: its language's alternative (or the fallback), parameters put in.
[[nodiscard]] std::string LocalizeMessage(const std::string& raw, int32_t& kind, int32_t language);
// Alternative `language` of raw after its kind; empty when raw has fewer alternatives.
[[nodiscard]] std::string PickLanguageAlternative(const std::string& raw, int32_t language, int32_t& kind);
// A raw text of that kind whose alternative `language` is text (no prefix for a kind outside 0 to 11).
[[nodiscard]] std::string ComposeKindText(const std::string& text, int32_t kind, int32_t language);
// The kind of a text: at least five characters, a ":" fourth, the first three (any case) a kind.
[[nodiscard]] int32_t MessageKindIndex(const std::string& text);
// Removes a recognised kind and its ":" from text; returns the kind index (KIND_NONE: text unchanged).
int32_t StripMessageKind(std::string& text);

// Boxes (the plug only; main thread). They show through Platform's installed message box, captioned
// with the application title, and answer BOX_OK, BOX_NO, BOX_CANCEL, BOX_RETRY or another answer as is.
int32_t ShowMessageById(int32_t id, int32_t osError = 0);
int32_t ShowKindMessage(const std::string& raw);
int32_t ShowMessageBoxKind(const std::string& text, int32_t kind, uint32_t defaultButtonBits);

// The caption of every box (Latin-1), "K3VPlug" until the program sets its title. Main thread.
void SetApplicationTitle(const std::string& title);
[[nodiscard]] std::string ApplicationTitle();

}  // namespace Messages
