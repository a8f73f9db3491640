// Facts about the running process and its user.
#pragma once

#include <string>

namespace Platform {

// The full path of the running program (from /proc/self/exe).
[[nodiscard]] std::string ProgramPath();

// The user's language, from LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order: the primary
// language code in lower case ("pt", "es", "en", ...), empty when none is set.
[[nodiscard]] std::string UserLanguageCode();

// The system's text for an OS or socket error code (errno or the socket error numbers).
[[nodiscard]] std::string SystemErrorText(int code);

}  // namespace Platform
