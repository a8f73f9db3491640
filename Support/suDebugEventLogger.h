// The debug event logger: one time-stamped text line per event, filtered by a 16-bit kind mask.
//
// Two modes. Queued (a notify message is set): an event is stored in a preallocated queue of
// QUEUE_ENTRIES entries and the notify message is posted to the notify window; the thread that
// owns the logger (the main thread) writes the queued entries with FlushQueue, so only that thread
// touches the file. Immediate (no notify message): the line is written at once on the calling
// thread; lines from several threads are serialised, each line written, counted and, when the file
// has grown past the size limit, moved aside as one step.
//
// Files: each line opens the log file, appends "line CR LF" and closes it. Past MaxSize bytes the
// file is renamed to "<folder>/<name>_YYYY_MM_DD-hh_mm_ss.log" (a "_N" suffix when that name is
// taken), listed in the history file "<log path without extension>.lfh" (one full path per line,
// oldest first), and a new empty log file follows. When more than MaxFiles moved files are listed,
// the oldest is deleted, but only when its entry names a file of this log's generated pattern in
// the log's own folder; any other entry is dropped from the list and nothing is deleted. A move
// that finds no free name or whose rename fails leaves the live log as it is and is tried again
// with the next line.
//
// Threads: Log, LogChars, LogMessageId, LogPrefixedMessageId, LogSourceLine and IsKindEnabled may be
// called from any thread, also with the messages manager's lock held (the logger takes its queue's
// lock or its write lock inside, never the manager's). Everything else belongs to the owner's
// thread. Nothing of the logger reports an error to its callers: a line that cannot be written is
// lost, a full queue drops entries (see Log).
//
// The logger object may be used by the code of both modules (the program and the transport
// library): the notify post is made through the post function of the module that set the notify
// window, so that it reaches that module's main window.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/pfClock.h"
#include "Platform/pfMessageQueue.h"
#include "Platform/pfSync.h"
#include "Support/csMultiFifos.h"

// Log kinds: bit values. An event's letter is that of its lowest set bit of bits 0 to 15.
namespace LogKind {
inline constexpr uint32_t INFO = 0x0001;        // I  "log_Info"
inline constexpr uint32_t STATUS = 0x0002;      // S  "log_Status"
inline constexpr uint32_t EVENTS = 0x0004;      // V  "log_Events"
inline constexpr uint32_t REPORT = 0x0008;      // R  "log_Report"
inline constexpr uint32_t WARNING = 0x0010;     // W  "log_Warning"
inline constexpr uint32_t TRACE = 0x0020;       // T  "log_Trace"
inline constexpr uint32_t ERRORS = 0x0040;      // E  "log_Errors"
inline constexpr uint32_t DATA_TRACE = 0x0080;  // D  "log_DataTrace"
inline constexpr uint32_t USER_L0 = 0x0100;     // 0 to 7: "log_UserL0" to "log_UserL7"
inline constexpr uint32_t USER_L7 = 0x8000;
inline constexpr uint32_t ALL = 0xFFFFFFFFu;  // letter '.' (the messages manager's diagnostics)

inline constexpr int COUNT = 16;
// The settings attribute that switches kind bit i (0 to 15).
[[nodiscard]] const char* AttributeName(int bit) noexcept;
// The letter of a kind: '.' for ALL, that of the lowest of bits 0 to 15, or 0 for none.
[[nodiscard]] char Letter(uint32_t kind) noexcept;
}  // namespace LogKind

// Open while a file is still being written.
inline constexpr int32_t LOG_ALREADY_OPENED = 15420;

class TDebugEventLogger {
 public:
  static constexpr int32_t QUEUE_ENTRIES = 10000;
  static constexpr int32_t ENTRY_TEXT_SIZE = 1024;  // a queued text keeps at most 1023 characters
  static constexpr int32_t QUEUE_LOW_WATER = 5;     // see Log
  static constexpr int32_t DEFAULT_MAX_FILES = 10;
  static constexpr int32_t DEFAULT_MAX_SIZE = 10000000;
  static constexpr int32_t MAX_NAME_SUFFIX = 99;  // "_1" to "_99" when the moved-aside name is taken

  using TPostFunc = bool (*)(Platform::HWND, uint32_t, Platform::WPARAM, Platform::LPARAM) noexcept;

  // All kinds on, no file output, no notify window.
  TDebugEventLogger();
  TDebugEventLogger(const TDebugEventLogger&) = delete;
  TDebugEventLogger& operator=(const TDebugEventLogger&) = delete;
  // Close, which writes what is still queued.
  ~TDebugEventLogger();

