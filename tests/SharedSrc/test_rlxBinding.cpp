// Binding the transport library as the plug does: the load errors, the version check of
// CreateInterface, the manager's base interface, and the slot order of both interfaces called
// through plain C tables read from the objects' first word.
#include <gtest/gtest.h>

#include <cstring>

#include "SharedSrc/rlxTestHost.h"
#include "tests/tempFolder.h"

namespace {

using TestSupport::BindLibrary;
using TestSupport::Slot;
using TestSupport::TLoadedLibrary;

TEST(RlxBinding, LoadErrorsNameWhatIsWrongWithTheLibrary) {
  // The missing and the text library differ only in whether the file exists: libMissing.so is
  // never written and must give 20150, while libText.so is there but cannot be loaded and must
  // give 20151.
  TestSupport::TTempFolder temp;
  TestSupport::WriteFile(temp / "libText.so", "this is no shared library\n");
  struct Case {
    std::string path;
    int32_t expected;
  } cases[] = {
      {temp / "libMissing.so", 20150},
      {temp / "libText.so", 20151},
      {TestSupport::TestLibraryPath("rlxUnresolved"), 20151},
      {TestSupport::TestLibraryPath("rlxNoExport"), 20152},
      {TestSupport::TransportLibraryPath(), 0},
  };
  for (const Case& c : cases) {
    void* handle = nullptr;
    // Both outputs start as null for each case, so a create function left over from an earlier
    // library cannot hide a bind that failed to set it.
    TCreateInterfaceFunc create = nullptr;
    EXPECT_EQ(BindLibrary(c.path, handle, create), c.expected) << c.path;
    EXPECT_EQ(create != nullptr, c.expected == 0) << c.path;
  }
}

TEST(RlxBinding, CreateInterfaceChecksNameAndMajorVersion) {
  TCreateInterfaceFunc create = TLoadedLibrary::Get().Create();
  ASSERT_NE(create, nullptr);
  // The thousands of the version are the major number. 1000 and 1999 are both major 1 and get the
  // object, 2000 is too new (20160), and 999 is too old (20161). The name is judged before the
  // version: "Other" with 7 gives 20162, not 20161. The version is overwritten with 1002 when the
  // name matches, even on a refusal, but stays as passed for a wrong name, as 1500 shows.
  struct Case {
    const char* name;
    int32_t version;
    bool object;
    int32_t error;
    int32_t versionAfter;
  } cases[] = {
      {"IRlxTransportManager", 1002, true, 0, 1002},       {"IRlxTransportManager", 1999, true, 0, 1002},
      {"IRlxTransportManager", 1000, true, 0, 1002},       {"IRlxTransportManager", 2000, false, 20160, 1002},
      {"IRlxTransportManager", 999, false, 20161, 1002},   {"IRlxTransportManager", 0, false, 20161, 1002},
      {"IRlxTransportManager", -1000, false, 20161, 1002}, {"IRlxTransport", 1002, false, 20162, 1002},
      {"irlxtransportmanager", 1500, false, 20162, 1500},  {"Other", 7, false, 20162, 7},
  };
  IRlxTransportManager* first = nullptr;
  for (const Case& c : cases) {
    int32_t version = c.version;
    // Starting at -1 makes a successful call prove that it writes 0 itself.
    int32_t error = -1;
    IRlxTransportManager* manager = create(c.name, &version, &error);
    EXPECT_EQ(manager != nullptr, c.object) << c.name << " " << c.version;
    EXPECT_EQ(error, c.error) << c.name << " " << c.version;
    EXPECT_EQ(version, c.versionAfter) << c.name << " " << c.version;
    if (manager != nullptr) {
      if (first == nullptr) first = manager;
      EXPECT_EQ(manager, first);  // the one singleton, every time
    }
  }
}

TEST(RlxBinding, TheManagerAnswersToItsOwnAndTheBaseNameOnly) {
  IRlxTransportManager* manager = TLoadedLibrary::Get().Manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetInterface("I_Unknown"), manager);
  EXPECT_EQ(manager->GetInterface("IRlxTransportManager"), manager);
  EXPECT_EQ(manager->GetInterface("IRlxTransport"), nullptr);
  EXPECT_EQ(manager->GetInterface("i_unknown"), nullptr);
  // Only two lookups above succeeded, so three releases are more than they could account for; the
  // lookup that follows must still return the same object.
  manager->Release();
  manager->Release();
  manager->Release();  // the singleton is never deleted by a count
  EXPECT_EQ(manager->GetInterface("I_Unknown"), manager);
  manager->Release();
  EXPECT_EQ(manager->GetLogger(), nullptr);  // no "RlxTransport.log" beside this program
  manager->LogText("nothing happens without a log");
  EXPECT_EQ(manager->ReleasePoolMessage(nullptr), 0);
}

