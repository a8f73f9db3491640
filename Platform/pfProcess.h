// Server programs: starting one without a shell, finding a running one by its window class, and
// asking it to close.
//
// A server program that wants to be found announces itself in the machine registry: below the key
// RUNNING_SERVERS_KEY, a key named after its window class holds the value "Pid" (its process id in
// decimal). "A window of the class exists" means that such a key names a process that is alive;
// the close request is the signal SIGTERM to that process, which a server program handles as the
// close message of its main window. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

class TRegistry;

inline constexpr const char* RUNNING_SERVERS_KEY = "System\\RunningServerPrograms";
inline constexpr const char* RUNNING_SERVER_PID_VALUE = "Pid";

// Starts the program file at path (absolute, a regular executable file) with the given arguments,
// no shell involved; pid receives its process id. 0, or an errno value (ENOENT, EACCES, ...).
[[nodiscard]] int StartProgram(const std::string& path, const std::vector<std::string>& args, int& pid);
// Splits a parameter text into arguments at blanks; double quotes group blanks into one argument
// and are removed. No other character is special.
[[nodiscard]] std::vector<std::string> SplitParameters(const std::string& parameters);

// The process id of a running server program of the window class, or 0 when none is announced or
// the announced process no longer runs.
[[nodiscard]] int FindServerProgram(TRegistry& registry, const std::string& windowClass);
// Announces (or withdraws) the calling process as the server program of the window class.
// 0 or a registry error.
[[nodiscard]] int32_t AnnounceServerProgram(TRegistry& registry, const std::string& windowClass);
[[nodiscard]] int32_t WithdrawServerProgram(TRegistry& registry, const std::string& windowClass);
// Sends the close request to a process; false when it does not exist.
bool RequestProgramClose(int pid) noexcept;
// Waits for a child started by StartProgram to end: its exit status (0 to 255), 128 + the signal
// that ended it, or -1.
int WaitForProgram(int pid) noexcept;
// The same, waiting at most timeoutMs: PROGRAM_STILL_RUNNING when the child had not ended by then
// (it is still a child, to be waited for again or ended).
inline constexpr int PROGRAM_STILL_RUNNING = -2;
[[nodiscard]] int WaitForProgram(int pid, int timeoutMs) noexcept;
// Reaps a child started by StartProgram when it has ended (no wait); true when it was reaped.
bool ReapProgram(int pid) noexcept;

}  // namespace Platform
