/*
 * Builds and recognises the names of moved-aside logs, and wraps the file calls that rotation
 * needs. The log path without its extension is the common root of the names, so the moved-aside
 * logs and the history file lie beside the log. Paths stay Latin-1 until a file call, where they
 * pass through ToFileSystemPath. Failures come back as false, -1 or an empty list, and the
 * filesystem calls take an error_code for this.
 */
#include "Support/suLogFiles.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace LogFiles {
namespace {

// The log path up to its extension: folder and base name.
std::string Stem(const std::string& logPath) {
  const size_t slash = logPath.rfind('/');
  const size_t dot = logPath.rfind('.');
  // A dot before the last slash belongs to a folder: "logs.d/app" has no extension and is returned
  // whole, while "logs.d/app.log" gives "logs.d/app".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return logPath;
  return logPath.substr(0, dot);
}

fs::path FsPath(const std::string& path) {
  return fs::path(ToFileSystemPath(path));
}

// Matches "D...D" of exactly count digits at text[pos]; advances pos.
bool Digits(const std::string& text, size_t& pos, size_t count) {
  // On a failure pos stays at the character that did not fit; text that ends early fails as well.
  for (size_t i = 0; i < count; ++i, ++pos) {
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
  }
  return true;
}

bool Char(const std::string& text, size_t& pos, char c) {
  // A mismatch leaves pos where it was, which lets IsMovedAsideName probe for the optional suffix.
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string MovedAsideName(const std::string& logPath, const Platform::TLocalTime& time, int suffix) {
  char stamp[48];
  // Zero padding gives ordinary dates a fixed width, such as "_2024_03_09-07_05_00", which is the
  // shape IsMovedAsideName checks. A change to this format must be made there too.
  std::snprintf(stamp, sizeof stamp, "_%04d_%02d_%02d-%02d_%02d_%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  std::string name = Stem(logPath) + stamp;
  if (suffix > 0) name += "_" + std::to_string(suffix);
  return name + ".log";
}

bool IsMovedAsideName(const std::string& logPath, const std::string& path) {
  const std::string prefix = Stem(logPath) + "_";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  size_t pos = prefix.size();
  if (!(Digits(path, pos, 4) && Char(path, pos, '_') && Digits(path, pos, 2) && Char(path, pos, '_') &&
        Digits(path, pos, 2) && Char(path, pos, '-') && Digits(path, pos, 2) && Char(path, pos, '_') &&
        Digits(path, pos, 2) && Char(path, pos, '_') && Digits(path, pos, 2))) {
    return false;
  }
  // The suffix is optional, but an underscore here needs one to nine digits after it: "_12.log"
  // passes and "_.log" does not.
  if (Char(path, pos, '_')) {
    const size_t start = pos;
    while (pos < path.size() && std::isdigit(static_cast<unsigned char>(path[pos]))) ++pos;
    if (pos == start || pos - start > 9) return false;
  }
  // Compares all that remains, so a name ending in ".log.bak" is refused.
  return path.compare(pos, std::string::npos, ".log") == 0;
}

std::string HistoryPath(const std::string& logPath) {
  return Stem(logPath) + ".lfh";
}

std::string ToFileSystemPath(const std::string& latin1Path) {
  std::string utf8;
  utf8.reserve(latin1Path.size());
  for (const char c : latin1Path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8.push_back(c);
    } else {
      // Latin-1 codes equal the first 256 Unicode code points, so a high byte becomes two UTF-8
      // bytes. For 0xE9 the top two bits give 0xC3 and the low six give 0xA9.
      utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return utf8;
}

bool NameExists(const std::string& path) {
  std::error_code error;
  // Looks at the entry itself and does not follow a link, so a link whose target is gone still
  // counts as a taken name.
  const fs::file_status status = fs::symlink_status(FsPath(path), error);
  return !error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(FsPath(path), error).type() == fs::file_type::regular;
}

int64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(FsPath(path), error);
  return error ? -1 : static_cast<int64_t>(size);
}

bool RenameFile(const std::string& from, const std::string& to) {
  std::error_code error;
  // An existing file named to is replaced, so a caller that wants to keep it has to check
  // NameExists first.
  fs::rename(FsPath(from), FsPath(to), error);
  return !error;
}

bool RemoveFile(const std::string& path) {
  std::error_code error;
  const fs::path target = FsPath(path);
  const fs::file_type type = fs::symlink_status(target, error).type();
  // fs::remove would also delete an empty folder, so the type is checked first. For a link the
  // type is that of the link, and only the link is removed.
  if (error || (type != fs::file_type::regular && type != fs::file_type::symlink)) return false;
  return fs::remove(target, error) && !error;
}

bool CreateEmptyFile(const std::string& path) {
  std::FILE* file = std::fopen(ToFileSystemPath(path).c_str(), "wb");
  if (file == nullptr) return false;
  return std::fclose(file) == 0;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::FILE* file = std::fopen(ToFileSystemPath(path).c_str(), "rb");
  if (file == nullptr) return lines;
  std::string line;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // The last line may lack a line feed, so what is left in the buffer gets the same treatment as a
  // finished line.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) lines.push_back(line);
  std::fclose(file);
  return lines;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::FILE* file = std::fopen(ToFileSystemPath(path).c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  for (const std::string& line : lines) {
    // After the first failed write ok stays false and the remaining lines are skipped.
    ok = ok && std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
         std::fwrite("\r\n", 1, 2, file) == 2;
  }
  // fclose stands first so that it runs even when a write failed. Its result counts because
  // buffered data may reach the disk only here.
  return std::fclose(file) == 0 && ok;
}

}  // namespace LogFiles
