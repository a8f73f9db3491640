// The program's string table: the raw text of every message, caption and named constant, by id.
//
// A raw text is an optional kind (three letters and ":") and language alternatives separated by "||"
// (Portuguese, English, sometimes Spanish); Messages::GetMessageText turns it into a shown text.
// The table is compiled in (callers use some texts as printf formats) and read-only. Its Latin-1 form is
// built once, on first use, and lives until the process ends; any thread may call these functions.
#pragma once

#include <cstdint>
#include <span>

namespace Messages {

struct TStringTableRow {
  int32_t id;
  const char* text;  // Latin-1, NUL-terminated, never empty
};

// The raw Latin-1 text of id, or nullptr when the table has no entry for it.
[[nodiscard]] const char* FindStringEntry(int32_t id);

// Every row, sorted by id.
[[nodiscard]] std::span<const TStringTableRow> StringTableRows();

}  // namespace Messages
