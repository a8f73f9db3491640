// The stand-in target server: its greeting and echo through the real transport library, the echo's
// bytes against the documented transformation (written here on its own), order, a connection that
// does not read its echoes, and an invalid header.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "support_toolPeers.h"

namespace {

using ToolTests::Call;
using ToolTests::ExpectedEcho;
using ToolTests::kEchoMark;
using ToolTests::Pattern;
using ToolTests::TLibraryLink;
using ToolTests::TPlainPack;
using ToolTests::Values;

using TStrings = std::vector<std::string>;

// Runs the target as a separate program and talks to it over real connections, either through the
// transport library or through plain sockets that see the raw packs. GoogleTest builds a new
// fixture for each test, so each one gets its own target process with its own port, log and
// connection numbers. The tests send packs, compare what comes back with an expectation computed
// on the test side, and TearDown then requires the target to stop with result 0, printing its log
// if it does not.
class StandInTarget : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(target.Stop(), 0) << target.Log(); }
  ToolTests::TToolProgram target{"k3vStandInTarget", {"--type", "21", "--version", "2105"}};
};

TEST_F(StandInTarget, GreetsAndEchoesCallsWithExtendedDataThroughTheLibrary) {
  TLibraryLink link;
  // The first two values are the type and version given on the fixture's command line, so they
  // must change together with it.
  EXPECT_EQ(link.ConnectAndAwaitGreeting(target.Port()), (TStrings{"i:21", "i:2105", "i:0"}));
  // From no extended data at all up to 1 MiB; the size also seeds the pattern, so each round
  // expects different bytes.
  for (const size_t size : {size_t{0}, size_t{5}, size_t{65536}, size_t{1} << 20}) {
    const std::vector<uint8_t> ext = Pattern(static_cast<int32_t>(size), size);
    const TLibraryLink::TAnswer answer = link.Call(
        "readBlock", [&](Marshall& m) { m.PutInt(7); }, 1, ext);
    EXPECT_EQ(answer.result, 0) << size;
    EXPECT_EQ(PackName(answer.header), "readBlock_");
    EXPECT_EQ(answer.header.transaction_tag, kEchoMark);
    EXPECT_EQ(Values(answer.header), TStrings{"i:7"});
    EXPECT_TRUE(answer.ext == ext) << size << " extended bytes changed";
  }
}

TEST_F(StandInTarget, EchoesEveryPackByteForByteAndInOrder) {
  const ToolTests::TPlainSocket s(ToolTests::ConnectPlain(target.Port()));
  ASSERT_NE(s, Platform::INVALID_SOCKET);
  TPlainPack greeting;
  // Two greeting packs precede any echo and have to be read off first, or the echo loop would
  // compare them with the packs sent.
  ASSERT_TRUE(ToolTests::ReadPlain(s, greeting));
  EXPECT_EQ(greeting.header.command, sctServerStateReport);
  EXPECT_EQ(GetServerState(greeting.header), SRV_READY);
  ASSERT_TRUE(ToolTests::ReadPlain(s, greeting));
  EXPECT_EQ(PackName(greeting.header), "signalServerReady_");

  std::vector<std::pair<DataPack, std::vector<uint8_t>>> packs;
  packs.push_back({ToolTests::OddPack("odd", -9, 300, 4), Pattern(1, 300)});
  packs.push_back({Call("nameOfThirtyOneCharactersLongXY", -10), {}});
  DataPack protocol = Call("", -11, 4);
  protocol.command = sctProtocolCommand;
  packs.push_back({protocol, Pattern(2, 4)});
  // A command outside the usual ones, with a large body: it must be echoed like the rest, not
  // refused or skipped.
  DataPack unknown = Call("", -12, 1 << 20);
  unknown.command = 0x2000;
  packs.push_back({unknown, Pattern(3, 1 << 20)});
  // All in one stream, then the echoes read back one by one.
  std::vector<uint8_t> stream;
  for (const auto& [header, ext] : packs) {
    const std::vector<uint8_t> bytes = ToolTests::WireBytes(header, ext);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  // Sends while the loop below reads. With over 1 MiB in the stream, sending everything before
  // reading could leave both sides waiting on full socket buffers.
  ToolTests::TSocketWriter writer(s, [&] {
    EXPECT_EQ(Platform::SendRaw(s, stream.data(), static_cast<int>(stream.size())),
              static_cast<int>(stream.size()));
  });
  for (const auto& [header, ext] : packs) {
    TPlainPack echo;
    ASSERT_TRUE(ToolTests::ReadPlain(s, echo)) << header.transaction_id;
    EXPECT_TRUE(ToolTests::WireBytes(echo.header, echo.ext) == ExpectedEcho(header, ext))
        << "echo of transaction " << header.transaction_id << " differs";
  }
  writer.Join();
}

TEST_F(StandInTarget, AConnectionThatDoesNotReadItsEchoesHoldsUpOnlyItself) {
  TLibraryLink reading;
  (void)reading.ConnectAndAwaitGreeting(target.Port());
  const ToolTests::TPlainSocket stalled(ToolTests::ConnectPlain(target.Port()));
  const DataPack fill = Call("fill", -20, 1 << 20);
  const std::vector<uint8_t> packBytes = ToolTests::WireBytes(fill, Pattern(20, 1 << 20));
  // Reaching 1 GiB would mean that the target never stopped taking data.
  constexpr size_t kLimit = size_t{1} << 30;
  const size_t written = ToolTests::FillUntilBlocked(stalled, packBytes, kLimit);
  ASSERT_LT(written, kLimit) << "the target took everything from a connection that reads none of its echoes";
  // Asked while the other connection is still blocked, so an answer shows that one does not hold
  // up the other.
  const TLibraryLink::TAnswer answer = reading.Call("stillThere", [](Marshall&) {});
  EXPECT_EQ(answer.result, 0);
  EXPECT_EQ(PackName(answer.header), "stillThere_");
  // The blocked write may have ended inside a pack; its remainder can only go out while the echoes
  // are drained below.
  ToolTests::TSocketWriter finish(stalled,
                                  [&] { EXPECT_TRUE(ToolTests::FinishPlain(stalled, packBytes, written)); });
  TPlainPack pack;
  for (int greeting = 0; greeting < 2; ++greeting) ASSERT_TRUE(ToolTests::ReadPlain(stalled, pack));
  // Rounds up, as a started pack is completed: with packs of P bytes, 2P + 1 written gives 3
  // echoes, and exactly 2P gives 2.
  const size_t packs = (written + packBytes.size() - 1) / packBytes.size();
  const std::vector<uint8_t> echo = ExpectedEcho(fill, Pattern(20, 1 << 20));
  for (size_t i = 0; i < packs; ++i) {
    ASSERT_TRUE(ToolTests::ReadPlain(stalled, pack)) << "echo " << i << " of " << packs;
    ASSERT_TRUE(ToolTests::WireBytes(pack.header, pack.ext) == echo) << "echo " << i << " differs";
  }
  finish.Join();
}

TEST_F(StandInTarget, AnInvalidHeaderClosesTheConnection) {
  const ToolTests::TPlainSocket s(ToolTests::ConnectPlain(target.Port()));
  DataPack bad = Call("bad", -5);
  bad.version = 1600;
  ASSERT_TRUE(ToolTests::SendPlain(s, bad));
  EXPECT_TRUE(ToolTests::WaitForEnd(s));
  // Number 1 holds because this is the only connection made to this test's own target.
  EXPECT_TRUE(target.WaitForLog("conn 1: closed: invalid pack header"));
}

}  // namespace
