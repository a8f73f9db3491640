// Fuzzes the stream framing. The first byte chooses the mode:
//  - even: the rest of the input is a raw byte stream, fed in chunks of 1 to 1024 bytes; every
//    delivered pack must have a valid header and carry exactly its announced extended data;
//  - odd: the rest is a list of 4-byte pack records (fault, extended length, refusal) from which a
//    stream is built; what the driver delivers must equal what a plain reference reader of the same
//    chunks delivers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ComClass/csMessageDriver.h"
#include "Support/mnMessagesMan.h"

namespace {

struct TDelivered {
  int32_t id;
  std::vector<uint8_t> ext;
  bool operator==(const TDelivered&) const = default;
};

struct THarness {
  TMessagesMan man;
  TMessagePlug* plug;
  TMessageDriver* driver = nullptr;
  std::vector<TDelivered> delivered;
  THarness() {
    man.initPool(6, 16, PACK_SIZE, "Fuzz");
    plug = man.addPlug(false, "Fuzz");
  }
  int32_t OnPack(int32_t, DataPack* pack) {
    if (CheckPackHeader(*pack) != 0) std::abort();
    if (pack->reserved_16 != 0) return 1;  // the structured mode's refusal mark
    MessageStruct* message = driver->TakeMessage(pack, plug);
    if (message == nullptr) return 1;
    if (message->ext_len != static_cast<uint32_t>(pack->ext_length)) std::abort();
    if ((message->ext_buf == nullptr) != (pack->ext_length == 0)) std::abort();
    TDelivered d{pack->transaction_id, {}};
    if (message->ext_buf != nullptr) d.ext.assign(message->ext_buf, message->ext_buf + message->ext_len);
    delivered.push_back(std::move(d));
    if (plug->freeMessage(message) != 0) std::abort();
    return 0;
  }
};

THarness& Harness() {
  static THarness* harness = new THarness;  // lives for the whole run
  return *harness;
}

// Chunk sizes of 1 to 1024 bytes from a small generator.
struct TChunks {
  uint32_t state;
  size_t Next() {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 16;
    return (r & 3) == 0 ? 1 + (r >> 2) % 8 : 1 + (r >> 2) % 1024;
  }
};

// The reference reader: the same rules on a plain vector, chunk by chunk.
struct TReference {
  std::vector<uint8_t> pending;
  bool inExt = false;
  DataPack current{};
  std::vector<uint8_t> ext;
  std::vector<TDelivered> delivered;

  void Deliver() {
    if (current.reserved_16 == 0) delivered.push_back({current.transaction_id, ext});
    ext.clear();
    inExt = false;
  }
  void Feed(const uint8_t* bytes, size_t n) {
    pending.insert(pending.end(), bytes, bytes + n);
    size_t at = 0;
    for (;;) {
      if (inExt) {
        const size_t want = static_cast<size_t>(current.ext_length) - ext.size();
        const size_t take = std::min(want, pending.size() - at);
        if (take == 0) break;
        ext.insert(ext.end(), pending.begin() + static_cast<std::ptrdiff_t>(at),
                   pending.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        if (ext.size() == static_cast<size_t>(current.ext_length)) Deliver();
        continue;
      }
      if (pending.size() - at < static_cast<size_t>(PACK_SIZE)) break;
      std::memcpy(&current, pending.data() + at, PACK_SIZE);
      at += PACK_SIZE;
      if (CheckPackHeader(current) != 0) {  // the receiver is reset: everything queued goes
        pending.clear();
        inExt = false;
        ext.clear();
        return;
      }
      if (current.ext_length != 0) {
        inExt = true;
        ext.clear();
      } else {
        Deliver();
      }
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
  }
};

void FeedAll(THarness& h, TMessageDriver& driver, const std::vector<uint8_t>& stream, uint32_t seed,
             TReference* reference) {
  TChunks chunks{seed};
  for (size_t at = 0; at < stream.size();) {
    const size_t n = std::min(stream.size() - at, chunks.Next());
    const int32_t result = driver.ReceiveBytes(3, stream.data() + at, static_cast<int32_t>(n));
    if (result != 0 && result != ERR_INVALID_DATA_BLOCK) std::abort();
    if (driver.WaitingForBlock()) std::abort();  // every block goes back at once
    if (result == ERR_INVALID_DATA_BLOCK && (driver.QueuedBytes() != 0 || driver.HoldsExtData()))
      std::abort();
    if (reference != nullptr) reference->Feed(stream.data() + at, n);
    at += n;
  }
  (void)h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  THarness& h = Harness();
  TMessageDriver driver;
  h.driver = &driver;
  h.delivered.clear();
  driver.SetPackClosure(MakePackClosure<THarness, &THarness::OnPack>(&h));
  const uint32_t seed = data[1] | (static_cast<uint32_t>(data[2]) << 8);

  if ((data[0] & 1) == 0) {
    const std::vector<uint8_t> stream(data + 3, data + size);
    FeedAll(h, driver, stream, seed, nullptr);
  } else {
    std::vector<uint8_t> stream;
    int32_t id = -2;
    for (size_t at = 3; at + 4 <= size; at += 4) {
      DataPack pack{};
      InitPackHeader(pack, id--, sctRemoteCommand, data[at + 3] % 6,
                     Platform::TLocalTime{2024, 1, 1, 0, 0, 0, 0});
      int32_t ext = (data[at + 1] | (data[at + 2] << 8)) % 3000;
      pack.ext_length = ext;
      pack.reserved_16 = (data[at + 3] & 0x80) != 0;  // refused by the closure
      switch (data[at] % 16) {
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
      const size_t p = stream.size();
      stream.resize(p + PACK_SIZE);
      std::memcpy(stream.data() + p, &pack, PACK_SIZE);
      for (int32_t i = 0; i < ext; ++i) stream.push_back(static_cast<uint8_t>(i * 13 + pack.transaction_id));
    }
    TReference reference;
    FeedAll(h, driver, stream, seed, &reference);
    if (!(h.delivered == reference.delivered)) std::abort();
  }
  h.driver = nullptr;
  if (h.man.freeCount() != h.man.count()) std::abort();
  return 0;
}
