// The stand-in local client: every answer right against the real target, each kind of fault in the
// answers told by its exit code and summary (against a peer played by the test), and reading that
// stops on cue and loses nothing when it goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "support_toolPeers.h"

namespace {

using ToolTests::ExpectedEcho;
using ToolTests::TPlainPack;
using ToolTests::TToolProgram;

// Reads a pack's echo from what the client sent: its bytes as the target would send them back.
struct TEcho {
  DataPack header;
  std::vector<uint8_t> ext;
};
// ExpectedEcho returns one flat run of bytes, so the first PACK_SIZE bytes go back into a header
// and the rest become the extended data. A request without extended data gives an empty ext.
TEcho EchoOf(const TPlainPack& request) {
  const std::vector<uint8_t> bytes = ExpectedEcho(request.header, request.ext);
  TEcho echo{};
  std::memcpy(&echo.header, bytes.data(), PACK_SIZE);
  echo.ext.assign(bytes.begin() + PACK_SIZE, bytes.end());
  return echo;
}

// The greeting of a family server: its state report, then "signalServerReady_" (10, 1203, 1).
void Greet(Platform::SOCKET s, int32_t state, bool ready) {
  DataPack report{};
  InitPackHeader(report, 1, sctServerStateReport, 0);
  SetServerState(report, state);
  ASSERT_TRUE(ToolTests::SendPlain(s, report));
  // Without the ready call the client has only the state report to go by, which is what the
  // NoReady and Busy cases need.
  if (!ready) return;
  DataPack call = ToolTests::Call("signalServerReady_", 2);
  Marshall m(call.params, PACK_PARAMS_SIZE);
  m.PutInt(10);
  m.PutInt(1203);
  m.PutInt(1);
  ASSERT_TRUE(ToolTests::SendPlain(s, call));
}

// EXPECT is used because ASSERT cannot leave a function that returns a value. After a failed read
// the vector still has count entries, some of them zeroed, so callers check HasFailure before they
// use it.
std::vector<TPlainPack> ReadRequests(Platform::SOCKET s, size_t count) {
  std::vector<TPlainPack> requests(count);
  for (size_t i = 0; i < count; ++i) EXPECT_TRUE(ToolTests::ReadPlain(s, requests[i])) << "request " << i;
  return requests;
}

TEST(StandInClient, EveryAnswerFromTheTargetIsRight) {
  TToolProgram target("k3vStandInTarget", {});
  TestSupport::TTempFolder folder;
  // The port goes into a file of the test's own, so the client's --port-file option is exercised
  // as well.
  TestSupport::WriteFile(folder / "target.port", std::to_string(target.Port()) + "\n");
  TToolProgram client("k3vStandInClient",
                      {"--port-file", folder / "target.port", "--count", "8", "--in-flight", "3"}, false);
  EXPECT_EQ(client.WaitExit(), 0) << client.Log();
  const std::string log = client.Log();
  EXPECT_NE(log.find("signalServerReady_(10, 1203, 0)"), std::string::npos) << log;
  // The total equals 8 headers of 384 bytes (3072) plus 2228234 extended bytes, which is twice 5 +
  // 65536 + 1048576. An echo keeps its request's length, so both byte counts must agree.
  EXPECT_NE(log.find("summary: sent=8 answered=8 correct=8 wrong=0 other=0 missing=0 bytes_sent=2231306 "
                     "bytes_answered=2231306"),
            std::string::npos)
      << log;
  EXPECT_EQ(target.Stop(), 0);
}

enum class TFault {
  None,
  ChangedExt,
  ChangedHeader,
  Swapped,
  ClosedEarly,
  OtherPack,
  NoReady,
  Busy,
  NoListener
};

// One row of the table: the spoiling to apply, the exit status the client must end with, and a
// piece of text its log must hold.
struct FaultCase {
  const char* what;
  TFault fault;
  int exitCode;
  const char* inLog;
};

class StandInClientFaults : public testing::TestWithParam<FaultCase> {};

// Plays the peer for the client: greets, reads the four calls the client sends at once, and
// answers them with their echoes, spoiled as the fault says.
void AnswerAsThePeer(ToolTests::TPlainSocket& s, TFault fault) {
  // NoReady still reports SRV_READY and leaves out only the call, while Busy reports SRV_BUSY.
  // Neither reads requests, since the client is not expected to send any.
  const bool ready = fault != TFault::NoReady && fault != TFault::Busy;
  Greet(s, fault == TFault::Busy ? SRV_BUSY : SRV_READY, ready);
  if (!ready) return;
  const std::vector<TPlainPack> requests = ReadRequests(s, 4);
  // A failed read in ReadRequests does not stop this function by itself. Stopping here keeps the
  // fixed indexes below from working on packs that never came.
  ASSERT_FALSE(testing::Test::HasFailure()) << "the client's calls did not come";
  std::vector<TEcho> echoes;
  for (const TPlainPack& r : requests) echoes.push_back(EchoOf(r));
  // Index 1 is the client's answer #2, whose call carries 5 extended bytes, so ext[4] is the last
  // of them. Flipping one bit changes the byte whatever its value, and the header stays right.
  if (fault == TFault::ChangedExt) echoes[1].ext[4] ^= 0x01;
  if (fault == TFault::ChangedHeader) echoes[2].header.params[0] ^= 0x01;
  // Both packs stay correct in themselves, so only their order can give the fault away.
  if (fault == TFault::Swapped) std::swap(echoes[1], echoes[2]);
  if (fault == TFault::ClosedEarly) echoes.resize(2);
  // The extra pack goes in after the first echo and pushes the other three back, so the client
  // meets it while it still waits for answers. It must be counted as other and must not make the
  // run fail.
  if (fault == TFault::OtherPack) echoes.insert(echoes.begin() + 1, TEcho{ToolTests::Call("news", 3), {}});
  for (const TEcho& e : echoes) ASSERT_TRUE(ToolTests::SendPlain(s, e.header, e.ext));
  // Closed only after both remaining echoes are written, so the client can count answered=2 and
  // missing=2. In the other cases the socket stays open until the client has ended.
  if (fault == TFault::ClosedEarly) s.Close();
}

TEST_P(StandInClientFaults, AreToldByTheExitCodeAndTheLog) {
  const FaultCase& c = GetParam();
  uint16_t port = 0;
  ToolTests::TPlainSocket listener(ToolTests::ListenPlain(&port));
  ASSERT_NE(listener, Platform::INVALID_SOCKET);
  // The listener was opened just to learn a port number. Closing it before the client starts
  // leaves nothing to connect to there.
  if (c.fault == TFault::NoListener) listener.Close();
  // With --in-flight equal to --count the client sends its four calls without waiting for an
  // answer. The peer reads all four before it answers the first, so a smaller window would leave
  // both sides waiting. The short time-outs let the NoReady and NoListener cases end soon.
  TToolProgram client("k3vStandInClient",
                      {"--port", std::to_string(port), "--count", "4", "--in-flight", "4",
                       "--ready-timeout-ms", "500", "--connect-timeout-ms", "300"},
                      false);
  ToolTests::TPlainSocket s(c.fault == TFault::NoListener ? Platform::INVALID_SOCKET
                                                          : ToolTests::AcceptPlain(listener));
  if (c.fault != TFault::NoListener) {
    ASSERT_NE(s, Platform::INVALID_SOCKET);
    AnswerAsThePeer(s, c.fault);
  }
  EXPECT_EQ(client.WaitExit(), c.exitCode) << c.what << "\n" << client.Log();
  EXPECT_NE(client.Log().find(c.inLog), std::string::npos) << c.what << "\n" << client.Log();
}

// The exit codes expected here: 0 when every answer is right, 1 for a changed or misplaced answer,
// 2 when the stream ends early, 3 when the greeting does not make the server ready, 4 when no
// connection is made. The text in what also becomes the test's name, so it must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, StandInClientFaults,
    testing::Values(FaultCase{"all_right", TFault::None, 0, "correct=4 wrong=0 other=0 missing=0"},
                    FaultCase{"changed_extended_data", TFault::ChangedExt, 1,
                              "answer #2: remote call \"standInEcho_\" (transaction -3, 5 extended bytes): "
                              "extended data changed"},
                    FaultCase{"changed_header", TFault::ChangedHeader, 1, "header changed"},
                    FaultCase{"swapped_answers", TFault::Swapped, 1, "out of order"},
                    FaultCase{"closed_early", TFault::ClosedEarly, 2,
                              "answered=2 correct=2 wrong=0 other=0 missing=2"},
                    FaultCase{"other_pack_between", TFault::OtherPack, 0, "correct=4 wrong=0 other=1"},
                    FaultCase{"no_ready_call", TFault::NoReady, 3, "no signalServerReady_ in time"},
                    FaultCase{"busy_server", TFault::Busy, 3, "server state 2"},
                    FaultCase{"no_listener", TFault::NoListener, 4, "no connection"}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.what); });

