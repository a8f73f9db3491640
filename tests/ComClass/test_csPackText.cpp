/*
 * Checks the texts made for socket states, server states and whole packs, with the message
 * language set before each case because the expected strings depend on it. The pack cases build a
 * header through one helper, fill in what the command needs, and compare the complete log line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ComClass/csPackText.h"
#include "Support/msMessageService.h"

namespace {

class PackTextTest : public ::testing::Test {
 protected:
  void SetUp() override { Messages::SetMessageLanguage(1); }  // English
};

DataPack Pack(int32_t command) {
  DataPack pack{};
  InitPackHeader(pack, -7, command, 1, Platform::TLocalTime{2024, 5, 17, 13, 45, 30, 250});
  return pack;
}

TEST_F(PackTextTest, StateTexts) {
  EXPECT_EQ(SocketStatusText(SS_CONNECTED), "connected");
  EXPECT_EQ(SocketStatusText(42), "Not identified");
  EXPECT_EQ(SocketStatusText(SS_SUSPENDED), Messages::GetMessageText(26108));  // no entry of its own
  EXPECT_EQ(ServerStateText(SRV_READY), "Server ready");
  // The escape ends before the "o", which is no hex digit, so the text holds the single byte 0xE3.
  EXPECT_EQ(ServerStateText(SRV_NOT_DEFINED), "Server state n\xe3o defined");
  EXPECT_EQ(ServerStateText(5), "Not identified");
}

TEST_F(PackTextTest, LogLineOfEachForm) {
  DataPack remote = Pack(sctRemoteCommand);
  ASSERT_EQ(SetPackName(remote, "signalServerReady_"), 0);
  EXPECT_EQ(PackToText(remote),
            "signalServerReady_, ret: 0, driver: 0, priority: 1, transaction_tag: 0 transaction_id -7");

  DataPack report = Pack(sctServerStateReport);
  SetServerState(report, SRV_READY);
  EXPECT_EQ(PackToText(report), "Cmd: sctServerStateReport -> Server ready");

  DataPack other = Pack(0x2000);
  other.ret = 20004;
  other.driver = 3;
  EXPECT_EQ(PackToText(other),
            "Cmd: sctUnknown, ret: 20004, driver: 3, priority: 1, transaction_tag: 0 transaction_id -7");
}

TEST_F(PackTextTest, ANameWithoutNulIsLoggedWithinItsField) {
  DataPack remote = Pack(sctRemoteCommand);
  std::memset(remote.name, 'n', PACK_NAME_SIZE);
  std::memset(remote.params, 'p', PACK_PARAMS_SIZE);
  // The 32 name bytes plus ", " make 34 characters; reading past the field would put a "p" at
  // position 32.
  EXPECT_EQ(PackToText(remote).substr(0, 34), std::string(32, 'n') + ", ");
}

}  // namespace
