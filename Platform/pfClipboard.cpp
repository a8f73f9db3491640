/*
 * Provides an in-process clipboard that holds one format at a time, and a switch that lets an
 * installed clipboard take its place.
 */
#include "Platform/pfClipboard.h"

#include <atomic>

namespace Platform {
namespace {
std::atomic<IClipboard*> g_installed{nullptr};
}  // namespace

bool TMemoryClipboard::HasFormat(const std::string& format) {
  // With no format stored the comparison is false, even for an empty name.
  return m_format == format;
}

bool TMemoryClipboard::SetData(const std::string& format, std::string_view bytes) {
  m_data.assign(bytes);
  m_format = format;
  return true;
}

std::optional<std::string> TMemoryClipboard::GetData(const std::string& format) {
  if (m_format != format) return std::nullopt;
  return m_data;
}

void TMemoryClipboard::Clear() {
  m_format.reset();
  m_data.clear();
}

IClipboard& CurrentClipboard() {
  static TMemoryClipboard memory;
  IClipboard* clipboard = g_installed.load(std::memory_order_acquire);
  return clipboard != nullptr ? *clipboard : memory;
}

// Returns the previous clipboard so the caller can restore it; null brings back the in-memory one.
IClipboard* InstallClipboard(IClipboard* clipboard) {
  return g_installed.exchange(clipboard, std::memory_order_acq_rel);
}

}  // namespace Platform
