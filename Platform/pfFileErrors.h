// File-system errors as the system error numbers that the registry and folder services report.
//
// The registry and the folder stand-ins answer 0 or one of these numbers, never errno: this is the
// one place where an errno becomes a code. Callers that only need success or failure test for 0.
#pragma once

#include <cstdint>

namespace Platform {

inline constexpr int32_t ERROR_SUCCESS = 0;
inline constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr int32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr int32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int32_t ERROR_GEN_FAILURE = 31;
inline constexpr int32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr int32_t ERROR_DISK_FULL = 112;
inline constexpr int32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr int32_t ERROR_BUSY = 170;
inline constexpr int32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr int32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr int32_t ERROR_BADKEY = 1010;
inline constexpr int32_t ERROR_CANT_RESOLVE_FILENAME = 1921;

// The code for an errno value of a file-system call; 0 for 0, ERROR_GEN_FAILURE for any value
// without a closer code.
[[nodiscard]] int32_t FileErrorFromErrno(int err) noexcept;

}  // namespace Platform
