// Fuzzes the stream framing against a reader written from the wire rules alone: a stream is packs
// of 384 header bytes followed by exactly ext_length bytes; the first invalid header ends what can
// be read (nothing after it counts). Whatever the reads are cut into and however often the pool
// runs dry, the driver must deliver exactly the packs the reader finds, in order and whole, and be
// failed exactly when the reader met an invalid header it could see whole.
//
// The first bytes choose the run: byte 0 bit 0 the mode (raw: the rest of the input is the stream
// itself; structured: the rest is 4-byte pack records from which a stream of valid and corrupted
// packs is made), bytes 1-2 the seed of the read sizes, byte 3 how many blocks the receiver may
// hold before it has to give some back (the pool has 4: a stall and a resume come often).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "ComClass/csMessageDriver.h"
#include "Support/mnMessagesMan.h"

namespace {

constexpr int32_t kPoolBlocks = 4;

// A cheap digest of a pack's bytes, word by word and without probes, so that neither side
// copies the extended data and the run spends its time in the driver.
__attribute__((no_sanitize("coverage", "address"))) uint64_t Digest(const uint8_t* bytes, size_t length,
                                                                    uint64_t h = 1469598103934665603ull) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    h = (h ^ word) * 1099511628211ull;
    h ^= h >> 29;
  }
  for (; i < length; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h ^ length;
}

struct TPackSeen {
  uint64_t digest;
  uint32_t extLength;
  bool operator==(const TPackSeen&) const = default;
};

// The wire rules alone, on the whole stream.
struct TReference {
  std::vector<TPackSeen> packs;
  bool failed = false;  // an invalid header was there, whole

  explicit TReference(std::span<const uint8_t> stream) {
    size_t at = 0;
    while (stream.size() - at >= static_cast<size_t>(PACK_SIZE)) {
      int32_t size, version, extLength;
      std::memcpy(&size, stream.data() + at + 0, 4);
      std::memcpy(&version, stream.data() + at + 4, 4);
      std::memcpy(&extLength, stream.data() + at + 52, 4);
      const bool valid =
          size == PACK_SIZE && version / 100 <= 15 && extLength >= 0 && extLength <= MAX_EXT_LENGTH;
      if (!valid) {
        failed = true;
        return;
      }
      const size_t whole = static_cast<size_t>(PACK_SIZE) + static_cast<size_t>(extLength);
      if (stream.size() - at < whole) return;  // the last pack is not complete
      packs.push_back({Digest(stream.data() + at + PACK_SIZE, static_cast<size_t>(extLength),
                              Digest(stream.data() + at, PACK_SIZE)),
                       static_cast<uint32_t>(extLength)});
      at += whole;
    }
  }
};

struct THarness {
  TMessagesMan man;
  TMessagePlug* plug;
  std::vector<TPackSeen> delivered;
  std::vector<MessageStruct*> held;
  size_t holdLimit = 0;
  THarness() {
    man.initPool(6, kPoolBlocks, PACK_SIZE, "Fuzz");
    plug = man.addPlug(false, "Fuzz");
  }
  int32_t OnBlock(int32_t, MessageStruct* block) {
    if (block->state != MS_DONE || block->data_len != PACK_SIZE) std::abort();
    const int32_t extLength = HeaderField(block->data(), 52);
    if (block->ext_len != static_cast<uint32_t>(extLength) || (block->ext_buf == nullptr) != (extLength == 0))
      std::abort();
    delivered.push_back(
        {Digest(block->ext_buf, block->ext_len, Digest(block->data(), PACK_SIZE)), block->ext_len});
    if (held.size() < holdLimit) {
      held.push_back(block);
    } else if (plug->endMessage(block, 0) != 0) {
      std::abort();
    }
    return 0;
  }
  void GiveBack(size_t count) {
    for (; count > 0 && !held.empty(); --count) {
      if (plug->endMessage(held.back(), 0) != 0) std::abort();
      held.pop_back();
    }
  }
};

THarness& Harness() {
  static THarness* harness = new THarness;  // lives for the whole run
  return *harness;
}

