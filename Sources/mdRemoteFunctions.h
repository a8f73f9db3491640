// The remote functions that the main window offers to local clients, by name, with the
// communication context as their context.
//
// The table runs only on WMS_REMOTE_COMMAND, which nothing in the plug posts. Until the functions
// themselves exist each name answers "No implementation avalilable for method called" (15457),
// changing nothing. Main thread only.
#pragma once

#include <cstdint>

class TAppComm;
class TCustomRemoteCommand;

// The names, in the order of registration.
inline constexpr const char* MAIN_REMOTE_FUNCTIONS[] = {
    "GetRemoteFile",       "SetRemoteFile",         "GetRemoteItemByType",
    "GetRemoteItemByPath", "SetRemoteItemByType",   "SetRemoteItemByPath",
    "setRemoteItemById",   "notifyItemFieldChange", "proccessMonitorCommand",
};

// Registers every name of MAIN_REMOTE_FUNCTIONS with context: 0 or the first registration's error.
[[nodiscard]] int32_t RegisterMainRemoteFunctions(TCustomRemoteCommand& table, TAppComm* context);
