// The remote functions that the main window serves to local clients: a program connected to the
// plug's listening port reads and writes files of the plug's folders, reads and replaces items of
// the project and settings trees as item text documents, changes one field of an item, and drives
// the project and the monitor functions.
//
// A request is a sctRemoteCommand pack that a local connection received, in the block that the
// connection posted (WMS_CLI_K3V_PACK: a block of the connection's plug, its param the client id
// and slot). ServeRemoteCommand runs the function registered under the pack's name on it. Every
// request's block is dealt with exactly once, whatever happens: either it is the answer (the same
// block goes back to its connection and is written to the client: the name in upper case followed
// by "_", `ret` the result, the answer's extended data), or it is given back to its connection's
// plug without an answer. A block whose connection has gone returns to the pool, its extended data
// freed. After ServeRemoteCommand the caller never touches the block.
//
//   "GetRemoteFile"          'S' folder, 'S' file name          answer: result, the file's bytes
//   "SetRemoteFile"          'S' file name; the file's bytes    answer: result
//   "GetRemoteItemByType"    'i' item type                      answer: result, the item's XML
//   "GetRemoteItemByPath"    'S' item path, 'i' shallow flag    answer: result, the item's XML
//   "SetRemoteItemByType"    'i' item type, 'i' flag; XML       answer: result
//   "SetRemoteItemByPath"    'S' item path, 'i' flag; XML       answer: result
//   "setRemoteItemById"      'u' item id, 'i' flag; XML         answer: result
//   "notifyItemFieldChange"  'i' item id, 'S' field text        no answer
//   "proccessMonitorCommand" 'i' letter, 'i' first, 'i' second, 'S' text   no answer
// The flag of the replacing functions is the id group of the new items. An argument that cannot be
// read gives no answer; its marshalling code is the result.
//
// Files: a folder text "#A" reads from the data folder, "#B" from the program's folder, "#U" from
// the user data folder; files are written only into the data folder, and projects ('O') are opened
// only below the user data folder. A name that is absolute, holds a ".." part or leads out of its
// folder through a link (the real path of the file, or of the folder that is to hold a new one, is
// checked) is refused with RF_OUTSIDE_FOLDERS, and so is any folder text without "#".
//
// Monitor letters, each posting its window message to the main window: 'D' delete the item
// (first), 'I' create a child (first the parent, second the type), 'M' make the client a monitor
// client, 'O' open the project of the text, 'P' report the loaded project to the client (first the
// flag), 'S' save the project without asking, 'T' drop the clients that are no monitor clients, 'R'
// and 'U' a refresh that does nothing more; 'A', 'E', 'N' and 'X' do nothing; any other gives -1.
//
// Items: those of the project manager's top items and their subtrees. A replacement takes the old
// item's place (among its siblings, or as the same top item) only once the new item is in; when it
// cannot be added (a sibling has its name) or the old item may not be deleted, the old item stays
// as it was and the new one is dropped. Value texts reach an item only through a field descriptor
// that matches them (SetItemFieldFromText).
//
// Threads: main thread only; a function may dispatch window messages (monitor letter 'M').
#pragma once

#include <cstdint>
#include <string_view>

class TAppComm;
class TCustomRemoteCommand;
struct MessageStruct;

// The names, in the order of registration.
inline constexpr const char* MAIN_REMOTE_FUNCTIONS[] = {
    "GetRemoteFile",       "SetRemoteFile",         "GetRemoteItemByType",
    "GetRemoteItemByPath", "SetRemoteItemByType",   "SetRemoteItemByPath",
    "setRemoteItemById",   "notifyItemFieldChange", "proccessMonitorCommand",
};

// Result codes of the file functions (message ids).
inline constexpr int32_t RF_FILE_NOT_FOUND = 15471;   // "File not found"
inline constexpr int32_t RF_CREATE_FAILED = 15472;    // "Fail to create output file"
inline constexpr int32_t RF_READ_FAILED = 15473;      // "Fail to read input file"
inline constexpr int32_t RF_WRITE_FAILED = 15474;     // "Fail to write output file"
inline constexpr int32_t RF_OUTSIDE_FOLDERS = 15475;  // "File outside the application folders"
inline constexpr int32_t RF_NO_MEMORY = 15477;        // "Fail to allocate memory"
inline constexpr int32_t RF_INVALID_FILE = 15480;     // "Invalid or corrupted file": an empty file
// Item types from this value on are refused by "GetRemoteItemByType".
inline constexpr int32_t RF_ITEM_TYPE_LIMIT = 100000000;

// Registers every name of MAIN_REMOTE_FUNCTIONS with context: 0 or the first registration's error.
[[nodiscard]] int32_t RegisterMainRemoteFunctions(TCustomRemoteCommand& table, TAppComm* context);

// Serves the request in message (WMS_REMOTE_COMMAND's block) with the table: the function's
// result (0 once it answered). A block that is no remote command, a name that no function has, or
// no table give the block back and ERR_COMMAND_NOT_PROCESSED.
[[nodiscard]] int32_t ServeRemoteCommand(TCustomRemoteCommand* table, MessageStruct* message);

// Answers the request with result and a copy of data as extended data: the block becomes the reply
// and goes to its connection (found through the listen thread by the client id that it carries, on
// the port being listened on). Without listen thread, settings item or connection nothing is sent
// and the block returns to the pool. Data that cannot be copied, or is longer than a pack may
// announce, is answered with RF_NO_MEMORY and no data. 0.
int32_t SendRemoteReply(TAppComm* context, MessageStruct* message, int32_t result, std::string_view data);
// Gives the request's block back: 0 (the give-back's code) when its connection was found, else -1
// (the block returned to the pool all the same).
int32_t ReleaseToClientPlug(TAppComm* context, MessageStruct* message);
