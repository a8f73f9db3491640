/*
 * Filters events by kind and turns each into a stamped line, written either at once or by way of a
 * queue. LogText makes that choice from the packed notify value: QueueEntry copies the event into
 * a preallocated block and posts the message, and DrainQueue later formats the blocks in the
 * owner's thread. Both ways end in WriteLine, which appends under the write lock and calls
 * MoveAside once the counted size passes the limit. Open must have set the log path before any
 * line can reach a file, and file output must be switched on separately.
 */
#include "Support/suDebugEventLogger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Support/msMessageService.h"
#include "Support/suLogFiles.h"

namespace {

// The message that holds the maker's web address, shown in the header of every log.
constexpr int32_t kMakerAddressId = 63001;

constexpr const char* kAttributeNames[LogKind::COUNT] = {
    "log_Info",   "log_Status",    "log_Events", "log_Report", "log_Warning", "log_Trace",
    "log_Errors", "log_DataTrace", "log_UserL0", "log_UserL1", "log_UserL2",  "log_UserL3",
    "log_UserL4", "log_UserL5",    "log_UserL6", "log_UserL7"};
constexpr char kLetters[LogKind::COUNT + 1] = "ISVRWTED01234567";

// Appends text and CR LF to the file at path, which must exist; the bytes written, -1 when the
// file cannot be opened.
int64_t AppendToFile(const std::string& path, const std::string& text) {
  // "r+b" does not create a missing file, which is why Open and MoveAside must leave one in place.
  std::FILE* file = std::fopen(LogFiles::ToFileSystemPath(path).c_str(), "r+b");
  if (file == nullptr) return -1;
  int64_t written = 0;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    written = static_cast<int64_t>(std::fwrite(text.data(), 1, text.size(), file));
    // The line end follows only a completely written text. A partial write still returns its byte
    // count, so the size stays in step with the file.
    if (written == static_cast<int64_t>(text.size()))
      written += static_cast<int64_t>(std::fwrite("\r\n", 1, 2, file));
  }
  std::fclose(file);
  return written;
}

}  // namespace

namespace LogKind {

const char* AttributeName(int bit) noexcept {
  return bit >= 0 && bit < COUNT ? kAttributeNames[bit] : "";
}

char Letter(uint32_t kind) noexcept {
  // Tested first, because the loop would find bit 0 and answer 'I' for ALL.
  if (kind == ALL) return '.';
  for (int bit = 0; bit < COUNT; ++bit) {
    // The lowest bit wins: 0x0050 has bits 4 and 6 set and gives 'W', not 'E'.
    if ((kind & (1u << bit)) != 0) return kLetters[bit];
  }
  return 0;
}

}  // namespace LogKind

TDebugEventLogger::TDebugEventLogger()
    : m_entryQueue(QUEUE_ENTRIES, static_cast<int32_t>(sizeof(TLogEntry))) {}

TDebugEventLogger::~TDebugEventLogger() {
  Close();
}

std::string TDebugEventLogger::FormatLine(const Platform::TLocalTime& time, uint32_t kind,
                                          const std::string& text) {
  char stamp[64];
  const char letter = LogKind::Letter(kind);
  int n = std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d.%03d: ", time.day, time.month,
                        time.year - 2000, time.hour, time.minute, time.second, time.millisecond);
  // The letter part takes 4 characters, and the strict comparison leaves room for the terminating
  // zero as well.
  if (letter != 0 && n > 0 && static_cast<size_t>(n) + 4 < sizeof stamp) {
    n += std::snprintf(stamp + n, sizeof stamp - static_cast<size_t>(n), "[%c] ", letter);
  }
  std::string line(stamp, n > 0 ? static_cast<size_t>(n) : 0);
  line += text;
  return line;
}

// ---- Settings of the owner ----

int32_t TDebugEventLogger::Open(const std::string& path, const std::string& title, bool append) {
  Platform::TLock lock(m_writeLock);
  if (m_writing) return LOG_ALREADY_OPENED;
  const std::string fsPath = LogFiles::ToFileSystemPath(path);
  int64_t size = 0;
  std::FILE* file = nullptr;
  if (append && LogFiles::IsRegularFile(path)) {
    size = std::max<int64_t>(LogFiles::FileSize(path), 0);
    file = std::fopen(fsPath.c_str(), "r+b");
    // "r+b" starts at the beginning of the file, so without this seek the header would overwrite
    // the oldest lines.
    if (file != nullptr && std::fseek(file, 0, SEEK_END) != 0) {
      std::fclose(file);
      file = nullptr;
    }
  } else {
    file = std::fopen(fsPath.c_str(), "wb");
  }
  if (file == nullptr) return -1;
  const std::string header =
      "\r\n# Quenlar - [" + Messages::GetMessageText(kMakerAddressId) + "]\r\n# " + title + "\r\n";
  std::fwrite(header.data(), 1, header.size(), file);
  std::fclose(file);

  // Reached only once the file could be opened; a failed Open leaves the previous path, size and
  // history in force.
  m_logSize = size;
  m_logPath = path;
  const std::string historyPath = LogFiles::HistoryPath(path);
  if (LogFiles::NameExists(historyPath)) m_historyList = LogFiles::ReadLines(historyPath);
  return 0;
}

