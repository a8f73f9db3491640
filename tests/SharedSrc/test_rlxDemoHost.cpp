// The demonstration host against the stand-in server: it goes through its whole exchange, also
// when the server sends a pack of the kind of the library's connection reports before its own state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SharedSrc/rlxStandIn.h"

namespace {

TEST(RlxDemoHost, TakesOnlyTheLibrarysReportsForTheConnectionState) {
  // A relayed "failed" report comes before the server's own state: a host that took it for the
  // library's report would give up on a connection that works.
  TestSupport::TStandInServer server(
      {"--fake-report", "2", "--fake-report-first", "--state-delay", "300", "--push", "10"});
  ASSERT_NE(server.Port(), 0);
  int pid = 0;
  ASSERT_EQ(
      Platform::StartProgram(std::string(K3V_BIN_DIR) + "/rlxDemoHost", {std::to_string(server.Port())}, pid),
      0);
  EXPECT_EQ(TestSupport::WaitForChild(pid, 30000), 0) << "the demonstration went through";
}

}  // namespace
