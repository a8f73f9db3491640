// The texts of the about box: product, version, build and release of this program and the maker's
// lines, all from the string table in the current language, and the logo picture beside the program.
#pragma once

#include <string>

#include "Sources/mdMainForm.h"

inline constexpr int32_t VERSION_FORMAT_ID = 28000;  // "%d.%d.%02d%c"
inline constexpr int VERSION_MAJOR = 1;
inline constexpr int VERSION_MINOR = 2;
inline constexpr int VERSION_RELEASE = 5;

// "1.2.05 ": the version text, a blank after it.
[[nodiscard]] std::string VersionText();
// The texts of the about box (the logo's path from the program's folder).
[[nodiscard]] TAboutTexts AboutPanelTexts();