void TDebugEventLogger::Close() {
  DrainQueue(nullptr);
}

void TDebugEventLogger::EnableFileOutput(bool on) {
  // Must come before the flag is cleared, since DrainQueue takes entries out of the queue even
  // when file output is off, and they would then be missing from the file.
  if (!on) DrainQueue(nullptr);
  m_fileOutput.store(on, std::memory_order_relaxed);
}

void TDebugEventLogger::ClearKindMask() noexcept {
  m_kindMask.store(0, std::memory_order_relaxed);
}

void TDebugEventLogger::SetKindEnabled(uint32_t kinds, bool on) noexcept {
  if (on) {
    // Atomic read-modify-write, so a change to some bits cannot undo a simultaneous change to
    // others.
    m_kindMask.fetch_or(kinds, std::memory_order_relaxed);
  } else {
    m_kindMask.fetch_and(~kinds, std::memory_order_relaxed);
  }
}

bool TDebugEventLogger::IsKindEnabled(uint32_t kinds) const noexcept {
  // One common bit is enough: kinds 0x0050 passes when either bit 4 or bit 6 is on.
  return (m_kindMask.load(std::memory_order_relaxed) & kinds) != 0;
}

void TDebugEventLogger::SetNotifyWindow(Platform::HWND window, uint32_t message) noexcept {
  if (message != 0) {
    // Stored before m_notify, whose release store pairs with the acquire load in LogText: a thread
    // that sees the new window and message also sees the post function.
    m_post.store(&Platform::PostMessage, std::memory_order_relaxed);
    m_notify.store(PackNotify(window, message), std::memory_order_release);
  } else {
    // Cleared before draining, so that events logged from now on are written directly instead of
    // refilling the queue.
    m_notify.store(0, std::memory_order_release);
    DrainQueue(nullptr);
  }
}

void TDebugEventLogger::SetMaxFiles(int32_t files) noexcept {
  Platform::TLock lock(m_writeLock);
  m_maxFiles = files;
}

void TDebugEventLogger::SetMaxSize(int32_t bytes) noexcept {
  Platform::TLock lock(m_writeLock);
  m_maxSize = bytes;
}

int32_t TDebugEventLogger::MaxFiles() const noexcept {
  Platform::TLock lock(m_writeLock);
  return m_maxFiles;
}

int32_t TDebugEventLogger::MaxSize() const noexcept {
  Platform::TLock lock(m_writeLock);
  return m_maxSize;
}

int32_t TDebugEventLogger::LogSize() const noexcept {
  Platform::TLock lock(m_writeLock);
  // The count is kept in 64 bits; a value beyond the 32-bit range is reported as INT32_MAX.
  return static_cast<int32_t>(std::min<int64_t>(m_logSize, INT32_MAX));
}

std::string TDebugEventLogger::LogPath() const {
  Platform::TLock lock(m_writeLock);
  return m_logPath;
}

std::vector<std::string> TDebugEventLogger::HistoryList() const {
  Platform::TLock lock(m_writeLock);
  return m_historyList;
}

// ---- Logging ----

void TDebugEventLogger::Log(const std::string& text, uint32_t kind) noexcept {
  LogText(text.data(), text.size(), kind);
}

void TDebugEventLogger::LogChars(const char* text, uint32_t kind) noexcept {
  if (text == nullptr) text = "";
  LogText(text, std::strlen(text), kind);
}

void TDebugEventLogger::LogSourceLine(int32_t line, const std::string& sourceFile, const std::string& text,
                                      uint32_t kind) noexcept {
  // LogText tests the mask again, but testing here spares building the text for a kind that is
  // off.
  if (!IsKindEnabled(kind)) return;
  // Accepts both separators, so a source path of either style is reduced to its file name.
  const size_t slash = sourceFile.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? sourceFile : sourceFile.substr(slash + 1);
  char number[16];
  std::snprintf(number, sizeof number, "%04d", line);
  Log(name + ":" + number + " - " + text, kind);
}

void TDebugEventLogger::LogText(const char* text, size_t length, uint32_t kind) noexcept {
  if ((kind & m_kindMask.load(std::memory_order_relaxed)) == 0) return;
  const uint64_t notify = m_notify.load(std::memory_order_acquire);
  // The low 32 bits hold the message, and a message of 0 means immediate mode. Window and message
  // come from the same load, so they belong together.
  if (static_cast<uint32_t>(notify) != 0) {
    QueueEntry(text, length, kind, notify);
    return;
  }
  if (!m_fileOutput.load(std::memory_order_relaxed)) return;
  WriteLine(FormatLine(Platform::Clock().LocalNow(), kind, std::string(text, length)));
}

