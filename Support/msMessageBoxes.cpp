// What only the plug has of the message service: the setters and the boxes. Kept apart from the
// lookups so that the transport library, which links the same static library, pulls in none of it.
#include <array>
#include <mutex>

#include "Platform/pfMessageBox.h"
#include "Support/msMessageService.h"
#include "Support/msMessageState.h"

namespace Messages {
namespace {

// Icon and buttons of each kind, in kind order.
constexpr std::array<uint32_t, KIND_NONE> kKindStyles = {
    Platform::MB_ICONINFORMATION | Platform::MB_OK,
    Platform::MB_ICONWARNING | Platform::MB_OK,
    Platform::MB_ICONERROR | Platform::MB_OK,
    Platform::MB_ICONQUESTION | Platform::MB_OKCANCEL,
    Platform::MB_ICONQUESTION | Platform::MB_OKCANCEL,
    Platform::MB_ICONQUESTION | Platform::MB_YESNO,
    Platform::MB_ICONQUESTION | Platform::MB_YESNO,
    Platform::MB_ICONQUESTION | Platform::MB_YESNOCANCEL,
    Platform::MB_ICONQUESTION | Platform::MB_YESNOCANCEL,
    Platform::MB_ICONQUESTION | Platform::MB_YESNOCANCEL,
    Platform::MB_ICONQUESTION | Platform::MB_RETRYCANCEL,
    Platform::MB_ICONQUESTION | Platform::MB_RETRYCANCEL,
};

std::mutex g_titleLock;
std::string g_title = "K3VPlug";

}  // namespace

void SetMessageLanguage(int32_t language) {
  detail::g_language.store(language < 0 ? 0 : language, std::memory_order_relaxed);
}

void SetMessageLanguageFallback(bool on) {
  detail::g_fallback.store(on, std::memory_order_relaxed);
}

void SetMessageParam(int32_t param, const std::string& text) {
  if (param == 0 || param == 1) detail::ThreadMessageParams().text[param] = text;
}

void SetApplicationTitle(const std::string& title) {
  const std::lock_guard<std::mutex> lock(g_titleLock);
  g_title = title;
}

std::string ApplicationTitle() {
  const std::lock_guard<std::mutex> lock(g_titleLock);
  return g_title;
}

int32_t ShowMessageBoxKind(const std::string& text, int32_t kind, uint32_t defaultButtonBits) {
  const uint32_t kindStyle =
      kind >= 0 && kind < KIND_NONE ? kKindStyles[static_cast<size_t>(kind)] : kKindStyles[KIND_INW];
  const int answer = Platform::CurrentMessageBox().Show(
      text, ApplicationTitle(), kindStyle | defaultButtonBits | Platform::MB_TASKMODAL);
  switch (answer) {
    case Platform::IDOK:
    case Platform::IDYES:
      return BOX_OK;
    case Platform::IDNO:
      return BOX_NO;
    case Platform::IDCANCEL:
      return BOX_CANCEL;
    case Platform::IDRETRY:
      return BOX_RETRY;
    default:
      return answer;
  }
}

int32_t ShowKindMessage(const std::string& raw) {
  int32_t kind = KIND_NONE;
  const std::string text = LocalizeMessage(raw, kind, -1);
  if (kind == KIND_NONE) kind = KIND_INW;
  uint32_t defaultButtonBits = 0;
  if (kind >= KIND_OC1) {
    // The kind's digit picks the default button: 1 the first, 2 the second, 3 the third.
    const char digit = raw[2];
    const int number = digit >= '0' && digit <= '9' ? digit - '0' : 0;
    if (number == 2) defaultButtonBits = Platform::MB_DEFBUTTON2;
    if (number == 3) defaultButtonBits = Platform::MB_DEFBUTTON3;
  }
  return ShowMessageBoxKind(text, kind, defaultButtonBits);
}

int32_t ShowMessageById(int32_t id, int32_t osError) {
  return ShowKindMessage(LoadRawMessage(id, osError, -1));
}

}  // namespace Messages
