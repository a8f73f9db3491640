// The program's language: chosen from the user's locale, Portuguese texts for Portuguese and
// Spanish users, English for everybody else.
#include <gtest/gtest.h>

#include "Support/msLanguage.h"
#include "Support/msMessageService.h"
#include "tempFolder.h"

namespace {

using TestSupport::TScopedEnv;

// Checks that the program's language comes from the locale when none is configured, and from the
// configured one otherwise. Each row sets LANG, passes the configured language and the user's
// language id to ChooseProgramLanguage, applies the result and reads one message, so the choice
// and the resulting text are tested together.
TEST(ProgramLanguage, FollowsTheUsersLocaleWhenNoneIsConfigured) {
  struct Case {
    const char* lang;  // nullptr: unset
    int16_t language;
    const char* text;  // of 45020
  };
  const Case cases[] = {
      {"pt_BR.UTF-8", Messages::LANG_PORTUGUESE_BRAZIL, "Fecha Ambiente"},
      {"es_ES.UTF-8", Messages::LANG_PORTUGUESE_BRAZIL, "Fecha Ambiente"},
      {"en_US.UTF-8", Messages::LANG_ENGLISH_US, "Close Environment"},
      {"de_DE.UTF-8", Messages::LANG_ENGLISH_US, "Close Environment"},
      {"C", Messages::LANG_ENGLISH_US, "Close Environment"},
      {nullptr, Messages::LANG_ENGLISH_US, "Close Environment"},
  };
  // These variables take precedence over LANG, so a value from the machine running the tests would
  // hide the one set by the row.
  TScopedEnv language("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt),
      messages("LC_MESSAGES", std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang != nullptr ? c.lang : "unset");
    TScopedEnv lang("LANG", c.lang != nullptr ? std::optional<std::string>(c.lang) : std::nullopt);
    const int16_t chosen = Messages::ChooseProgramLanguage(
        Messages::GetConfiguredLanguage("settings.SXF", "language"), Messages::UserDefaultLangId());
    EXPECT_EQ(chosen, c.language);
    Messages::ApplyProgramLanguage(chosen);
    EXPECT_EQ(Messages::GetMessageText(45020), c.text);
  }
  Messages::ApplyProgramLanguage(Messages::LANG_ENGLISH_US);
}

TEST(ProgramLanguage, AConfiguredLanguageWinsAndTheFallbackFillsMissingAlternatives) {
  // The two arguments differ on purpose: configured English must win over a Portuguese user
  // locale.
  EXPECT_EQ(Messages::ChooseProgramLanguage(Messages::LANG_ENGLISH_US, Messages::LANG_PORTUGUESE_BRAZIL),
            Messages::LANG_ENGLISH_US);
  Messages::ApplyProgramLanguage(Messages::LANG_ENGLISH_US);
  // 55243 has a Portuguese text only.
  EXPECT_EQ(Messages::GetMessageText(55243), "Usu\xe1rio inv\xe1lido para acesso");
}

}  // namespace
