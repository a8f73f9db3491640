// File work of the debug event logger: the names of moved-aside log files and of the history
// file, and the few file operations that rotation needs.
//
// Paths are the program's 8-bit (Latin-1) texts; they are turned into the file system's UTF-8 here
// and nowhere else in the logger. Every function may be called from any thread; none throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/pfClock.h"

namespace LogFiles {

// "<log path without extension>_YYYY_MM_DD-hh_mm_ss.log", with "_<suffix>" before ".log" when
// suffix > 0.
[[nodiscard]] std::string MovedAsideName(const std::string& logPath, const Platform::TLocalTime& time,
                                         int suffix);
// Whether path is, byte for byte, a name that MovedAsideName can give for logPath: in the log's own
// folder, with its base name, a time stamp and at most a numeric suffix.
[[nodiscard]] bool IsMovedAsideName(const std::string& logPath, const std::string& path);
// "<log path without extension>.lfh".
[[nodiscard]] std::string HistoryPath(const std::string& logPath);

[[nodiscard]] std::string ToFileSystemPath(const std::string& latin1Path);

// Whether anything (a file, a folder, a dangling link) has that name.
[[nodiscard]] bool NameExists(const std::string& path);
// Whether a regular file (not a link) has that name.
[[nodiscard]] bool IsRegularFile(const std::string& path);
// Size in bytes, -1 when the file cannot be examined.
[[nodiscard]] int64_t FileSize(const std::string& path);
[[nodiscard]] bool RenameFile(const std::string& from, const std::string& to);
// Removes a regular file or a link (never what a link points to, never a folder).
bool RemoveFile(const std::string& path);
// Makes an empty file, replacing one of that name.
[[nodiscard]] bool CreateEmptyFile(const std::string& path);
// The non-empty lines of a text file (CR LF or LF); empty when it cannot be read.
[[nodiscard]] std::vector<std::string> ReadLines(const std::string& path);
// Replaces the file with the lines, each ended by CR LF.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace LogFiles
