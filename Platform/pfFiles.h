// Whole-file reads and writes for files that the program keeps (item files, settings).
//
// Paths are file-system paths as bytes (UTF-8 on this system), "/" separated. Results are 0 or a
// system error number of Platform/pfFileErrors.h. Any thread; calls on the same path from several
// threads at once are the callers' concern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// Whether path names an existing file that is not a folder (links are followed).
[[nodiscard]] bool FileExists(const std::string& path);

// Reads the whole regular file into bytes. A file larger than maxBytes gives
// ERROR_NOT_ENOUGH_MEMORY and reads nothing; a folder or another kind of file gives
// ERROR_ACCESS_DENIED. bytes is emptied on failure.
[[nodiscard]] int32_t ReadWholeFile(const std::string& path, std::string& bytes, size_t maxBytes);

// Replaces the file's contents with bytes so that a reader sees either the old file whole or the new
// one whole: the bytes go to a new temporary file in the same folder, are synced, and the temporary
// file is renamed over path; then the folder is synced. A new file gets mode 0666 less the umask; an
// existing file keeps its mode. On failure the temporary file is removed and the old file is left
// as it was. A missing folder gives ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
[[nodiscard]] int32_t ReplaceFile(const std::string& path, std::string_view bytes);

// For tests: the next ReplaceFile fails after writing afterBytes bytes to its temporary file, as a
// full disk would (ERROR_DISK_FULL). One failure per call of this function; any thread.
void FailNextFileReplace(size_t afterBytes) noexcept;

}  // namespace Platform