void TDebugEventLogger::QueueEntry(const char* text, size_t length, uint32_t kind, uint64_t notify) noexcept {
  // With 5 blocks free an event is queued normally. With 4 free the first caller sets the overflow
  // flag and passes, and later callers find it set and drop their event.
  const bool low = m_entryQueue.FreeBlockCount(0) < QUEUE_LOW_WATER;
  if (low && m_queueOverflow.exchange(true, std::memory_order_relaxed)) return;  // one let through already
  auto* entry = static_cast<TLogEntry*>(m_entryQueue.AllocBlock(true));
  if (entry == nullptr) return;
  entry->time = Platform::Clock().LocalNow();
  entry->kind = kind;
  // One byte is reserved for the terminator: a text of 2000 bytes keeps 1023.
  const size_t kept = std::min(length, static_cast<size_t>(ENTRY_TEXT_SIZE - 1));
  std::memcpy(entry->text, text, kept);
  entry->text[kept] = '\0';
  (void)m_entryQueue.PutBlock(entry);
  // Posted after PutBlock, so the entry is already in the queue when the owner's thread reacts to
  // the message.
  if (TPostFunc post = m_post.load(std::memory_order_relaxed)) {
    (void)post(static_cast<Platform::HWND>(notify >> 32), static_cast<uint32_t>(notify), 0, 0);
  }
  // Ends the overflow state, so the next shortage again lets one entry through.
  if (!low) m_queueOverflow.store(false, std::memory_order_relaxed);
}

void TDebugEventLogger::FlushQueue(std::vector<std::string>* view) {
  DrainQueue(view);
}

void TDebugEventLogger::DrainQueue(std::vector<std::string>* view) {
  // Runs until GetBlock returns null, so one call may also handle entries whose own messages are
  // still waiting; those messages then find nothing left to do.
  while (auto* entry = static_cast<TLogEntry*>(m_entryQueue.GetBlock())) {
    // The line is a copy of its own, made before the block goes back to the pool, where another
    // thread may reuse it during the file write.
    std::string line = FormatLine(entry->time, entry->kind, entry->text);
    (void)m_entryQueue.FreeBlock(entry);
    if (m_fileOutput.load(std::memory_order_relaxed)) WriteLine(line);
    if (view != nullptr) view->push_back(std::move(line));
  }
}

// ---- The file ----

void TDebugEventLogger::WriteLine(const std::string& line) noexcept {
  Platform::TLock lock(m_writeLock);
  // No Open has succeeded yet, so there is no file to append to.
  if (m_logPath.empty()) return;
  m_writing = true;
  const int64_t written = AppendToFile(m_logPath, line);
  m_writing = false;
  if (written <= 0) return;  // the line is lost
  m_logSize += written;
  // Checked after the line is written, so the line that crosses the limit stays in the old file. A
  // size exactly at the limit does not cause a move.
  if (m_logSize > m_maxSize) MoveAside();
}

void TDebugEventLogger::MoveAside() {
  const Platform::TLocalTime now = Platform::Clock().LocalNow();
  std::string target;
  // Suffix 0 is tried first, and the loop stops at the first name not in use.
  for (int suffix = 0; suffix <= MAX_NAME_SUFFIX && target.empty(); ++suffix) {
    std::string name = LogFiles::MovedAsideName(m_logPath, now, suffix);
    if (!LogFiles::NameExists(name)) target = std::move(name);
  }
  // No free name, or the rename failed: the live log stays as it is and the next line tries again.
  if (target.empty() || !LogFiles::RenameFile(m_logPath, target)) return;

  // Listed only after the rename succeeded. The empty file made next is needed because
  // AppendToFile opens existing files only.
  m_historyList.push_back(target);
  (void)LogFiles::CreateEmptyFile(m_logPath);
  m_logSize = 0;
  // With a limit of 10, the eleventh move drops the front entry, which is the oldest because new
  // names are added at the back.
  if (static_cast<int64_t>(m_historyList.size()) > m_maxFiles) {
    const std::string oldest = m_historyList.front();
    m_historyList.erase(m_historyList.begin());
    // Only a file that this log made, in its own folder; the history file is not to be trusted.
    if (LogFiles::IsMovedAsideName(m_logPath, oldest)) LogFiles::RemoveFile(oldest);
  }
  WriteHistory();
}

void TDebugEventLogger::WriteHistory() {
  const std::string historyPath = LogFiles::HistoryPath(m_logPath);
  // The list is written out whole each time, so the old history file is removed first.
  LogFiles::RemoveFile(historyPath);
  (void)LogFiles::WriteLines(historyPath, m_historyList);
}
