/*
 * Asks the system for the program's path, the user's language and error texts, each handed back as
 * a string.
 */
#include "Platform/pfSystem.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Platform {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the returned length bounds the string.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string UserLanguageCode() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string code;
    // Stops at the first character that is not a letter: "pt_BR.UTF-8" gives "pt".
    for (const char* p = value; *p != '\0' && std::isalpha(static_cast<unsigned char>(*p)); ++p)
      code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    return code;
  }
  return {};
}

std::string SystemErrorText(int code) {
  char buffer[256];
  // The GNU strerror_r may return a pointer to text outside buffer.
  return ::strerror_r(code, buffer, sizeof buffer);
}

}  // namespace Platform
