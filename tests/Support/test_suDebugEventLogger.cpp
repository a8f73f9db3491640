// The debug event logger: line format and kinds, the queue and its overflow rule, the header,
// rotation with its history file (injected clock, small size limit, untrusted history entries,
// names already taken), serialised immediate writes and the queue flushed at close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/pfManualClock.h"
#include "Platform/pfMessageQueue.h"
#include "Support/msMessageService.h"
#include "Support/suDebugEventLogger.h"
#include "Support/suLogFiles.h"
#include "Support/suWindowMessages.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF as it is on disk, which the byte counts below rely on. A file that
// cannot be opened reads as empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Cuts at CR LF pairs only and reports any rest after the last pair, so a half-written line or a
// bare LF shows up as a failure. An empty text gives no lines, and an empty line is kept as an
// empty string.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

// Each test logs into its own Logs folder under a clock that stands still until AdvanceSecond is
// called. Time stamps and the names of moved files can therefore be predicted exactly.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // The random part keeps test processes running side by side out of each other's folders.
    m_dir = fs::temp_directory_path() / ("k3v_logger_" + std::to_string(random()));
    fs::create_directories(m_dir / "Logs");
    m_logPath = (m_dir / "Logs" / "K3VPlug.log").string();
    m_clock.SetLocalNow(m_now);
  }
  void TearDown() override {
    std::error_code error;
    // The overload with an error code is used so that a failed clean-up does not throw out of
    // TearDown.
    fs::remove_all(m_dir, error);
  }
  // Gives the name that a move at the current test time would take. Once the clock has gone on it
  // names a different file, so a test that moves several times has to note the name before the
  // next step.
  std::string Moved(int suffix = 0) { return LogFiles::MovedAsideName(m_logPath, m_now, suffix); }
  void AdvanceSecond() {
    // Carries into the minute only, which is enough for the few steps a test takes from 09:05:07.
    if (++m_now.second == 60) {
      m_now.second = 0;
      ++m_now.minute;
    }
    m_clock.SetLocalNow(m_now);
  }

  // Day, month and year all differ, so a swapped order would be noticed, and 9, 5, 7 and 42
  // milliseconds need padding to 09, 05, 07 and 042.
  Platform::TLocalTime m_now{2026, 12, 18, 9, 5, 7, 42};
  Platform::TManualClock m_clock;
  Platform::TScopedClock m_scopedClock{m_clock};
  fs::path m_dir;
  std::string m_logPath;
};

// The header begins with an empty line and is three lines long in all. That is why the line counts
// below start at 3 and the first entry is lines[3].
constexpr const char* kHeaderStart = "\r\n# Quenlar - [";

