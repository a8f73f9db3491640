/*
 * Converts item ids to signed decimal text and back: group 62 with counter 5 is written as
 * -134217723.
 */
#include "Support/xiItemId.h"

#include <charconv>

std::string ItemIdToText(uint32_t id) {
  return std::to_string(ItemIdToInt32(id));
}

bool ItemIdFromText(std::string_view text, uint32_t& id) noexcept {
  int32_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  // from_chars accepts a leading number, so ptr != end is what rejects "12x".
  if (ec != std::errc() || ptr != end || text.empty()) return false;
  id = ItemIdFromInt32(value);
  return true;
}