// Read sizes of 1 byte to 64 KiB from a small generator, small ones often.
struct TReads {
  uint32_t state;
  size_t Next() {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 8;
    switch (r & 3) {
      case 0:
        return 1 + (r >> 2) % 8;
      case 1:
        return 1 + (r >> 2) % 400;
      default:
        return 1 + (r >> 2) % 65536;
    }
  }
};

// Bytes that grow as needed and are not cleared: the structured streams are built into one such
// buffer for the whole run, so that building them costs little beside the driver's work.
struct TStreamBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t capacity = 0;
  size_t size = 0;
  void resize(size_t n) {
    if (n > capacity) {
      const size_t grown = std::max(n, capacity * 2);
      std::unique_ptr<uint8_t[]> more(new uint8_t[grown]);
      if (size > 0) std::memcpy(more.get(), bytes.get(), size);
      bytes = std::move(more);
      capacity = grown;
    }
    size = n;
  }
  [[nodiscard]] uint8_t* data() { return bytes.get(); }
};

// A stream of packs from 4-byte records: kind of fault, extended length, priority.
std::span<const uint8_t> BuildStream(const uint8_t* records, size_t size) {
  static const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> p(4096 + 256);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 13 + 7);
    return p;
  }();
  static TStreamBuffer stream;
  stream.size = 0;
  int32_t id = -2;
  for (size_t at = 0; at + 4 <= size; at += 4) {
    DataPack pack{};
    InitPackHeader(pack, id--, sctRemoteCommand, records[at + 3] % 8,
                   Platform::TLocalTime{2024, 1, 1, 0, 0, 0, 0});
    int32_t ext = (records[at + 1] | (records[at + 2] << 8)) % 4096;
    pack.ext_length = ext;
    switch (records[at] % 16) {
      case 1:
        pack.size = 383;
        break;
      case 2:
        pack.version = 1600;
        break;
      case 3:
        pack.ext_length = -1 - ext;
        ext = 0;
        break;
      case 4:
        pack.ext_length = MAX_EXT_LENGTH + 1 + ext;
        ext = 0;
        break;
      case 5:
        pack.version = -1599;
        break;
      default:
        break;
    }
    const size_t p = stream.size;
    stream.resize(p + PACK_SIZE + static_cast<size_t>(ext));
    std::memcpy(stream.data() + p, &pack, PACK_SIZE);
    std::memcpy(stream.data() + p + PACK_SIZE, pattern.data() + (records[at] & 0xFF),
                static_cast<size_t>(ext));
  }
  return {stream.data(), stream.size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  THarness& h = Harness();
  h.delivered.clear();
  h.holdLimit = data[3] % (kPoolBlocks + 1);
  const std::span<const uint8_t> stream =
      (data[0] & 1) == 0 ? std::span<const uint8_t>(data + 4, size - 4) : BuildStream(data + 4, size - 4);
  const TReference reference(stream);

  TMessageDriver driver;
  driver.SetReceiver(h.plug, TMessageDriver::TBlockClosure::Bind<&THarness::OnBlock>(&h));
  TReads reads{static_cast<uint32_t>(data[1] | (data[2] << 8))};
  for (size_t at = 0; at < stream.size();) {
    const size_t n = std::min(stream.size() - at, reads.Next());
    const TMessageDriver::TResult r = driver.ReceiveBytes(3, stream.data() + at, static_cast<int32_t>(n));
    if (r.consumed < 0 || static_cast<size_t>(r.consumed) > n) std::abort();
    at += static_cast<size_t>(r.consumed);
    if (r.code == MM_NO_SUCH_MESSAGE) {
      // Stalled: the pool is dry. Blocks come back and the rest is offered again.
      if (h.held.empty() || static_cast<size_t>(r.consumed) == n) std::abort();
      h.GiveBack(1 + data[1] % kPoolBlocks);
    } else if (r.code == ERR_INVALID_DATA_BLOCK) {
      if (static_cast<size_t>(r.consumed) != n || !driver.Failed() || driver.HoldsBlock()) std::abort();
    } else if (r.code != 0 || static_cast<size_t>(r.consumed) != n) {
      std::abort();
    }
  }
  if (!(h.delivered == reference.packs)) std::abort();
  if (driver.Failed() != reference.failed) std::abort();
  h.GiveBack(h.held.size());
  driver.ResetReceiver();
  if (h.man.freeCount() != h.man.count()) std::abort();
  return 0;
}
