// The desktop clipboard, as the rest of the system needs it: data blocks under named formats.
//
// Setting data replaces everything the clipboard held, under every format, as the desktop's
// clipboard does. The rest of the system reaches the clipboard only through the installed
// IClipboard; without one, a process-wide in-memory clipboard serves, so that the program and its
// tests run without a display. The interface installs the desktop's clipboard at start.
//
// Threads: the clipboard is used from the main thread. Installing one is safe from any thread, but
// a clipboard must not be uninstalled while a call on it is running. Data on the clipboard may come
// from any program of the desktop session: it is outside input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform {

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  // Whether the clipboard holds data of the format.
  [[nodiscard]] virtual bool HasFormat(const std::string& format) = 0;
  // Replaces the clipboard's contents with bytes under the format; false when the clipboard could
  // not take them (its contents are then unspecified).
  [[nodiscard]] virtual bool SetData(const std::string& format, std::string_view bytes) = 0;
  // A copy of the data of the format, with the size the clipboard holds; nullopt when there is none.
  [[nodiscard]] virtual std::optional<std::string> GetData(const std::string& format) = 0;
};

// A clipboard that lives in the process: one block under one format at a time.
class TMemoryClipboard final : public IClipboard {
 public:
  bool HasFormat(const std::string& format) override;
  bool SetData(const std::string& format, std::string_view bytes) override;
  std::optional<std::string> GetData(const std::string& format) override;
  void Clear();

 private:
  std::optional<std::string> m_format;
  std::string m_data;
};

// The installed clipboard, else the process's in-memory clipboard.
[[nodiscard]] IClipboard& CurrentClipboard();

// Installs clipboard (not owned; it must outlive its installation) and returns the clipboard
// installed before (nullptr for the in-memory one). nullptr goes back to the in-memory clipboard.
IClipboard* InstallClipboard(IClipboard* clipboard);

}  // namespace Platform
