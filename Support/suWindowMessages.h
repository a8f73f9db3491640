// The window messages posted to the main window, by number.
#pragma once

#include <cstdint>

namespace WindowMessages {

// The number is what ties a poster to its handler, so a new message needs one that is not in use
// here. Apart from WMS_TRANSPORT_FIRST, which equals WMS_TRANSPORT_LOAD, no two message numbers in
// this list are the same.
inline constexpr uint32_t WMS_TRAY_NOTIFY = 52152;
inline constexpr uint32_t WMS_ITEM_RENAMED = 52163;
inline constexpr uint32_t WMS_ITEM_MOVED = 52164;
inline constexpr uint32_t WMS_ITEM_FIELD_CHANGED = 52165;
inline constexpr uint32_t WMS_ITEM_FIELD_VALUE = 52166;
inline constexpr uint32_t WMS_ITEM_ID_CHANGED = 52167;
inline constexpr uint32_t WMS_ITEM_FIELD_COMMITTED = 52168;
inline constexpr uint32_t WMS_DEBUG_LOG_SWITCH = 54153;
inline constexpr uint32_t WMS_LOG_PENDING = 54154;
inline constexpr uint32_t WMS_REMOTE_COMMAND = 54155;
inline constexpr uint32_t WMS_SIGNAL_SERVER_READY = 54158;
inline constexpr uint32_t WMS_CLI_K3V_PACK = 54159;
inline constexpr uint32_t WMS_CREATE_NEW_PLUG = 54160;
inline constexpr uint32_t WMS_PLUG_ERROR = 54161;
inline constexpr uint32_t WMS_PLUG_RESTART_TIMER = 54162;
inline constexpr uint32_t WMS_PLUG_CHECK_ENABLED = 54163;
inline constexpr uint32_t WMS_PLUG_STOP = 54164;
inline constexpr uint32_t WMS_PLUG_ACTIVITY_RESET = 54165;
// As TreeKeyCommand fills it, wParam is the step, -1 for up and 1 for down, and lParam is the item
// id. The step is cast to WPARAM, so the handler has to read it back as a signed value.
inline constexpr uint32_t WMS_TREE_MOVE_ITEM = 54254;
// wParam carries a heap copy of the selected ids. The handler must take it with
// TakePostedSelection exactly once, or the list leaks.
inline constexpr uint32_t WMS_TREE_DELETE = 54255;
// wParam is an owned selection list, as for WMS_TREE_DELETE.
inline constexpr uint32_t WMS_TREE_COPY = 54256;
// wParam is the id of the selected node itself, not a list. With nothing selected it is -1 cast to
// WPARAM, so it has to be checked before use as an id.
inline constexpr uint32_t WMS_TREE_PASTE = 54257;
// wParam is an owned selection list, as for WMS_TREE_DELETE.
inline constexpr uint32_t WMS_TREE_CUT = 54258;
// wParam is the id of the selected item that is to be the parent, and lParam is the item type of
// the new child.
inline constexpr uint32_t WMS_TREE_INSERT = 54259;
inline constexpr uint32_t WMS_MONITOR_UPDATE = 54260;
inline constexpr uint32_t WMS_OPEN_LOG_FILE = 54262;
inline constexpr uint32_t WMS_RESET_LISTEN_CLIENTS = 54302;
inline constexpr uint32_t WMS_SWITCH_LISTENING = 54305;
inline constexpr uint32_t WMS_APP_STATE = 54352;
// The states that WMS_APP_STATE carries in wParam.
inline constexpr uint32_t APP_STATE_START = 100;
// A value to compare with wParam, not a message number; the same goes for the other APP_STATE
// constants.
inline constexpr uint32_t APP_STATE_SHUTDOWN = 200;
inline constexpr uint32_t APP_STATE_PROJECT_LOADED = 300;  // lParam: the project file name
inline constexpr uint32_t APP_STATE_PROJECT_SAVED = 400;
inline constexpr uint32_t APP_STATE_PROJECT_CLOSED = 500;
inline constexpr uint32_t APP_STATE_PROJECT_READY = 700;
// Message numbers resume here after the state values.
inline constexpr uint32_t WMS_PROJECT_OPEN = 54354;
inline constexpr uint32_t WMS_PROJECT_SAVE = 54355;
inline constexpr uint32_t WMS_PROJECT_SAVE_AS = 54356;
inline constexpr uint32_t WMS_PROJECT_CLOSE = 54357;
inline constexpr uint32_t WMS_PROJECT_NEW = 54358;
inline constexpr uint32_t WMS_ITEM_SELECTED = 54359;
inline constexpr uint32_t WMS_ITEM_DESELECTED = 54360;
inline constexpr uint32_t WMS_DELETE_ITEM = 54361;
inline constexpr uint32_t WMS_CREATE_CHILD_ITEM = 54362;
inline constexpr uint32_t WMS_EDIT_ITEM = 54363;
inline constexpr uint32_t WMS_ITEM_CREATED = 54365;
inline constexpr uint32_t WMS_ITEM_DELETED = 54366;
inline constexpr uint32_t WMS_ITEM_DELETING = 54367;
inline constexpr uint32_t WMS_ITEM_NOTIFY_A = 54368;
inline constexpr uint32_t WMS_ITEM_NOTIFY_B = 54369;
// The tree's Return key sends the item id in lParam and leaves wParam 0.
inline constexpr uint32_t WMS_ITEM_OPEN = 54370;
inline constexpr uint32_t WMS_ADD_MONITOR_CLIENT = 54372;
inline constexpr uint32_t WMS_REPORT_LOADED_PROJECT = 54373;
inline constexpr uint32_t WMS_REFRESH_REMOTE_ITEM = 54374;
// Posted by the tree for Alt with Page Up; both parameters are 0.
inline constexpr uint32_t WMS_TREE_PAGE_UP = 54384;
inline constexpr uint32_t WMS_TREE_PAGE_DOWN = 54385;
inline constexpr uint32_t WMS_TRAY_UPDATE_REQUEST = 54386;
inline constexpr uint32_t WMS_CLIENT_DESTROYED = 54452;
inline constexpr uint32_t WMS_CLIENT_CLOSED = 54453;
inline constexpr uint32_t WMS_CLIENT_REMOVE = 54454;
inline constexpr uint32_t WMS_CLIENT_CONNECTED = 54455;
inline constexpr uint32_t WMS_SOCKET_ERROR = 54456;
inline constexpr uint32_t WMS_LISTEN_PORT_STATE = 54457;
// A local connection's queued sends drained after they held their share (wParam the client id).
inline constexpr uint32_t WMS_CLIENT_DRAINED = 54458;
inline constexpr uint32_t WMS_TRAY_REFRESH = 54460;
// The first number of the transport handler's range, equal to WMS_TRANSPORT_FIRST. The messages
// from here to WMS_SERVER_DISCONNECT_REQUEST all lie in that range.
inline constexpr uint32_t WMS_TRANSPORT_LOAD = 54552;
inline constexpr uint32_t WMS_TRANSPORT_UNLOAD = 54553;
inline constexpr uint32_t WM_COM_SERVER_CALLBACK = 54554;
inline constexpr uint32_t WMS_SERVER_CONNECT_RESULT = 54555;
inline constexpr uint32_t WMS_SERVER_CONNECT = 54556;
inline constexpr uint32_t WMS_SERVER_CONNECT_REQUEST = 54557;
inline constexpr uint32_t WMS_SERVER_DISCONNECT_REQUEST = 54558;

// Numbers WMS_TRANSPORT_FIRST to WMS_TRANSPORT_LAST belong to the transport handler.
inline constexpr uint32_t WMS_TRANSPORT_FIRST = 54552;
// Inclusive: 54552 to 54651 makes 100 numbers, so a message for any other handler must stay
// outside them.
inline constexpr uint32_t WMS_TRANSPORT_LAST = 54651;

}  // namespace WindowMessages