TEST_F(LoggerTest, LineCarriesTimeLetterAndText) {
  EXPECT_EQ(TDebugEventLogger::FormatLine(m_now, LogKind::ERRORS, "text"), "18/12/26 09:05:07.042: [E] text");
  // When several kinds are set the lowest bit gives the letter: 0x0041 holds bits 0 and 6 and
  // prints I, not E. All bits together print a dot, and a value with nothing in its low sixteen
  // bits prints no bracket.
  struct Case {
    uint32_t kind;
    const char* line;
  } cases[] = {
      {0x0001, ": [I] x"}, {0x0041, ": [I] x"}, {0x0002, ": [S] x"},     {0x0004, ": [V] x"},
      {0x0008, ": [R] x"}, {0x0010, ": [W] x"}, {0x0020, ": [T] x"},     {0x0080, ": [D] x"},
      {0x0100, ": [0] x"}, {0x8000, ": [7] x"}, {0xFFFFFFFF, ": [.] x"}, {0x10000, ": x"},
  };
  for (const Case& c : cases) {
    const std::string line = TDebugEventLogger::FormatLine(m_now, c.kind, "x");
    // The time stamp takes 21 characters, so the rest starts at the colon.
    EXPECT_EQ(line.substr(21), c.line) << std::hex << c.kind;
  }
  // The argument is a bit number and not a mask: 6 stands for 0x0040 and 15 for 0x8000.
  EXPECT_STREQ(LogKind::AttributeName(0), "log_Info");
  EXPECT_STREQ(LogKind::AttributeName(6), "log_Errors");
  EXPECT_STREQ(LogKind::AttributeName(15), "log_UserL7");

  // The same lines reach the file, each ended by CR LF, after the header.
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "Title", false), 0);
  // Taken right after Open, because LogSize leaves out the header that this Open has written.
  const auto headerSize = static_cast<int32_t>(fs::file_size(m_logPath));
  logger.EnableFileOutput(true);
  logger.Log("an error", LogKind::ERRORS);
  logger.LogChars("all kinds", LogKind::ALL);
  logger.Log("no letter", 0x10000);
  // The folder part of the source path is dropped and the number is padded to four digits.
  logger.LogSourceLine(42, "/src/Sources/mdMain.cpp", "here", LogKind::TRACE);
  const std::vector<std::string> lines = SplitLines(ReadFile(m_logPath));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "# Quenlar - [" + Messages::GetMessageText(63001) + "]");
  EXPECT_EQ(lines[2], "# Title");
  EXPECT_EQ(lines[3], "18/12/26 09:05:07.042: [E] an error");
  EXPECT_EQ(lines[4], "18/12/26 09:05:07.042: [.] all kinds");
  EXPECT_EQ(lines[5], "18/12/26 09:05:07.042: no letter");
  EXPECT_EQ(lines[6], "18/12/26 09:05:07.042: [T] mdMain.cpp:0042 - here");
  EXPECT_EQ(logger.LogSize(), static_cast<int32_t>(fs::file_size(m_logPath)) - headerSize);
}

TEST_F(LoggerTest, KindSwitchedOffWritesAndQueuesNothing) {
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "T", false), 0);
  logger.EnableFileOutput(true);
  logger.ClearKindMask();
  // Two kinds are switched on and one of them off again, which shows that switching touches only
  // the bits passed in.
  logger.SetKindEnabled(LogKind::INFO | LogKind::USER_L7, true);
  logger.SetKindEnabled(LogKind::USER_L7, false);
  // A combined kind counts as enabled as soon as one of its bits is. INFO carries the first check;
  // in the second both bits are off.
  EXPECT_TRUE(logger.IsKindEnabled(LogKind::INFO | LogKind::ERRORS));
  EXPECT_FALSE(logger.IsKindEnabled(LogKind::ERRORS | LogKind::USER_L7));
  const auto size = fs::file_size(m_logPath);
  logger.Log("off", LogKind::ERRORS);
  EXPECT_EQ(fs::file_size(m_logPath), size);
  // A message number other than 0 turns on queued mode even without a window. Entries then wait in
  // the queue until something flushes it.
  logger.SetNotifyWindow(Platform::NULL_HWND, 1);
  logger.Log("off", LogKind::USER_L7);
  EXPECT_EQ(logger.QueuedEntries(), 0);
  logger.Log("on", LogKind::INFO);
  EXPECT_EQ(logger.QueuedEntries(), 1);
}

