// The library keeps its own singletons: its messages manager and its transaction-id counter are not
// the host program's, although both modules carry the same code.
#include <gtest/gtest.h>

#include "SharedSrc/rlxPack.h"
#include "SharedSrc/rlxTestHost.h"

namespace {

TEST(RlxSeparateModules, LibraryHasItsOwnMessagesManagerAndTransactionIds) {
  // The host sets its own manager up first, and draws ids of its own.
  TMessagesMan* hostMan = GetMessagesMan();
  hostMan->initPool(4, 50, PACK_SIZE, "HostMan");
  EXPECT_EQ(NextTransactionId(), -2);
  EXPECT_EQ(NextTransactionId(), -3);

  // A shared singleton would make this trip the second-set-up assertion.
  IRlxTransportManager* manager = TestSupport::TLoadedLibrary::Get().ManagerWithPool();
  ASSERT_NE(manager, nullptr);
  IRlxTransport* transport = manager->CreateTransport(nullptr, nullptr, "Separate");
  ASSERT_NE(transport, nullptr);
  MessageStruct* message = transport->AllocMessage(sctRemoteCommand, 0);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(PackOf(message)->transaction_id, -2);  // the library's first id
  EXPECT_EQ(PackOf(message)->ret, 20004);
  EXPECT_EQ(message->state, 1);
  EXPECT_FALSE(hostMan->isPoolMessage(message));
  EXPECT_EQ(hostMan->freeCount(), 50);
  EXPECT_EQ(NextTransactionId(), -4);  // the host's counter went on alone
  EXPECT_EQ(transport->ReleaseMessage(message), 0);
  transport->Release();
  FreeMessagesMan();
}

}  // namespace
