/*
 * Answers message boxes without showing them: the text is logged under a kind taken from the box's
 * icon, then handed to the stderr box, whose answer is returned.
 */
#include "Sources/mdHeadlessBox.h"

#include <cstdlib>
#include <cstring>

#include "Sources/mdDebugLog.h"

int TLoggedHeadlessBox::Show(const std::string& text, const std::string& caption, uint32_t style) {
  // AppLogger makes no logger, so a box raised before the log exists still reaches stderr.
  if (TDebugEventLogger* logger = AppLogger(); logger != nullptr) {
    const uint32_t icon = style & Platform::MB_ICONMASK;
    const uint32_t kind = icon == Platform::MB_ICONERROR     ? LogKind::ERRORS
                          : icon == Platform::MB_ICONWARNING ? LogKind::WARNING
                                                             : LogKind::INFO;
    // A question and a box without an icon are both logged as INFO; the prefix tells them apart.
    const char* meaning = icon == Platform::MB_ICONERROR         ? "error"
                          : icon == Platform::MB_ICONWARNING     ? "warning"
                          : icon == Platform::MB_ICONQUESTION    ? "question"
                          : icon == Platform::MB_ICONINFORMATION ? "information"
                                                                 : "message";
    logger->Log(std::string(meaning) + ": " + text, kind);
  }
  return m_stderr.Show(text, caption, style);
}

bool HeadlessRun() {
  const char* value = std::getenv("K3V_HEADLESS");
  // The match is exact: "true" or "01" does not count.
  return value != nullptr && std::strcmp(value, "1") == 0;
}