TEST_F(LoggerTest, FullQueueLetsOneMoreEntryThroughThenDropsUntilDrained) {
  TDebugEventLogger logger;
  logger.SetNotifyWindow(Platform::NULL_HWND, 1);
  for (int i = 0; i < TDebugEventLogger::QUEUE_ENTRIES; ++i)
    logger.Log("entry " + std::to_string(i), LogKind::INFO);
  // The queue keeps the earliest entries and drops the later ones: entries 0 to 9996 stay, and the
  // rest of the loop adds nothing.
  const int kept = TDebugEventLogger::QUEUE_ENTRIES - TDebugEventLogger::QUEUE_LOW_WATER + 2;  // 9997
  EXPECT_EQ(logger.QueuedEntries(), kept);

  std::vector<std::string> view;
  // The lines also go to the view when no log file is open. The text starts at character 27: 21
  // for the time and 6 for the colon, blank, bracketed letter and blank.
  logger.FlushQueue(&view);
  ASSERT_EQ(view.size(), static_cast<size_t>(kept));
  EXPECT_EQ(view.front().substr(27), "entry 0");
  EXPECT_EQ(view.back().substr(27), "entry " + std::to_string(kept - 1));
  EXPECT_EQ(logger.QueuedEntries(), 0);

  // Two entries are logged because the full queue above also let one more through; only the second
  // proves that the overflow state is over.
  logger.Log("after the drain", LogKind::INFO);
  logger.Log("and the next", LogKind::INFO);
  EXPECT_EQ(logger.QueuedEntries(), 2) << "the drain ended the overflow";
}

TEST_F(LoggerTest, QueuedTextKeepsItsFirst1023Characters) {
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "T", false), 0);
  logger.EnableFileOutput(true);
  logger.SetNotifyWindow(Platform::NULL_HWND, 1);
  std::string text(2000, 'a');
  // The running alphabet makes the position of each letter visible, so a cut at the wrong end or
  // one letter off would fail. The same letter throughout would only show the length.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  logger.Log(text, LogKind::INFO);
  // Without a view the queued lines go to the file only.
  logger.FlushQueue(nullptr);
  const std::vector<std::string> lines = SplitLines(ReadFile(m_logPath));
  ASSERT_EQ(lines.size(), 4u);
  // The limit applies to the text alone; the 27 characters of time and letter come on top.
  EXPECT_EQ(lines[3].substr(27), text.substr(0, 1023));
}

TEST_F(LoggerTest, OpenAppendsAHeaderToAnExistingFileAndCountsItsSize) {
  WriteFile(m_logPath, std::string(5000, 'x'));
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "Again", true), 0);
  // What the file held before counts towards the size limit, the header just added does not.
  EXPECT_EQ(logger.LogSize(), 5000);
  const std::string text = ReadFile(m_logPath);
  EXPECT_EQ(text.substr(0, 5000), std::string(5000, 'x'));
  EXPECT_EQ(text.substr(5000, std::strlen(kHeaderStart)), kHeaderStart);

  // A second Open succeeds too (no file stays open) and writes the header again.
  ASSERT_EQ(logger.Open(m_logPath, "Again", true), 0);
  const std::string twice = ReadFile(m_logPath);
  // Both headers have the same length, so the file grows by the same amount twice. LogSize now
  // includes the first header, which was already there at the second Open, but not the second one.
  EXPECT_EQ(twice.size(), 5000 + 2 * (text.size() - 5000));
  EXPECT_EQ(logger.LogSize(), static_cast<int32_t>(text.size()));

  // Without append the file is made anew.
  ASSERT_EQ(logger.Open(m_logPath, "New", false), 0);
  EXPECT_EQ(logger.LogSize(), 0);
  EXPECT_EQ(ReadFile(m_logPath).substr(0, std::strlen(kHeaderStart)), kHeaderStart);
  // Open does not make missing folders; it fails with -1.
  EXPECT_EQ(logger.Open((m_dir / "missing" / "x.log").string(), "T", true), -1);
}

// Lines of 60 bytes with CR LF: 27 bytes of time and letter, 31 of text.
const std::string kText60(31, 't');

