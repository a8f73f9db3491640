// An ordered list of text lines, each with an integer object attached, in the manner of the form
// library's string list: the names list of an item (line objects are child ids) and the choice
// lists of property fields (line objects are the values of an object list).
//
// Plain value type; no thread rules of its own (its owner's apply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TStringList {
 public:
  struct TLine {
    std::string text;
    intptr_t object = 0;
  };

  void Add(std::string text, intptr_t object = 0) { m_lines.push_back({std::move(text), object}); }
  void Clear() noexcept { m_lines.clear(); }
  [[nodiscard]] int Count() const noexcept { return static_cast<int>(m_lines.size()); }
  // Precondition for the accessors: 0 <= index < Count().
  [[nodiscard]] const std::string& Strings(int index) const {
    return m_lines.at(static_cast<size_t>(index)).text;
  }
  [[nodiscard]] intptr_t Objects(int index) const { return m_lines.at(static_cast<size_t>(index)).object; }
  // The first line with exactly this text, or -1.
  [[nodiscard]] int IndexOf(const std::string& text) const noexcept;
  // The first line whose object equals object, or -1.
  [[nodiscard]] int IndexOfObject(intptr_t object) const noexcept;
  // Orders the lines by text, ignoring the case of ASCII letters; equal texts keep their order.
  void Sort();

  [[nodiscard]] const std::vector<TLine>& Lines() const noexcept { return m_lines; }

 private:
  std::vector<TLine> m_lines;
};

// Byte-wise comparison of two texts with ASCII letters folded to lower case: <0, 0 or >0.
[[nodiscard]] int CompareTextNoCase(const std::string& a, const std::string& b) noexcept;
