/*
 * Writes and reads tagged values through a position that moves along a borrowed block. Writers
 * check the room for the whole value before they store its tag, which is why a refused value
 * leaves no trace. Readers check the tag first, then the room, then copy. A string is read in two
 * steps: ReadStringCount passes the tag and count, and FinishString passes the text once it has
 * proved consistent.
 */
#include "ComClass/csMarshall.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

constexpr int32_t kWordSize = 4;
constexpr int32_t kTaggedWordSize = 1 + kWordSize;

[[noreturn]] void Raise(int32_t code, const char* message) {
  throw MarshallException(code, message);
}

// Length of the text at start: up to its NUL, at most limit characters.
size_t BoundedLength(const char* start, size_t limit) noexcept {
  // A limit of 0 is allowed, as when a count ends exactly at the block's end: nothing is read and
  // the length is 0.
  const void* nul = std::memchr(start, '\0', limit);
  return nul == nullptr ? limit : static_cast<size_t>(static_cast<const char*>(nul) - start);
}

}  // namespace

void Marshall::SetBuffer(uint8_t* buffer, int32_t size) noexcept {
  assert(size >= 0 && (buffer != nullptr || size == 0));
  m_buffer = buffer;
  m_size = size;
  m_position = 0;
}

void Marshall::PutInt(int32_t value) {
  if (m_size - m_position < kTaggedWordSize) Raise(MARSHALL_ERR_OVERFLOW, "Buffer overrun in int");
  m_buffer[m_position] = MARSHALL_TAG_INT;
  // Copied bytewise because the word is rarely aligned: that of a second int starts at byte 6. The
  // host's byte order goes out unchanged, so the little-endian layout relies on a little-endian
  // host.
  std::memcpy(m_buffer + m_position + 1, &value, kWordSize);
  m_position += kTaggedWordSize;
}

void Marshall::PutString(const char* text) {
  assert(text != nullptr);
  const size_t length = std::strlen(text);
  // Compared in size_t: a text of any length is refused without overflow.
  if (static_cast<size_t>(m_size - m_position) < kTaggedWordSize + 1 ||
      length > static_cast<size_t>(m_size - m_position - kTaggedWordSize - 1))
    Raise(MARSHALL_ERR_OVERFLOW, "Buffer overrun in char*");
  // The cast keeps the value, since the check left length within the free room less 6: with 276
  // bytes free, the longest text is 270 characters.
  const auto count = static_cast<int32_t>(length);
  m_buffer[m_position] = MARSHALL_TAG_STRING;
  std::memcpy(m_buffer + m_position + 1, &count, kWordSize);
  std::memcpy(m_buffer + m_position + kTaggedWordSize, text, length + 1);
  m_position += kTaggedWordSize + count + 1;
}

void Unmarshall::SetBuffer(const uint8_t* buffer, int32_t size) noexcept {
  assert(size >= 0 && (buffer != nullptr || size == 0));
  m_buffer = buffer;
  m_size = size;
  m_position = 0;
}

void Unmarshall::ExpectTag(uint8_t tag, const char* message) const {
  // The position is tested first so that no byte past the end is read; an exhausted block
  // therefore reports a type error, not an overflow.
  if (m_position >= m_size || m_buffer[m_position] != tag) Raise(MARSHALL_ERR_TYPE, message);
}

int32_t Unmarshall::ReadWord(const char* overrunMessage) {
  if (m_size - m_position < kTaggedWordSize) Raise(MARSHALL_ERR_OVERFLOW, overrunMessage);
  int32_t word;
  std::memcpy(&word, m_buffer + m_position + 1, kWordSize);
  m_position += kTaggedWordSize;
  return word;
}

void Unmarshall::GetInt(int32_t& value) {
  ExpectTag(MARSHALL_TAG_INT, "Incompatible layout, expected 'i'");
  value = ReadWord("Buffer overrun in int");
}

void Unmarshall::GetUnsigned(uint32_t& value) {
  ExpectTag(MARSHALL_TAG_UNSIGNED, "Incompatible layout, expected 'u'");
  value = static_cast<uint32_t>(ReadWord("Buffer overrun in unsigned"));
}

int32_t Unmarshall::ReadStringCount() {
  ExpectTag(MARSHALL_TAG_STRING, "Incompatible layout, expected 'S'");
  return ReadWord("Buffer overrun in string");
}

void Unmarshall::FinishString(int32_t count, size_t length) {
  // A count equal to a length measured inside the block is small enough that count + 1 below
  // cannot overflow. On a mismatch the position stays at the text's first character.
  if (count < 0 || length != static_cast<size_t>(count))
    Raise(MARSHALL_ERR_STRING_LENGTH, "Tamanho de string inconsistente.");
  // The text was read inside the block, so only its NUL can be missing at the very end.
  if (m_size - m_position < count + 1) Raise(MARSHALL_ERR_OVERFLOW, "Buffer overrun in string");
  m_position += count + 1;
}

void Unmarshall::GetStringDup(std::string& text) {
  const int32_t count = ReadStringCount();
  const auto* start = reinterpret_cast<const char*>(m_buffer + m_position);
  text.assign(start, BoundedLength(start, static_cast<size_t>(m_size - m_position)));
  FinishString(count, text.size());
}

void Unmarshall::GetString(char* destination, int32_t destinationSize) {
  assert(destination != nullptr && destinationSize >= 1);
  const int32_t count = ReadStringCount();
  const auto* start = reinterpret_cast<const char*>(m_buffer + m_position);
  const size_t limit =
      std::min(static_cast<size_t>(m_size - m_position), static_cast<size_t>(destinationSize - 1));
  // With destinationSize 4, the text "HELLO" is cut to "HEL": length 3 against count 5 makes
  // FinishString raise.
  const size_t length = BoundedLength(start, limit);
  std::memcpy(destination, start, length);
  destination[length] = '\0';
  FinishString(count, length);
}
