// Fuzzes reading arbitrary argument blocks with arbitrary sequences of reads, and the round trip of
// values written with Marshall and read back with Unmarshall.
//
// Input: one byte n, then n format characters, then the block (its first 276 bytes; a shorter rest
// is a truncated block, held in a buffer of exactly its length so that a read past it shows).
// Format characters: 'i' GetInt, 'u' GetUnsigned, 'S' GetStringDup, any other GetString into a
// destination of 1 to 64 bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ComClass/csDataPack.h"
#include "ComClass/csMarshall.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ReadArbitraryBlock(const uint8_t* format, size_t formatLength, const uint8_t* data, size_t size) {
  const size_t blockSize = size < PACK_PARAMS_SIZE ? size : PACK_PARAMS_SIZE;
  auto block = std::make_unique<uint8_t[]>(blockSize);
  if (blockSize > 0) std::memcpy(block.get(), data, blockSize);
  Unmarshall in(block.get(), static_cast<int32_t>(blockSize));
  // Reading goes on after a failure, as far as a few failures: the object must stay inside the
  // block whatever state a failure left.
  int failures = 0;
  for (size_t i = 0; i < formatLength && failures < 4; ++i) {
    try {
      switch (format[i]) {
        case 'i': {
          int32_t value;
          in.GetInt(value);
          break;
        }
        case 'u': {
          uint32_t value;
          in.GetUnsigned(value);
          break;
        }
        case 'S': {
          std::string text;
          in.GetStringDup(text);
          Check(text.size() <= blockSize);
          break;
        }
        default: {
          const size_t destinationSize = 1 + format[i] % 64;
          auto destination = std::make_unique<char[]>(destinationSize);
          in.GetString(destination.get(), static_cast<int32_t>(destinationSize));
          Check(std::strlen(destination.get()) < destinationSize);
          break;
        }
      }
    } catch (const MarshallException& e) {
      Check(e.Code() >= MARSHALL_ERR_OVERFLOW && e.Code() <= MARSHALL_ERR_STRING_LENGTH);
      ++failures;
    }
    Check(in.Position() >= 0 && static_cast<size_t>(in.Position()) <= blockSize);
  }
}

// Writes the values that format and data describe until the block is full, then reads them back.
void RoundTrip(const uint8_t* format, size_t formatLength, const uint8_t* data, size_t size) {
  struct Value {
    bool is_int;
    int32_t number;
    std::string text;
  };
  std::vector<Value> written;
  uint8_t block[PACK_PARAMS_SIZE];
  std::memset(block, 0xA5, sizeof block);
  Marshall out(block, sizeof block);
  size_t at = 0;
  for (size_t i = 0; i < formatLength; ++i) {
    Value value{format[i] == 'i', 0, {}};
    if (value.is_int) {
      uint8_t bytes[4] = {};
      for (size_t b = 0; b < 4 && at < size; ++b) bytes[b] = data[at++];
      std::memcpy(&value.number, bytes, sizeof bytes);
    } else {
      const size_t length = at < size ? data[at++] % 80 : 0;
      for (size_t c = 0; c < length && at < size; ++c, ++at)
        if (data[at] != 0) value.text.push_back(static_cast<char>(data[at]));
    }
    try {
      if (value.is_int) {
        out.PutInt(value.number);
      } else {
        out.PutString(value.text.c_str());
      }
    } catch (const MarshallException& e) {
      Check(e.Code() == MARSHALL_ERR_OVERFLOW);
      break;
    }
    written.push_back(std::move(value));
  }
  Unmarshall in(block, sizeof block);
  for (const Value& value : written) {
    if (value.is_int) {
      int32_t number = 0;
      in.GetInt(number);
      Check(number == value.number);
    } else {
      std::string text;
      in.GetStringDup(text);
      Check(text == value.text);
    }
  }
  Check(in.Position() == out.Position());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t formatLength = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* format = data + 1;
  const uint8_t* rest = format + formatLength;
  const size_t restSize = size - 1 - formatLength;
  ReadArbitraryBlock(format, formatLength, rest, restSize);
  RoundTrip(format, formatLength, rest, restSize);
  return 0;
}
