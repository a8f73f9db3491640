// The program's language: a configured language, else the user's language, chosen once at start.
//
// Language ids are Windows language identifiers: LANG_NOT_CONFIGURED stands for no configured
// language, LANG_PORTUGUESE_BRAZIL and LANG_ENGLISH_US for the two languages of the texts. The
// Portuguese texts serve Portuguese and Spanish users, the English texts everybody else.
//
// Threads: the queries may be called from any thread; ApplyProgramLanguage belongs to the main
// thread at start, before the first message is shown.
#pragma once

#include <cstdint>
#include <string>

namespace Messages {

inline constexpr int16_t LANG_NOT_CONFIGURED = 0x0800;
inline constexpr int16_t LANG_PORTUGUESE_BRAZIL = 1046;
inline constexpr int16_t LANG_ENGLISH_US = 1033;

// The language configured for the program in the settings file under key. This system keeps no
// language setting: always LANG_NOT_CONFIGURED.
[[nodiscard]] int16_t GetConfiguredLanguage(const std::string& settingsFile, const std::string& key);

// The user's language as a language id, from the locale environment (Platform::UserLanguageCode):
// Portuguese (Brazil), Spanish or, for any other or no language, English (United States).
[[nodiscard]] int16_t UserDefaultLangId();

// The program's language: the configured one when there is one; otherwise LANG_PORTUGUESE_BRAZIL
// when the user's primary language (the low 10 bits) is Portuguese (22) or Spanish (10), else
// LANG_ENGLISH_US.
[[nodiscard]] int16_t ChooseProgramLanguage(int16_t configured, int16_t userLangId);

// Switches the fallback to the first alternative on and selects the texts: alternative 0 (the
// Portuguese texts) for LANG_PORTUGUESE_BRAZIL, alternative 1 (English) for any other id.
void ApplyProgramLanguage(int16_t language);

}  // namespace Messages