TEST_F(LoggerTest, FilePastTheSizeLimitIsMovedAsideAndListed) {
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "T", false), 0);
  // The limit is checked after a line is written. One line gives 60 bytes and stays, the second
  // gives 120 and moves the file, so the line that crosses the limit ends up in the moved file.
  logger.SetMaxSize(100);
  logger.EnableFileOutput(true);
  const std::string header = ReadFile(m_logPath);
  logger.Log(kText60, LogKind::INFO);
  EXPECT_EQ(logger.LogSize(), 60);
  EXPECT_TRUE(logger.HistoryList().empty());
  logger.Log(kText60, LogKind::INFO);

  const std::string moved = Moved();
  EXPECT_EQ(moved, (m_dir / "Logs" / "K3VPlug_2026_12_18-09_05_07.log").string());
  ASSERT_TRUE(fs::exists(moved));
  EXPECT_EQ(ReadFile(moved).size(), header.size() + 120);
  EXPECT_EQ(fs::file_size(m_logPath), 0u) << "a new empty file, without header";
  EXPECT_EQ(logger.LogSize(), 0);
  EXPECT_EQ(logger.HistoryList(), std::vector<std::string>{moved});
  // The history file lists the moved files by full path, one to a line.
  EXPECT_EQ(ReadFile(LogFiles::HistoryPath(m_logPath)), moved + "\r\n");
  EXPECT_EQ(LogFiles::HistoryPath(m_logPath), (m_dir / "Logs" / "K3VPlug.lfh").string());
}

TEST_F(LoggerTest, KeepsAtMostMaxFilesMovedFilesAndDeletesTheOldest) {
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "T", false), 0);
  logger.SetMaxSize(100);
  logger.EnableFileOutput(true);
  std::vector<std::string> moved;
  for (int move = 0; move < 11; ++move) {
    // The clock must go on before Moved is called, so that each move gets a name of its own
    // without a suffix.
    AdvanceSecond();
    moved.push_back(Moved());
    logger.Log(kText60, LogKind::INFO);
    logger.Log(kText60, LogKind::INFO);
  }
  EXPECT_FALSE(fs::exists(moved[0]));
  for (int i = 1; i < 11; ++i) EXPECT_TRUE(fs::exists(moved[i])) << moved[i];
  // Eleven moves against a limit of ten files leave moved[1] to moved[10]. The list in memory and
  // the one on disk have to agree.
  const std::vector<std::string> expected(moved.begin() + 1, moved.end());
  EXPECT_EQ(logger.HistoryList(), expected);
  EXPECT_EQ(LogFiles::ReadLines(LogFiles::HistoryPath(m_logPath)), expected);

  // A new logger picks the history up from the file and goes on trimming it.
  TDebugEventLogger next;
  ASSERT_EQ(next.Open(m_logPath, "T", true), 0);
  EXPECT_EQ(next.HistoryList(), expected);
}

TEST_F(LoggerTest, TwoMovesWithinOneSecondLoseNoLine) {
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "T", false), 0);
  logger.SetMaxSize(100);
  logger.EnableFileOutput(true);
  // Again 31 characters of text, so every second line causes a move: six lines give three moves in
  // the same second. The names are told apart by suffix, none for the first, then _1 and _2.
  for (int i = 0; i < 6; ++i) logger.Log(std::string(30, 't') + static_cast<char>('0' + i), LogKind::INFO);
  EXPECT_EQ(logger.HistoryList(), (std::vector<std::string>{Moved(0), Moved(1), Moved(2)}));
  std::string all;
  for (const std::string& name : logger.HistoryList()) all += ReadFile(name);
  // The digit at the end identifies each line, so a moved file overwritten by the next move would
  // show as a missing line.
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(all.find(std::string(30, 't') + static_cast<char>('0' + i) + "\r\n"), std::string::npos) << i;
  }
}

