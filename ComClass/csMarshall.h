// Marshalling of remote-function arguments and results in the 276-byte `params` block of a
// sctRemoteCommand pack.
//
// The block is a sequence of tagged little-endian values without header, count or padding:
//   'i' int32           1 + 4 bytes
//   'u' uint32          1 + 4 bytes (read only: this system never writes it)
//   'S' int32 count n, then n characters and a NUL      1 + 4 + n + 1 bytes
// Sender and receiver agree on the sequence of values by the function's name. Bytes after the last
// value are left as they are.
//
// Marshall and Unmarshall work on a buffer they do not own; one object is usually kept per owner
// and pointed at each block with SetBuffer. A value that does not fit, or a tag other than the one
// asked for, raises MarshallException; nothing is ever read or written outside [buffer, buffer +
// size). After a failure the object keeps its buffer and may be pointed at another block. Callers
// catch the exception and turn it into their own result code. One thread per object.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

// Result codes carried by MarshallException (string-table ids).
inline constexpr int32_t MARSHALL_ERR_OVERFLOW = 15320;       // a value does not fit
inline constexpr int32_t MARSHALL_ERR_TYPE = 15321;           // the tag is not the one asked for
inline constexpr int32_t MARSHALL_ERR_STRING_LENGTH = 15322;  // the text is not as long as announced

inline constexpr uint8_t MARSHALL_TAG_INT = 'i';
inline constexpr uint8_t MARSHALL_TAG_UNSIGNED = 'u';
inline constexpr uint8_t MARSHALL_TAG_STRING = 'S';

class MarshallException : public std::exception {
 public:
  MarshallException(int32_t code, std::string message) : m_code(code), m_message(std::move(message)) {}
  [[nodiscard]] int32_t Code() const noexcept { return m_code; }
  [[nodiscard]] const std::string& Message() const noexcept { return m_message; }
  [[nodiscard]] const char* what() const noexcept override { return m_message.c_str(); }

 private:
  int32_t m_code;
  std::string m_message;
};

class Marshall {
 public:
  Marshall() noexcept = default;
  Marshall(uint8_t* buffer, int32_t size) noexcept { SetBuffer(buffer, size); }

  // Points at a block of size bytes (size >= 0; buffer may be null only with size 0); position 0.
  void SetBuffer(uint8_t* buffer, int32_t size) noexcept;

  // Append a value. When it does not fit, raise MARSHALL_ERR_OVERFLOW; nothing is written and the
  // position stays.
  void PutInt(int32_t value);
  void PutString(const char* text);  // NUL-terminated; n is its length

  [[nodiscard]] int32_t Position() const noexcept { return m_position; }

 private:
  int32_t m_position = 0;
  int32_t m_size = 0;
  uint8_t* m_buffer = nullptr;
};

class Unmarshall {
 public:
  Unmarshall() noexcept = default;
  Unmarshall(const uint8_t* buffer, int32_t size) noexcept { SetBuffer(buffer, size); }

  void SetBuffer(const uint8_t* buffer, int32_t size) noexcept;

  // Read the value at the position and advance past it.
  void GetInt(int32_t& value);
  void GetUnsigned(uint32_t& value);
  // Reads an 'S' value into text. The text is the characters up to the first NUL, never past the
  // block's end; it is handed out before it is checked against the announced count, so on
  // MARSHALL_ERR_STRING_LENGTH or MARSHALL_ERR_OVERFLOW text holds what was read.
  void GetStringDup(std::string& text);
  // Reads an 'S' value into destination (destinationSize >= 1): at most destinationSize - 1
  // characters, always NUL-terminated. A text that does not fit raises MARSHALL_ERR_STRING_LENGTH.
  void GetString(char* destination, int32_t destinationSize);

  [[nodiscard]] int32_t Position() const noexcept { return m_position; }

 private:
  void ExpectTag(uint8_t tag, const char* message) const;
  int32_t ReadWord(const char* overrunMessage);  // after the tag; advances by 5
  int32_t ReadStringCount();
  void FinishString(int32_t count, size_t length);

  int32_t m_position = 0;
  int32_t m_size = 0;
  const uint8_t* m_buffer = nullptr;
};