// Slots through a plain table, as the boundary rule says: slot n of the object's first word.
TEST(RlxBinding, SlotsStandInTheDocumentedOrder) {
  // The pool is needed here because AllocMessage, reached through the transport further down, has
  // to deliver a block.
  IRlxTransportManager* manager = TLoadedLibrary::Get().ManagerWithPool();
  ASSERT_NE(manager, nullptr);
  using GetInterfaceFn = void* (*)(void*, const char*);
  using AddRefFn = void* (*)(void*);
  using ReleaseFn = void (*)(void*);
  using CreateTransportFn = void* (*)(void*, TransportCallback, void*, const char*);
  using GetLoggerFn = void* (*)(void*);
  using ReleasePoolMessageFn = int32_t (*)(void*, MessageStruct*);

  // The object is passed twice: once so that its table can be read, and once as the plain first
  // argument that takes the place of the hidden this.
  EXPECT_EQ(Slot<GetInterfaceFn>(manager, 0)(manager, "I_Unknown"), manager);
  EXPECT_EQ(Slot<AddRefFn>(manager, 1)(manager), manager);
  // These two releases pair with the successful GetInterface and the AddRef just above.
  Slot<ReleaseFn>(manager, 2)(manager);
  Slot<ReleaseFn>(manager, 2)(manager);
  EXPECT_EQ(Slot<GetLoggerFn>(manager, 14)(manager), nullptr);
  EXPECT_EQ(Slot<ReleasePoolMessageFn>(manager, 9)(manager, nullptr), 0);

  void* transport = Slot<CreateTransportFn>(manager, 3)(manager, nullptr, nullptr, "SlotTest");
  ASSERT_NE(transport, nullptr);
  using GetStatisticsFn = void (*)(void*, int32_t, int32_t*, int32_t*, int32_t*);
  using ReleaseMessageFn = int32_t (*)(void*, MessageStruct*);
  using AllocMessageFn = MessageStruct* (*)(void*, int32_t, int32_t);
  using GetLinkStateFn = int32_t (*)(void*);
  using SetDefaultTimeoutFn = int32_t (*)(void*, int32_t);
  using RegisterHandlerFn = int32_t (*)(void*, int32_t, TransportCallback, void*);
  using UnregisterHandlerFn = int32_t (*)(void*, int32_t);
  using RegisterReplyPlugFn = int32_t (*)(void*, int32_t*, void*);
  using PostToReplyPlugFn = int32_t (*)(void*, int32_t, MessageStruct*);

  // A successful lookup adds a reference. The count goes from 1 to 2 here, the refused lookup
  // after it adds none, the release brings it back to 1, and the release at the end of the test
  // brings it to 0.
  EXPECT_EQ(Slot<GetInterfaceFn>(transport, 0)(transport, "IRlxTransport"), transport);
  EXPECT_EQ(Slot<GetInterfaceFn>(transport, 0)(transport, "IRlxTransportManager"), nullptr);
  Slot<ReleaseFn>(transport, 2)(transport);
  // The values start at 1 so that the zeros of an idle transport must have been written by the
  // call.
  int32_t a = 1, b = 1, c = 1;
  Slot<GetStatisticsFn>(transport, 3)(transport, 0, &a, &b, &c);
  EXPECT_EQ(a + b + c, 0);
  MessageStruct* message = Slot<AllocMessageFn>(transport, 6)(transport, 0x4000, 2);
  ASSERT_NE(message, nullptr);
  using PlugPostFn = int32_t (*)(void*, MessageStruct*);
  using PlugTakeFn = MessageStruct* (*)(void*);
  // Taking from the still empty plug first gives null, so the block taken after the post can only
  // be the one just posted.
  EXPECT_EQ(Slot<PlugTakeFn>(transport, 8)(transport), nullptr);
  EXPECT_EQ(Slot<PlugPostFn>(transport, 7)(transport, message), 0);  // onto the transport's own plug
  EXPECT_EQ(Slot<PlugTakeFn>(transport, 8)(transport), message);
  EXPECT_EQ(Slot<ReleaseMessageFn>(transport, 5)(transport, message), 0);        // not the connection's: kept
  // This must stay the last use of the block, as the pointer is dead afterwards.
  EXPECT_EQ(Slot<PlugPostFn>(transport, 9)(transport, message), 0);              // PlugRelease frees it
  EXPECT_EQ(Slot<AllocMessageFn>(transport, 6)(transport, 0x4000, 6), nullptr);  // priority not below 6
  // The transport was never connected in this test, so its link state is 0.
  EXPECT_EQ(Slot<GetLinkStateFn>(transport, 13)(transport), 0);
  EXPECT_EQ(Slot<SetDefaultTimeoutFn>(transport, 18)(transport, 1000), 0);
  // Kinds are accepted up to and including 0x10000, even with a null callback, and one above is
  // refused with 20006. Unregister returns the number of entries removed, hence 1.
  EXPECT_EQ(Slot<RegisterHandlerFn>(transport, 19)(transport, 0x10001, nullptr, nullptr), 20006);
  EXPECT_EQ(Slot<RegisterHandlerFn>(transport, 19)(transport, 0x10000, nullptr, nullptr), 0);
  EXPECT_EQ(Slot<UnregisterHandlerFn>(transport, 20)(transport, 0x10000), 1);
  // Without a place to store the new id the call returns -1. Id 77 was never handed out, so
  // posting to it gives 20004.
  EXPECT_EQ(Slot<RegisterReplyPlugFn>(transport, 21)(transport, nullptr, nullptr), -1);
  EXPECT_EQ(Slot<PostToReplyPlugFn>(transport, 23)(transport, 77, nullptr), 20004);
  Slot<ReleaseFn>(transport, 2)(transport);  // the count reaches 0: the transport is deleted
}

}  // namespace
