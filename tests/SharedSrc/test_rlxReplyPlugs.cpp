// Reply plugs, with a messages manager that the host lends to the library: ids, the route of a
// reply to its plug with the caller value, what ReleaseMessage does with a block that went to a
// plug, and that every block is back in the host's pool at the end.
#include <gtest/gtest.h>

#include "SharedSrc/rlxStandIn.h"

namespace {

using TestSupport::TRecorder;
using TestSupport::TStandInServer;

constexpr int32_t kBlocks = 200;

TEST(RlxReplyPlugs, RepliesReachTheirPlugWithTheCallerValue) {
  TMessagesMan* hostMan = GetMessagesMan();
  hostMan->initPool(6, kBlocks, PACK_SIZE, "HostMan");
  IRlxTransportManager* manager = TestSupport::TLoadedLibrary::Get().Manager();
  ASSERT_NE(manager, nullptr);
  manager->SetMessagesManager(hostMan);

  TMessagesMan otherMan;
  otherMan.initPool(1, 4, PACK_SIZE, "Other");
  TMessagePlug* foreign = otherMan.addPlug(false, "Foreign");
  TMessagePlug* replies = hostMan->addPlug(true, "Replies");

  TStandInServer server({});
  TRecorder recorder;
  IRlxTransport* transport = manager->CreateTransport(TRecorder::Callback, &recorder, "Plugs");
  int32_t first = 0, second = 0;
  ASSERT_EQ(transport->RegisterReplyPlug(&first, replies), 0);
  ASSERT_EQ(transport->RegisterReplyPlug(&second, replies), 0);
  EXPECT_EQ(first, 1);  // a fresh process
  EXPECT_EQ(second, 2);
  EXPECT_EQ(transport->RegisterReplyPlug(nullptr, replies), -1);
  int32_t refused = 0;
  EXPECT_EQ(transport->RegisterReplyPlug(&refused, foreign), -1);  // not the transport's manager
  EXPECT_EQ(transport->UnregisterReplyPlug(second), 0);
  EXPECT_EQ(transport->UnregisterReplyPlug(second), -1);
  EXPECT_EQ(transport->PostToReplyPlug(second, nullptr), 20004);

  const ServerConnectionStruct record = server.Record();
  ASSERT_EQ(transport->Connect(&record), 0);
  ASSERT_TRUE(recorder.WaitForStates(2));

  MessageStruct* request = transport->AllocMessage(sctRemoteCommand, 1);
  ASSERT_EQ(SetPackName(*PackOf(request), "route"), 0);
  request->type = 300;
  ASSERT_EQ(transport->SendWithPlugReply(request, first, 0), 0);
  ASSERT_EQ(replies->semaphore()->WaitFor(10000), Platform::WAIT_OBJECT_0);
  MessageStruct* reply = replies->nextMessage();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->type, 300u);
  EXPECT_EQ(PackName(*PackOf(reply)), "route_");
  EXPECT_EQ(transport->ReleaseMessage(reply), 0);  // it belongs to the plug now: nothing is freed
  EXPECT_EQ(replies->freeMessage(reply), 0);

  // Plug id 0 is a plain send: the reply goes on to the host callback.
  (void)SetPackName(*PackOf(request), "plain");
  ASSERT_EQ(transport->SendWithPlugReply(request, 0, 0), 0);
  EXPECT_TRUE(recorder.WaitForName("plain_"));
  EXPECT_EQ(transport->ReleaseMessage(request), 0);

  (void)transport->Disconnect();
  transport->Release();
  EXPECT_EQ(hostMan->freeCount(), kBlocks) << "a block was not given back";
  MessageStruct* loose = hostMan->takeFromPool();
  EXPECT_EQ(manager->ReleasePoolMessage(loose), 0);
  EXPECT_NE(manager->ReleasePoolMessage(loose), 0);  // refused: it is free already
  hostMan->removePlug(replies);
  otherMan.removePlug(foreign);
}

}  // namespace