// The history is a plain file and may name anything. A listed file is deleted only if its name is
// one this log generates and it lies directly in the log's own folder.
TEST_F(LoggerTest, HistoryEntriesOutsideTheLogsFolderAreNeverDeleted) {
  const fs::path outside = m_dir / "outside";
  fs::create_directories(outside);
  const std::vector<std::string> victims = {
      (outside / "precious.txt").string(),
      (outside / "K3VPlug_2020_01_01-00_00_00.log").string(),  // a generated name, in another folder
      (m_dir / "Logs" / ".." / "outside" / "K3VPlug_2020_01_01-00_00_01.log").string(),
      (m_dir / "Logs" / "K3VPlug_2020_01_01-00_00_02.log.bak").string(),
      (m_dir / "Logs" / "Other_2020_01_01-00_00_03.log").string(),
  };
  for (const std::string& victim : victims) WriteFile(victim, "keep me");
  const std::string ours = (m_dir / "Logs" / "K3VPlug_2020_01_01-00_00_09.log").string();
  WriteFile(ours, "old log");
  std::vector<std::string> history = victims;
  history.push_back(ours);
  ASSERT_TRUE(LogFiles::WriteLines(LogFiles::HistoryPath(m_logPath), history));

  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "T", true), 0);
  // Open takes the list over unfiltered; the check comes only when an entry is about to be
  // deleted.
  EXPECT_EQ(logger.HistoryList(), history);
  // One entry is added and one removed per move, so the list does not shrink to the limit at once:
  // it starts with six names and still holds six after eight moves, namely moved[2] to moved[7].
  logger.SetMaxFiles(1);
  logger.SetMaxSize(100);
  logger.EnableFileOutput(true);
  // One listed name leaves the list per move: after eight moves the six old entries and the first
  // two moved files are gone from it.
  std::vector<std::string> moved;
  for (int move = 0; move < 8; ++move) {
    AdvanceSecond();
    moved.push_back(Moved());
    logger.Log(kText60, LogKind::INFO);
    logger.Log(kText60, LogKind::INFO);
  }
  // These names have left the list by now, yet their files are untouched.
  for (const std::string& victim : victims) EXPECT_EQ(ReadFile(victim), "keep me") << victim;
  EXPECT_FALSE(fs::exists(ours)) << "a moved file of this log in its folder is deleted";
  EXPECT_FALSE(fs::exists(moved[0]));
  EXPECT_FALSE(fs::exists(moved[1]));
  EXPECT_EQ(logger.HistoryList(), std::vector<std::string>(moved.begin() + 2, moved.end()));
}

TEST_F(LoggerTest, MoveThatFindsNoFreeNameKeepsTheLiveLog) {
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "T", false), 0);
  logger.SetMaxSize(100);
  logger.EnableFileOutput(true);
  // The last suffix is included, so not a single name is left for this second. Directories serve
  // as well as files for blocking a name.
  for (int suffix = 0; suffix <= TDebugEventLogger::MAX_NAME_SUFFIX; ++suffix) {
    fs::create_directory(Moved(suffix));  // every name of this second is taken
  }
  // The limit of 100 is passed at the second line and the move fails. Logging goes on into the
  // same file, which grows to 180 bytes.
  for (int i = 0; i < 3; ++i) logger.Log(kText60, LogKind::INFO);
  EXPECT_TRUE(logger.HistoryList().empty());
  EXPECT_FALSE(fs::exists(LogFiles::HistoryPath(m_logPath)));
  const std::vector<std::string> lines = SplitLines(ReadFile(m_logPath));
  EXPECT_EQ(lines.size(), 3u + 3u) << "the header and every line are still in the live log";
  EXPECT_EQ(logger.LogSize(), 180);

  AdvanceSecond();
  // In the new second a name is free, so the next line triggers the move that was put off. The
  // moved file holds the header and all four lines.
  logger.Log(kText60, LogKind::INFO);
  ASSERT_EQ(logger.HistoryList(), std::vector<std::string>{Moved()});
  EXPECT_EQ(SplitLines(ReadFile(Moved())).size(), 3u + 4u);
  EXPECT_EQ(logger.LogSize(), 0);
}