TEST(StandInClient, StopsReadingOnCueAndLosesNothingWhenItGoesOn) {
  uint16_t port = 0;
  const ToolTests::TPlainSocket listener(ToolTests::ListenPlain(&port));
  TToolProgram client(
      "k3vStandInClient",
      {"--port", std::to_string(port), "--count", "3", "--in-flight", "3", "--pause-after", "1"}, false);
  const ToolTests::TPlainSocket s(ToolTests::AcceptPlain(listener));
  ASSERT_NE(s, Platform::INVALID_SOCKET);
  Greet(s, SRV_READY, true);
  const std::vector<TPlainPack> requests = ReadRequests(s, 3);
  ASSERT_FALSE(testing::Test::HasFailure()) << "the client's calls did not come";
  TEcho first = EchoOf(requests[0]);
  ASSERT_TRUE(ToolTests::SendPlain(s, first.header, first.ext));
  // Filling may start only after the client has stopped. Before that it could still take fillers,
  // and the socket would not back up for the reason under test.
  ASSERT_TRUE(client.WaitForLog("paused reading after 1 answers"));
  // Packs the client is not waiting for back up in the connection while it does not read.
  const DataPack filler = ToolTests::Call("filler", 5, 65536);
  const std::vector<uint8_t> fillerBytes = ToolTests::WireBytes(filler, ToolTests::Pattern(5, 65536));
  constexpr size_t kLimit = size_t{1} << 30;
  const size_t written = ToolTests::FillUntilBlocked(s, fillerBytes, kLimit);
  // Reaching the limit of 1 GiB would mean that somebody kept draining the connection. Stopping
  // short of it shows that the unread bytes filled the buffers.
  ASSERT_LT(written, kLimit) << "the client went on reading";
  // The signal has to come before FinishPlain: that write blocks, and would stay blocked while the
  // client does not read.
  client.Signal(SIGUSR1);
  // The last filler may have been cut anywhere. Its remaining bytes must go out first, or the next
  // echo would be read as part of it.
  ASSERT_TRUE(ToolTests::FinishPlain(s, fillerBytes, written));
  for (size_t i = 1; i < requests.size(); ++i) {
    const TEcho echo = EchoOf(requests[i]);
    ASSERT_TRUE(ToolTests::SendPlain(s, echo.header, echo.ext));
  }
  EXPECT_EQ(client.WaitExit(), 0) << client.Log();
  // Rounded up, because a filler that was cut short is completed and counts as one pack. With
  // 65920 bytes a filler, 200000 bytes written make 4 fillers.
  const size_t fillers = (written + fillerBytes.size() - 1) / fillerBytes.size();
  EXPECT_NE(client.Log().find("answered=3 correct=3 wrong=0 other=" + std::to_string(fillers) + " missing=0"),
            std::string::npos)
      << client.Log();
}

}  // namespace
