// What the program does before any window exists: the installation check, the data folder, the
// language, and the rule that names every file of the program.
//
// The file word is the text of string 63020 ("K3VPlug") in the current language with every blank
// turned into "_"; the program's files are named from it:
//   settings file       data folder + file word + ".SXF"
//   application icon    program folder + file word + ".ico"
//   about-box picture   program folder + file word + "About.bmp"
//   log file            data folder + "Logs/" + file word + ".log"
//
// Main thread only (the process's directory, the message service's setters).
#pragma once

#include <cstdint>
#include <string>

// "Fail while searching for application install environment": the one message of a failed check.
inline constexpr int32_t ERR_INSTALL_ENVIRONMENT = 42008;
inline constexpr int32_t FILE_WORD_ID = 63020;

// The text of a string id with every blank replaced by "_".
[[nodiscard]] std::string FileWordOf(int32_t id);
// The file word followed by extension.
[[nodiscard]] std::string AppFileName(const std::string& extension);

// 0 when the installation is usable; ERR_INSTALL_ENVIRONMENT when the program does not lie five
// folders below a root whose first folder is an accepted vendor folder; otherwise the code of
// EnsureDataFolder.
[[nodiscard]] int32_t CheckInstallEnvironment();
// 0 when the data folder exists (its rights are left as they are); otherwise it is created and
// opened to the Users group for writing: its code, or -1 when the rights could not be granted.
[[nodiscard]] int32_t EnsureDataFolder();
// Chooses the language once (no configured language, so the user's) and sets the message service.
void SelectLanguage();

// The program's files (see above); empty when the folder cannot be had.
[[nodiscard]] std::string ApplicationIconFile();
[[nodiscard]] std::string AboutPictureFile();