TEST_F(LoggerTest, ImmediateWritesFromSeveralThreadsAreWholeLines) {
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "T", false), 0);
  // The small limit makes the log move many times while the threads write. The clock stands still,
  // so the moved files of this test differ only in their suffix. The high file limit keeps them
  // from being deleted before they are counted.
  logger.SetMaxSize(4000);
  logger.SetMaxFiles(1000);
  logger.EnableFileOutput(true);
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kLines; ++i) {
        logger.Log(
            "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(t * 7, '.'),
            LogKind::INFO);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, int> seen;
  std::vector<std::string> files = logger.HistoryList();
  ASSERT_GT(files.size(), 10u);
  files.push_back(m_logPath);
  for (const std::string& file : files) {
    for (const std::string& line : SplitLines(ReadFile(file))) {
      // The header is in the first file only, since files started by a move have none.
      if (line.empty() || line[0] == '#') continue;
      ASSERT_EQ(line.rfind("18/12/26 09:05:07.042: [I] thread ", 0), 0u) << line;
      seen[line.substr(27)]++;
    }
  }
  // 8 threads with 300 lines each must give 2400 different texts, each seen once: none lost, none
  // written twice.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& [line, count] : seen) ASSERT_EQ(count, 1) << line;
  // Exact here because the live file was started by a move and holds no header bytes.
  EXPECT_EQ(logger.LogSize(), static_cast<int32_t>(fs::file_size(m_logPath)));
}

TEST_F(LoggerTest, QueueIsWrittenWhenTheLogCloses) {
  struct Case {
    const char* what;
    void (*close)(TDebugEventLogger&);
    // Closing the log in the first three ways empties the queue at once. In the last one the
    // function does nothing and the destructor has to write the entries.
    bool drained;  // the queue is empty right after close (else when the logger goes)
  } cases[] = {
      {"back to immediate writes", [](TDebugEventLogger& l) { l.SetNotifyWindow(Platform::NULL_HWND, 0); },
       true},
      {"file output switched off", [](TDebugEventLogger& l) { l.EnableFileOutput(false); }, true},
      {"closed", [](TDebugEventLogger& l) { l.Close(); }, true},
      {"destroyed", [](TDebugEventLogger&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TDebugEventLogger logger;
      // Without append each case starts from a fresh file, so the five lines at the end are the
      // header and its own two entries.
      ASSERT_EQ(logger.Open(m_logPath, "T", false), 0);
      logger.EnableFileOutput(true);
      // With a message number set, the entries are queued although there is no window to notify.
      logger.SetNotifyWindow(Platform::NULL_HWND, 54154);
      logger.Log("queued 1", LogKind::INFO);
      logger.Log("queued 2", LogKind::WARNING);
      EXPECT_EQ(SplitLines(ReadFile(m_logPath)).size(), 3u) << "nothing written yet";
      c.close(logger);
      if (c.drained) {
        EXPECT_EQ(logger.QueuedEntries(), 0);
      }
    }
    // Read after the block has ended, because in the last case the lines reach the file only when
    // the logger is destroyed.
    const std::vector<std::string> lines = SplitLines(ReadFile(m_logPath));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3].substr(23), "[I] queued 1");
    EXPECT_EQ(lines[4].substr(23), "[W] queued 2");
  }
}

