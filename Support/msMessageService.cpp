// The lookups of the message service: everything that the transport library needs too.
#include "Support/msMessageService.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "Platform/pfSystem.h"
#include "Support/msLatin1.h"
#include "Support/msMessageState.h"
#include "Support/msStringTable.h"

namespace Messages {

namespace detail {

std::atomic<int32_t> g_language{0};
std::atomic<bool> g_fallback{true};

TMessageParams& ThreadMessageParams() {
  // Each thread gets its own instance on its first call, so the reference needs no lock but must
  // not be kept beyond that thread's life.
  thread_local TMessageParams params;
  return params;
}

}  // namespace detail

namespace {

// An entry's position is its TMessageKind value, so this order must match the enum.
constexpr std::array<std::string_view, KIND_NONE> kKindLetters = {"INW", "WAW", "ERW", "OC1", "OC2", "YN1",
                                                                  "YN2", "YC1", "YC2", "YC3", "RC1", "RC2"};

constexpr std::string_view kSeparator = "||";

// Latin-1 texts of the service itself.
constexpr std::string_view kUnspecifiedFailure =
    "WAW:Falha n\xE3o espec\xED"
    "fica detectada pela aplica\xE7\xE3o";
constexpr std::string_view kNotFound =
    "WAW:Mensagem especificada n\xE3o encontrada\nC\xF3"
    "digo fornecido pela aplica\xE7\xE3o: %04d";
constexpr std::string_view kNoTextForLanguage = "Texto n\xE3o encontrado para o idioma selecionado";
constexpr std::string_view kIdPlaceholder = "%04d";

int32_t ResolveLanguage(int32_t language) {
  return language < 0 ? detail::g_language.load(std::memory_order_relaxed) : language;
}

// The system's text for code, in Latin-1 when it came as UTF-8.
std::string SystemText(int code) {
  // When the conversion reports Invalid, the original bytes are returned instead of the copy with
  // '?'; a Replaced result still gives the converted text.
  const std::string text = Platform::SystemErrorText(code);
  std::string latin1;
  return Utf8ToLatin1(text, latin1) == TUtf8Conversion::Invalid ? text : latin1;
}

// Puts the parameters into text in one pass, so that a parameter's own text is never rewritten.
std::string PutParameters(const std::string& text, const detail::TMessageParams& params) {
  std::string result;
  result.reserve(text.size() + params.text[0].size() + params.text[1].size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 3, "@0@") == 0) {
      result += params.text[0];
      i += 3;
    } else if (text.compare(i, 3, "@1@") == 0) {
      result += params.text[1];
      i += 3;
    } else {
      result.push_back(text[i++]);
    }
  }
  return result;
}

std::string NotFoundRaw(int32_t id, int32_t language) {
  int32_t kind = KIND_NONE;
  std::string text = LocalizeMessage(std::string(kNotFound), kind, language);
  const size_t at = text.find(kIdPlaceholder);
  // kNotFound has one alternative, so with the fallback off any language above 0 yields
  // kNoTextForLanguage, which has no placeholder to fill.
  if (at != std::string::npos) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(id));
    text.replace(at, kIdPlaceholder.size(), digits);
  }
  // Puts the text back at the position of language, where LocalizeMessage will look for it: id 7
  // in language 1 gives "WAW:||" and then the text with 0007.
  return ComposeKindText(text, KIND_WAW, language);
}

}  // namespace

int32_t MessageKindIndex(const std::string& text) {
  // At least one character must follow the colon, so "INW:" alone counts as plain text.
  if (text.size() < 5 || text[3] != ':') return KIND_NONE;
  char letters[3];
  for (size_t i = 0; i < 3; ++i) {
    const char c = text[i];
    letters[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view prefix(letters, 3);
  for (size_t kind = 0; kind < kKindLetters.size(); ++kind)
    if (kKindLetters[kind] == prefix) return static_cast<int32_t>(kind);
  return KIND_NONE;
}

int32_t StripMessageKind(std::string& text) {
  const int32_t kind = MessageKindIndex(text);
  if (kind != KIND_NONE) text.erase(0, 4);
  return kind;
}

std::string PickLanguageAlternative(const std::string& raw, int32_t language, int32_t& kind) {
  std::string text = raw;
  kind = StripMessageKind(text);
  const int32_t wanted = ResolveLanguage(language);
  size_t begin = 0;
  // Skips one separator per language before the wanted one. For "INW:Sim||Yes" and language 1 the
  // kind is already cut, the separator is at 3, begin becomes 5 and the rest, "Yes", is the
  // result.
  for (int32_t n = 0; n < wanted; ++n) {
    const size_t separator = text.find(kSeparator, begin);
    if (separator == std::string::npos) return {};
    begin = separator + kSeparator.size();
  }
  const size_t end = text.find(kSeparator, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string ComposeKindText(const std::string& text, int32_t kind, int32_t language) {
  std::string raw;
  if (kind >= 0 && kind < KIND_NONE) {
    raw = kKindLetters[static_cast<size_t>(kind)];
    raw.push_back(':');
  }
  // Leading separators leave the lower alternatives empty: KIND_ERW in language 2 gives "ERW:||||"
  // before the text, which PickLanguageAlternative then finds at 2.
  for (int32_t n = ResolveLanguage(language); n > 0; --n) raw += kSeparator;
  raw += text;
  return raw;
}

std::string LocalizeMessage(const std::string& raw, int32_t& kind, int32_t language) {
  std::string text = PickLanguageAlternative(raw, language, kind);
  // A missing alternative and one that is present but empty look alike here, and both take the
  // fallback.
  if (text.empty()) {
    if (detail::g_fallback.load(std::memory_order_relaxed))
      text = PickLanguageAlternative(raw, 0, kind);
    else
      text = kNoTextForLanguage;
  }
  // Only "@0@" triggers the substitution; a text with just "@1@" keeps it unchanged and leaves
  // both parameters set for a later message.
  if (text.find("@0@") != std::string::npos) {
    detail::TMessageParams& params = detail::ThreadMessageParams();
    text = PutParameters(text, params);
    params.text[0].clear();
    params.text[1].clear();
  }
  return text;
}

std::string LoadRawMessage(int32_t id, int32_t osError, int32_t language) {
  if (id == -1) return std::string(kUnspecifiedFailure);
  // Clearing the top bit turns -2147483643 (0x80000005) into system code 5. The test for -1 must
  // come first, or it would be looked up as 0x7FFFFFFF.
  if (id < 0) return SystemText(static_cast<int>(static_cast<uint32_t>(id) & 0x7FFFFFFFu));
  language = ResolveLanguage(language);
  if (osError != 0) return ComposeKindText("OS Info\n\n" + SystemText(osError), KIND_ERW, language);
  const char* entry = FindStringEntry(id);
  if (entry == nullptr) return NotFoundRaw(id, language);
  return entry;
}

std::string GetMessageText(int32_t id, int32_t language) {
  // Resolved once, so that loading and localizing use the same alternative even if the current
  // language changes between the two calls.
  language = ResolveLanguage(language);
  int32_t kind = KIND_NONE;
  return LocalizeMessage(LoadRawMessage(id, 0, language), kind, language);
}

std::string GetMessageTextCurrent(int32_t id) {
  return GetMessageText(id, -1);
}

}  // namespace Messages