  // Owner thread. Starts a log at path (8-bit text): with append set and an existing file, its
  // size becomes the counted size and the header goes to its end; otherwise the file is made anew.
  // Writes the header (an empty line, "# Quenlar - [<the maker's web address>]", "# <title>"), loads the
  // history file when it exists. 0; LOG_ALREADY_OPENED while a line is being written; -1 when the file can be
  // neither opened nor created. Does not switch file output on.
  [[nodiscard]] int32_t Open(const std::string& path, const std::string& title, bool append);
  // Owner thread. Writes what is still queued (when file output is on), then closes a file still open.
  void Close();
  // Owner thread. Switching off first writes what is still queued.
  void EnableFileOutput(bool on);
  void ClearKindMask() noexcept;
  void SetKindEnabled(uint32_t kinds, bool on) noexcept;
  [[nodiscard]] bool IsKindEnabled(uint32_t kinds) const noexcept;

  // Any thread. A kind with no bit in the kind mask is dropped. Queued mode: when fewer than
  // QUEUE_LOW_WATER entries are free, one more entry is let through and then entries are dropped
  // until the queue has QUEUE_LOW_WATER or more free entries again; a queued text is cut to 1023
  // characters. Immediate mode: the line is written when file output is on.
  void Log(const std::string& text, uint32_t kind) noexcept;
  void LogChars(const char* text, uint32_t kind) noexcept;
  // The text of a message id in the current language; "<prefix><text>".
  void LogMessageId(int32_t id, uint32_t kind) noexcept;
  void LogPrefixedMessageId(const std::string& prefix, int32_t id, uint32_t kind) noexcept;
  // "<source file name without folder>:<line, 4 digits> - <text>".
  void LogSourceLine(int32_t line, const std::string& sourceFile, const std::string& text,
                     uint32_t kind) noexcept;

  // Owner thread. Queue from now on and post message to window for each entry; (NULL_HWND, 0)
  // writes at once again, after writing what is queued.
  void SetNotifyWindow(Platform::HWND window, uint32_t message) noexcept;
  // Owner thread. Writes every queued entry, oldest first (when file output is on), and appends
  // each formatted line to view when one is given.
  void FlushQueue(std::vector<std::string>* view);

  // Owner thread: the rotation limits (the settings' max_log_files and max_log_file_size).
  void SetMaxFiles(int32_t files) noexcept;
  void SetMaxSize(int32_t bytes) noexcept;
  [[nodiscard]] int32_t MaxFiles() const noexcept;
  [[nodiscard]] int32_t MaxSize() const noexcept;

  // Observers (snapshots).
  [[nodiscard]] bool FileOutput() const noexcept { return m_fileOutput.load(std::memory_order_relaxed); }
  [[nodiscard]] uint32_t KindMask() const noexcept { return m_kindMask.load(std::memory_order_relaxed); }
  [[nodiscard]] int32_t LogSize() const noexcept;
  [[nodiscard]] std::string LogPath() const;
  [[nodiscard]] std::vector<std::string> HistoryList() const;
  [[nodiscard]] int32_t QueuedEntries() const noexcept { return m_entryQueue.UsedCount(0); }

  // The line of an event: "dd/mm/yy hh:mm:ss.mmm: [L] text", or without "[L] " for a kind without
  // letter (no CR LF).
  [[nodiscard]] static std::string FormatLine(const Platform::TLocalTime& time, uint32_t kind,
                                              const std::string& text);

 private:
  struct TLogEntry {  // the payload of one queue block
    Platform::TLocalTime time;
    uint32_t kind;
    char text[ENTRY_TEXT_SIZE];
  };

  void LogText(const char* text, size_t length, uint32_t kind) noexcept;
  void QueueEntry(const char* text, size_t length, uint32_t kind, uint64_t notify) noexcept;
  void DrainQueue(std::vector<std::string>* view);
  void WriteLine(const std::string& line) noexcept;
  void MoveAside() REQUIRES(m_writeLock);
  void WriteHistory() REQUIRES(m_writeLock);

  // Packs the notify window (high 32 bits) and message (low 32 bits), so that a reader sees a pair.
  static uint64_t PackNotify(Platform::HWND window, uint32_t message) noexcept {
    return (static_cast<uint64_t>(window) << 32) | message;
  }

  // Plain values read by any thread without a lock.
  std::atomic<uint64_t> m_notify{0};
  std::atomic<TPostFunc> m_post{nullptr};
  std::atomic<uint32_t> m_kindMask{LogKind::ALL};
  std::atomic<bool> m_fileOutput{false};
  std::atomic<bool> m_queueOverflow{false};
  TDataBlockPool m_entryQueue;  // has its own lock

  // The file: one line, its count and its move aside at a time.
  mutable Platform::TCriticalSection m_writeLock;
  bool m_writing GUARDED_BY(m_writeLock) = false;  // a line is being written (the file is open)
  std::string m_logPath GUARDED_BY(m_writeLock);
  std::vector<std::string> m_historyList GUARDED_BY(m_writeLock);
  int64_t m_logSize GUARDED_BY(m_writeLock) = 0;
  int32_t m_maxFiles GUARDED_BY(m_writeLock) = DEFAULT_MAX_FILES;
  int32_t m_maxSize GUARDED_BY(m_writeLock) = DEFAULT_MAX_SIZE;
};