TEST_F(LoggerTest, EveryQueuedEntryNotifiesTheWindowWhoseThreadWritesIt) {
  TDebugEventLogger logger;
  ASSERT_EQ(logger.Open(m_logPath, "T", false), 0);
  logger.EnableFileOutput(true);
  int notices = 0;
  std::vector<std::string> view;
  const Platform::HWND window =
      Platform::CreateMessageWindow([&](uint32_t message, Platform::WPARAM wParam, Platform::LPARAM lParam) {
        if (message != WindowMessages::WMS_LOG_PENDING) return;
        EXPECT_EQ(wParam, 0u);
        EXPECT_EQ(lParam, 0);
        ++notices;
        logger.FlushQueue(&view);  // later notices find the queue drained
      });
  ASSERT_NE(window, Platform::NULL_HWND);
  logger.SetNotifyWindow(window, WindowMessages::WMS_LOG_PENDING);

  constexpr int kThreads = 4;
  constexpr int kEntries = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kEntries; ++i)
        logger.Log("t" + std::to_string(t) + " " + std::to_string(i), LogKind::INFO);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The threads have finished but no message has been handled yet, so the file still holds just
  // the header.
  EXPECT_EQ(SplitLines(ReadFile(m_logPath)).size(), 3u) << "only the window's thread writes";
  (void)Platform::ProcessMessages();
  // One notice is posted per entry, 1000 in all. The first one drains the whole queue and the
  // other 999 flush nothing, leaving the view as it is.
  EXPECT_EQ(notices, kThreads * kEntries);
  EXPECT_EQ(view.size(), static_cast<size_t>(kThreads * kEntries));
  EXPECT_EQ(SplitLines(ReadFile(m_logPath)).size(), 3u + kThreads * kEntries);

  // Once the window is gone the entries wait in the queue until the log leaves queued mode.
  Platform::DestroyMessageWindow(window);
  // With its window gone the logger stays in queued mode and keeps the entry instead of losing it.
  logger.Log("after the window", LogKind::INFO);
  EXPECT_EQ(logger.QueuedEntries(), 1);
  // Message number 0 goes back to immediate writes, which first writes out what is still waiting.
  logger.SetNotifyWindow(Platform::NULL_HWND, 0);
  const std::vector<std::string> lines = SplitLines(ReadFile(m_logPath));
  // Three header lines, the 1000 entries from the threads and the last one.
  ASSERT_EQ(lines.size(), 4u + kThreads * kEntries);
  EXPECT_EQ(lines.back().substr(27), "after the window");
}

TEST(LogFileNames, GeneratedNamesAreRecognisedByteForByte) {
  const std::string log = "/data/Logs/K3VPlug.log";
  const Platform::TLocalTime t{2026, 1, 2, 3, 4, 5, 6};
  // Suffix 0 adds nothing to the name; higher ones follow after an underscore without padding.
  EXPECT_EQ(LogFiles::MovedAsideName(log, t, 0), "/data/Logs/K3VPlug_2026_01_02-03_04_05.log");
  EXPECT_EQ(LogFiles::MovedAsideName(log, t, 12), "/data/Logs/K3VPlug_2026_01_02-03_04_05_12.log");
  EXPECT_EQ(LogFiles::HistoryPath(log), "/data/Logs/K3VPlug.lfh");
  struct Case {
    const char* path;
    bool generated;
  } cases[] = {
      {"/data/Logs/K3VPlug_2026_01_02-03_04_05.log", true},
      {"/data/Logs/K3VPlug_2026_01_02-03_04_05_7.log", true},
      {"/data/Logs/K3VPlug.log", false},
      {"/data/Logs/K3VPlug_2026_01_02-03_04_05.log.txt", false},
      {"/data/Logs/K3VPlug_2026_01_02-03_04_0.log", false},
      {"/data/Logs/K3VPlug_2026_01_02-03_04_05_.log", false},
      {"/data/Logs/../Logs/K3VPlug_2026_01_02-03_04_05.log", false},
      {"/etc/K3VPlug_2026_01_02-03_04_05.log", false},
      {"/data/Logs/Sub/K3VPlug_2026_01_02-03_04_05.log", false},
      {"K3VPlug_2026_01_02-03_04_05.log", false},
      {"", false},
  };
  // The folder is compared as text: the path through ".." names the same folder but is still
  // refused, and so is a bare file name.
  for (const Case& c : cases) EXPECT_EQ(LogFiles::IsMovedAsideName(log, c.path), c.generated) << c.path;
  // Paths come in as Latin-1 and are turned into UTF-8 for the file system, so the single byte E9
  // becomes C3 A9.
  EXPECT_EQ(LogFiles::ToFileSystemPath("caf\xE9"), "caf\xC3\xA9");
}

}  // namespace
