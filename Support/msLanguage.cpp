/*
 * Picks between the Portuguese and English texts: a configured language id wins, otherwise the
 * user's id decides, and the result becomes the alternative number that message lookups use.
 */
#include "Support/msLanguage.h"

#include "Platform/pfSystem.h"
#include "Support/msMessageService.h"

namespace Messages {
namespace {

constexpr int16_t kPrimaryPortuguese = 0x16;
constexpr int16_t kPrimarySpanish = 0x0A;
constexpr int16_t kPrimaryMask = 0x3FF;
constexpr int16_t kLangSpanishModern = 0x0C0A;

}  // namespace

int16_t GetConfiguredLanguage(const std::string& /*settingsFile*/, const std::string& /*key*/) {
  return LANG_NOT_CONFIGURED;
}

int16_t UserDefaultLangId() {
  const std::string code = Platform::UserLanguageCode();
  if (code == "pt") return LANG_PORTUGUESE_BRAZIL;
  if (code == "es") return kLangSpanishModern;
  return LANG_ENGLISH_US;
}

int16_t ChooseProgramLanguage(int16_t configured, int16_t userLangId) {
  if (configured != LANG_NOT_CONFIGURED) return configured;
  // The mask drops the regional bits, so 1046 (0x0416) gives 0x16 and 0x0C0A gives 0x0A, both
  // Portuguese texts, while 1033 gives 9 and so English.
  const int16_t primary = static_cast<int16_t>(userLangId & kPrimaryMask);
  return primary == kPrimaryPortuguese || primary == kPrimarySpanish ? LANG_PORTUGUESE_BRAZIL
                                                                     : LANG_ENGLISH_US;
}

void ApplyProgramLanguage(int16_t language) {
  SetMessageLanguageFallback(true);
  SetMessageLanguage(language == LANG_PORTUGUESE_BRAZIL ? 0 : 1);
}

}  // namespace Messages
