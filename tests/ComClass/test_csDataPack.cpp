/*
 * Checks the fixed-size data pack through its byte image: header fields at their offsets, header
 * validation, transaction ids, names and the text lookups. Most pack tests build a pack, call one
 * function on it, then compare either its accessors or slices of the array that BytesOf returns,
 * so a shifted field shows as a wrong offset. Areas a function must leave alone are filled with a
 * marker first. The first test reads a counter shared by the whole process and depends on its
 * position in the run; the other id tests use counters of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ComClass/csDataPack.h"

namespace {

// Goes through PackToBytes rather than a cast, so the offsets checked by the tests are those of
// the converted image.
std::array<uint8_t, PACK_SIZE> BytesOf(const DataPack& pack) {
  std::array<uint8_t, PACK_SIZE> bytes{};
  PackToBytes(pack, bytes);
  return bytes;
}

// Copies the half-open range from offset to offset + count; the caller keeps the end within
// PACK_SIZE, as nothing here checks it.
std::vector<uint8_t> Slice(const std::array<uint8_t, PACK_SIZE>& bytes, size_t offset, size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

// Zeroes the pack before filling the header, so a test that then changes one header field starts
// from a pack with no other fault.
DataPack ValidPack() {
  DataPack pack{};
  InitPackHeader(pack, -2, sctRemoteCommand, 1, Platform::TLocalTime{2024, 5, 17, 13, 45, 30, 250});
  return pack;
}

// Runs first in this program: the module's counter has not been drawn from yet.
TEST(TransactionIds, FirstThreeOfTheProcess) {
  // Ids count down from -2. Any earlier draw in the same process, including a repeated run of this
  // test, would shift all three values.
  const int32_t first = NextTransactionId();
  const int32_t second = NextTransactionId();
  const int32_t third = NextTransactionId();
  EXPECT_EQ(first, -2);
  EXPECT_EQ(second, -3);
  EXPECT_EQ(third, -4);
}

// Ids step down by one. Below INT32_MIN the sequence continues at INT32_MAX, and after 1 it jumps
// to -2.
TEST(TransactionIds, WrapsThroughThePositiveNumbersAndRestartsBeforeZero) {
  TTransactionIdCounter atMinimum(INT32_MIN);
  EXPECT_EQ(atMinimum.Next(), INT32_MIN);
  EXPECT_EQ(atMinimum.Next(), INT32_MAX);
  EXPECT_EQ(atMinimum.Next(), INT32_MAX - 1);

  TTransactionIdCounter nearZero(1);
  EXPECT_EQ(nearZero.Next(), 1);
  EXPECT_EQ(nearZero.Next(), -2);  // 0 is never issued
  EXPECT_EQ(nearZero.Next(), -3);  // nor -1
}

TEST(TransactionIds, ConcurrentDrawsAreUnique) {
  // 8 threads with 5000 draws each take 40000 ids: 2000 down to 1, then 38000 more from -2 down to
  // -38001.
  TTransactionIdCounter counter(2000);  // the threads' draws cross the restart at 0
  constexpr int kThreads = 8;
  constexpr int kDraws = 5000;
  std::vector<std::vector<int32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  // Each thread appends to its own vector, so only the counter is contended. The outer vector
  // already has its full size, which keeps the captured references valid, and drawn[t] is bound
  // before t changes.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&counter, &ids = drawn[t]] {
      for (int i = 0; i < kDraws; ++i) ids.push_back(counter.Next());
    });
  // The vectors may be read only after every writer has finished.
  for (auto& thread : threads) thread.join();
  std::set<int32_t> all;
  for (const auto& ids : drawn) all.insert(ids.begin(), ids.end());
  // The set drops duplicates, so a single repeated id would make it smaller than 40000.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kDraws));
  EXPECT_EQ(all.count(0), 0u);
  EXPECT_EQ(all.count(-1), 0u);
}

// Pins the byte layout itself: multi-byte values are little-endian, so 384 = 0x0180 appears as 80
// 01 00 00.
TEST(InitPackHeader, GoldenBytesInAZeroedPack) {
  DataPack pack{};
  InitPackHeader(pack, -7, sctRemoteCommand, 3, Platform::TLocalTime{2024, 5, 17, 13, 45, 30, 250});
  const auto bytes = BytesOf(pack);
  EXPECT_EQ(Slice(bytes, 0, 4), (std::vector<uint8_t>{0x80, 0x01, 0x00, 0x00}));  // 384
  EXPECT_EQ(Slice(bytes, 4, 4), (std::vector<uint8_t>{0xDC, 0x05, 0x00, 0x00}));  // 1500
  EXPECT_EQ(Slice(bytes, 8, 8), (std::vector<uint8_t>{0, 0, 0, 0, 0x00, 0x40, 0x00, 0x00}));
  // The transaction id sits at offset 20: -7 is 0xFFFFFFF9, stored as F9 FF FF FF.
  EXPECT_EQ(Slice(bytes, 16, 16),
            (std::vector<uint8_t>{0, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  // 2024-05-17 was a Friday (5).
  EXPECT_EQ(Slice(bytes, 32, 16),
            (std::vector<uint8_t>{0xE8, 0x07, 5, 0, 5, 0, 17, 0, 13, 0, 45, 0, 30, 0, 0xFA, 0}));
  EXPECT_EQ(Slice(bytes, 48, 12), (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A zeroed pack cannot tell untouched bytes from cleared ones; the next test settles that with a
  // nonzero fill.
  EXPECT_TRUE(std::all_of(bytes.begin() + 60, bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(InitPackHeader, LeavesTheKindAreaAndDriverAsTheyAre) {
  DataPack pack{};
  // With 0xAB everywhere, a zero afterwards proves that the field was written, and 0xAB that it
  // was left alone. Callers who need a clean pack must zero it themselves.
  std::memset(&pack, 0xAB, sizeof pack);
  InitPackHeader(pack, 5, sctServerStateReport, 0, Platform::TLocalTime{2023, 1, 1, 0, 0, 0, 0});
  const auto bytes = BytesOf(pack);
  EXPECT_EQ(pack.ext_length, 0);
  EXPECT_EQ(pack.time_stamp.day_of_week, 0);  // a Sunday
  EXPECT_EQ(pack.driver, static_cast<int32_t>(0xABABABAB));
  EXPECT_TRUE(std::all_of(bytes.begin() + 76, bytes.end(), [](uint8_t b) { return b == 0xAB; }));
}

TEST(DataPackLayout, ReportFieldsSitAtTheirOffsets) {
  DataPack pack{};
  SetTransportId(pack, 0x01020304);
  SetSocketState(pack, SS_CONNECTED);
  auto bytes = BytesOf(pack);
  // The transport id is at offset 76, low byte first, and the socket state follows at 80 as 7.
  EXPECT_EQ(Slice(bytes, 76, 8), (std::vector<uint8_t>{4, 3, 2, 1, 7, 0, 0, 0}));

  const uint8_t denied[] = {4, 0, 0, 0};  // a received server-state report: SRV_DENIED
  std::memcpy(bytes.data() + 76, denied, sizeof denied);
  // The server state is read from offset 76, the same four bytes that held the transport id, so a
  // pack carries one or the other. The socket state at 80 survives the overwrite.
  const DataPack received = PackFromBytes(bytes);
  EXPECT_EQ(GetServerState(received), SRV_DENIED);
  EXPECT_EQ(GetSocketState(received), SS_CONNECTED);
}

struct HeaderCase {
  // Becomes part of the generated test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  int32_t size;
  int32_t version;
  int32_t ext_length;
  PackHeaderFault fault;
};

class PackHeaderCheck : public ::testing::TestWithParam<HeaderCase> {};

// Changes only size, version and ext_length in a valid pack. Every kind of fault must come out of
// CheckPackHeader as the same error code, while FindPackHeaderFault tells them apart.
TEST_P(PackHeaderCheck, FindsTheFault) {
  DataPack pack = ValidPack();
  pack.size = GetParam().size;
  pack.version = GetParam().version;
  pack.ext_length = GetParam().ext_length;
  EXPECT_EQ(FindPackHeaderFault(pack), GetParam().fault);
  EXPECT_EQ(CheckPackHeader(pack), GetParam().fault == PackHeaderFault::none ? 0 : ERR_INVALID_DATA_BLOCK);
}

// Each failing case breaks a single field, so nothing here fixes which fault wins when several
// apply. Size must be exactly 384, version must be below 1600 with negatives accepted, and
// ext_length runs from 0 to MAX_EXT_LENGTH inclusive.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackHeaderCheck,
    ::testing::Values(
        HeaderCase{"Valid", 384, 1500, 0, PackHeaderFault::none},
        HeaderCase{"HighestAcceptedVersion", 384, 1599, 0, PackHeaderFault::none},
        HeaderCase{"NegativeVersionIsAccepted", 384, -1600, 0, PackHeaderFault::none},
        HeaderCase{"LargestExtLength", 384, 1500, MAX_EXT_LENGTH, PackHeaderFault::none},
        HeaderCase{"SizeOneShort", 383, 1500, 0, PackHeaderFault::size},
        HeaderCase{"SizeOneLong", 385, 1500, 0, PackHeaderFault::size},
        HeaderCase{"SizeZero", 0, 1500, 0, PackHeaderFault::size},
        HeaderCase{"VersionTooNew", 384, 1600, 0, PackHeaderFault::version},
        HeaderCase{"VersionHuge", 384, INT32_MAX, 0, PackHeaderFault::version},
        HeaderCase{"ExtLengthMinusOne", 384, 1500, -1, PackHeaderFault::ext_length_negative},
        HeaderCase{"ExtLengthMinimum", 384, 1500, INT32_MIN, PackHeaderFault::ext_length_negative},
        HeaderCase{"ExtLengthOneTooLarge", 384, 1500, MAX_EXT_LENGTH + 1,
                   PackHeaderFault::ext_length_too_large},
        HeaderCase{"ExtLengthMaximum", 384, 1500, INT32_MAX, PackHeaderFault::ext_length_too_large}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CommandKindName, NamesKnownCodesAndUnknownOnes) {
  EXPECT_STREQ(CommandKindName(sctRemoteCommand), "sctRemoteCommand");
  EXPECT_STREQ(CommandKindName(0x6001), "sctGetConnectionStateReport");
  EXPECT_STREQ(CommandKindName(0x1023), "sctBlockTransferProgressReport");
  EXPECT_STREQ(CommandKindName(0x2000), "sctUnknown");
  EXPECT_STREQ(CommandKindName(0x10000), "sctUnknown");
  EXPECT_STREQ(CommandKindName(0), "sctUnknown");
}

// States outside the known range, negative ones included, share the fallback id 26010. Socket ids
// do not follow the order of the states (1 gives 26106, 3 gives 26101), so they cannot be computed
// by adding the state to a base.
TEST(StateTexts, StringIdsOfEveryState) {
  const std::vector<std::pair<int32_t, int32_t>> socketStates = {
      {0, 26100}, {1, 26106}, {2, 26105}, {3, 26101}, {4, 26102},  {5, 26104},
      {6, 26107}, {7, 26103}, {8, 26108}, {9, 26010}, {42, 26010}, {-1, 26010}};
  for (const auto& [state, id] : socketStates)
    EXPECT_EQ(SocketStateTextId(state), id) << "socket state " << state;
  const std::vector<std::pair<int32_t, int32_t>> serverStates = {
      {0, 26220}, {1, 26221}, {2, 26222}, {3, 26223}, {4, 26224}, {5, 26010}, {-1, 26010}};
  for (const auto& [state, id] : serverStates)
    EXPECT_EQ(ServerStateTextId(state), id) << "server state " << state;
}

// A pack whose name field holds text, the rest of the field and the argument block marked.
DataPack PackNamed(std::string_view text) {
  DataPack pack{};
  std::memset(pack.name, 0, PACK_NAME_SIZE);
  // The copy is capped at the field size, so a 32-character text fills the field and leaves no
  // terminating NUL.
  std::memcpy(pack.name, text.data(), std::min(text.size(), PACK_NAME_SIZE));
  std::memset(pack.params, 'i', PACK_PARAMS_SIZE);
  return pack;
}

TEST(PackNames, ReadWithinTheField) {
  const std::string name31(31, 'n');
  const std::string name32(32, 'n');
  // The temporary pack lives until the end of the whole expression, so the comparison is valid
  // even if the result refers into the pack.
  EXPECT_EQ(PackName(PackNamed("AS?_")), "AS?_");
  EXPECT_EQ(PackName(PackNamed(name31)), name31);
  EXPECT_EQ(PackName(PackNamed(name32)), name32);  // no NUL: the field, and not a byte more
  EXPECT_EQ(PackName(PackNamed("")), "");
}

TEST(PackNames, SetRefusesNamesThatDoNotFit) {
  // Starts with a name longer than the new one, so leftovers would be visible.
  DataPack pack = PackNamed("old name with a long tail");
  ASSERT_EQ(SetPackName(pack, "k3vKeepAlive"), 0);
  EXPECT_EQ(PackName(pack), "k3vKeepAlive");
  // The new name has 12 characters; everything after it must be cleared, not just the next byte.
  EXPECT_TRUE(std::all_of(pack.name + 12, pack.name + PACK_NAME_SIZE, [](char c) { return c == '\0'; }));

  EXPECT_EQ(SetPackName(pack, std::string(31, 'x')), 0);
  // A stored name needs room for its NUL, so 31 characters is the limit although the field has 32
  // bytes. A refused name leaves the previous one in place.
  EXPECT_EQ(SetPackName(pack, std::string(32, 'y')), ERR_INVALID_PARAMETERS);
  EXPECT_EQ(PackName(pack), std::string(31, 'x'));
  EXPECT_EQ(pack.params[0], 'i');
}

// A request of up to 30 characters keeps its whole name. A longer one loses its end to make room:
// 31 or 32 characters become the first 30 plus the underscore, with the NUL in the last byte.
TEST(PackNames, ReplyNameAppendsAnUnderscoreInsideTheField) {
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {"plug2plugAuth", "plug2plugAuth_"},
      {"", "_"},
      {std::string(30, 'a'), std::string(30, 'a') + "_"},
      {std::string(31, 'a'), std::string(30, 'a') + "_"},
      {std::string(32, 'a'), std::string(30, 'a') + "_"},  // no NUL from the wire
  };
  for (const auto& c : cases) {
    DataPack pack = PackNamed(c.request);
    SetReplyName(pack);
    EXPECT_EQ(PackName(pack), c.reply) << "request of " << c.request.size() << " characters";
    EXPECT_EQ(pack.name[PACK_NAME_SIZE - 1], '\0');
    // The argument block must still hold its marker, which shows that the underscore and NUL did
    // not spill into it.
    EXPECT_EQ(pack.params[0], 'i');
  }
}

}  // namespace
