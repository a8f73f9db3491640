/*
 * Searches and sorts a list of text lines with attached objects. The searches are linear and
 * return the first match; IndexOf respects case, whereas Sort does not.
 */
#include "Support/suStringList.h"

#include <algorithm>

namespace {

unsigned char FoldAscii(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

int CompareTextNoCase(const std::string& a, const std::string& b) noexcept {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = FoldAscii(a[i]);
    const unsigned char cb = FoldAscii(b[i]);
    // The bytes are compared unsigned, so characters above 0x7F sort after ASCII.
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text begins with the other, the shorter comes first: "Item" before "Item2".
  return a.size() < b.size() ? -1 : 1;
}

int TStringList::IndexOf(const std::string& text) const noexcept {
  for (size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].text == text) return static_cast<int>(i);
  return -1;
}

int TStringList::IndexOfObject(intptr_t object) const noexcept {
  for (size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].object == object) return static_cast<int>(i);
  return -1;
}

void TStringList::Sort() {
  // Whole lines are moved, so each object stays with its text, but indexes obtained earlier may no
  // longer fit.
  std::stable_sort(m_lines.begin(), m_lines.end(),
                   [](const TLine& a, const TLine& b) { return CompareTextNoCase(a.text, b.text) < 0; });
}
