/*
 * Registers functions in a command table, dispatches packs to them by name and checks what the
 * functions saw and what the pack holds afterwards. Each function gets the context pointer given
 * at registration and reaches the current call through the table: its name, parameters, pack,
 * carrying message and extended data. Dispatch returns the function's own result, or an error when
 * no name matches. It also rewrites the pack's name in capitals, so the cases build a new pack for
 * each spelling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "ComClass/csMarshall.h"
#include "ComClass/csRemoteCommands.h"

namespace {

// What a registered function saw of the calls it served.
struct Served {
  int calls = 0;
  // Handed back by Record as the function's result, so a distinctive value such as 31 shows that
  // dispatch passes it through.
  int32_t result = 0;
  std::string name;
};

int32_t Record(void* context, TCustomRemoteCommand* table) noexcept {
  auto* served = static_cast<Served*>(context);
  ++served->calls;
  served->name = table->CurrentName();
  return served->result;
}

DataPack RemoteCommand(std::string_view name) {
  DataPack pack{};
  InitPackHeader(pack, -9, sctRemoteCommand, 1, Platform::TLocalTime{2024, 1, 2, 3, 4, 5, 6});
  // Copies no terminator: a shorter name ends at the zeros of the value-initialised pack, while
  // one of 32 characters fills the field and has no NUL.
  std::memcpy(pack.name, name.data(), std::min(name.size(), PACK_NAME_SIZE));
  return pack;
}

TEST(RemoteCommandTable, FindsANameWhateverItsCaseAndLeavesItInCapitals) {
  TCustomRemoteCommand table;
  Served served{.result = 31};
  ASSERT_EQ(table.RegisterFunction("plug2plugAuth", Record, &served), 0);
  for (const char* name : {"plug2plugAuth", "PLUG2PLUGAUTH", "Plug2PlugAuth"}) {
    DataPack pack = RemoteCommand(name);
    EXPECT_EQ(table.ExecuteRemoteCommand(pack), 31) << name;
    EXPECT_EQ(PackName(pack), "PLUG2PLUGAUTH");
  }
  EXPECT_EQ(served.calls, 3);
  EXPECT_EQ(served.name, "PLUG2PLUGAUTH");
}

TEST(RemoteCommandTable, ARegistrationInAnotherCaseReplacesTheFirst) {
  TCustomRemoteCommand table;
  Served first, second;
  ASSERT_EQ(table.RegisterFunction("signalServerReady_", Record, &first), 0);
  ASSERT_EQ(table.RegisterFunction("SIGNALSERVERREADY_", Record, &second), 0);
  DataPack pack = RemoteCommand("signalServerReady_");
  EXPECT_EQ(table.ExecuteRemoteCommand(pack), 0);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
}

TEST(RemoteCommandTable, NamesOfThirtyTwoCharactersDoNotRegister) {
  TCustomRemoteCommand table;
  Served served;
  const std::string name31(31, 'f');
  EXPECT_EQ(table.RegisterFunction(name31, Record, &served), 0);
  // 31 characters and a NUL just fill the 32-byte field; one more is refused, and the call below
  // shows that the earlier registration still works.
  EXPECT_EQ(table.RegisterFunction(name31 + "g", Record, &served), ERR_INVALID_PARAMETERS);
  DataPack pack = RemoteCommand(name31);
  EXPECT_EQ(table.ExecuteRemoteCommand(pack), 0);
  EXPECT_EQ(served.calls, 1);
}

TEST(RemoteCommandTable, AnUnknownNameIsNotProcessed) {
  TCustomRemoteCommand table;
  Served served;
  ASSERT_EQ(table.RegisterFunction("AS?_", Record, &served), 0);
  DataPack pack = RemoteCommand("getRemoteItemByPath");
  EXPECT_EQ(table.ExecuteRemoteCommand(pack), ERR_COMMAND_NOT_PROCESSED);
  EXPECT_EQ(served.calls, 0);
}

TEST(RemoteCommandTable, ANameWithoutNulIsReadAndCapitalisedOnlyInsideItsField) {
  TCustomRemoteCommand table;
  Served served;
  const std::string name31(31, 'a');
  ASSERT_EQ(table.RegisterFunction(name31, Record, &served), 0);
  DataPack pack = RemoteCommand(name31 + "a");  // 32 letters, no NUL
  std::memset(pack.params, 'i', PACK_PARAMS_SIZE);
  // The registered name is the first 31 of these 32 letters, so a lookup that cut the name short
  // would wrongly find it.
  EXPECT_EQ(table.ExecuteRemoteCommand(pack), ERR_COMMAND_NOT_PROCESSED);
  EXPECT_EQ(served.calls, 0);
  EXPECT_EQ(std::string(pack.name, PACK_NAME_SIZE), std::string(32, 'A'));
  EXPECT_TRUE(std::all_of(pack.params, pack.params + PACK_PARAMS_SIZE, [](uint8_t b) { return b == 'i'; }));
}

// A function that answers with the pack it serves: the arguments doubled, the reply name, the result.
int32_t Double(void* /*context*/, TCustomRemoteCommand* table) noexcept {
  // The function is noexcept, so an exception leaving it would end the program; marshalling errors
  // become its result instead.
  try {
    Unmarshall arguments(table->CurrentParams(), table->ParamSize());
    int32_t value = 0;
    // Must be read before the results are written, because both use the pack's parameter area.
    arguments.GetInt(value);
    DataPack& pack = *table->CurrentPack();
    SetReplyName(pack);
    pack.ret = 0;
    Marshall results(pack.params, table->ParamSize());
    results.PutInt(value * 2);
    return 0;
  } catch (const MarshallException& e) {
    return e.Code();
  }
}

TEST(RemoteCommandTable, AFunctionAnswersWithTheServedPack) {
  TCustomRemoteCommand table;
  ASSERT_EQ(table.RegisterFunction("double", Double, nullptr), 0);
  DataPack pack = RemoteCommand("Double");
  Marshall(pack.params, static_cast<int32_t>(PACK_PARAMS_SIZE)).PutInt(21);
  ASSERT_EQ(table.ExecuteRemoteCommand(pack), 0);
  // Dispatch put the name in capitals and SetReplyName added the underscore: "Double" becomes
  // "DOUBLE", then "DOUBLE_".
  EXPECT_EQ(PackName(pack), "DOUBLE_");
  EXPECT_EQ(pack.transaction_id, -9);
  int32_t answer = 0;
  Unmarshall(pack.params, static_cast<int32_t>(PACK_PARAMS_SIZE)).GetInt(answer);
  EXPECT_EQ(answer, 42);

  DataPack bad = RemoteCommand("double");
  Marshall(bad.params, static_cast<int32_t>(PACK_PARAMS_SIZE)).PutString("21");
  // GetInt meets a string and throws, so the code comes back through the catch in Double.
  EXPECT_EQ(table.ExecuteRemoteCommand(bad), MARSHALL_ERR_TYPE);
}

// The message that carries a pack, as its owner keeps it.
struct FakeMessage {
  DataPack pack;
  uint8_t* ext_buf = nullptr;
  uint32_t ext_len = 0;
};

struct TakenExtData {
  std::unique_ptr<uint8_t[]> first, second;
  // Starting at -1 makes a length of 0 proof that the call wrote it.
  int32_t firstLength = -1, secondLength = -1;
  void* message = nullptr;
};

int32_t TakeTwice(void* context, TCustomRemoteCommand* table) noexcept {
  auto* taken = static_cast<TakenExtData*>(context);
  taken->message = table->CurrentMessage();
  // The taker owns the returned buffer from here on, and the unique_ptr frees it with delete[].
  taken->first.reset(table->TakeExtData(taken->firstLength));
  taken->second.reset(table->TakeExtData(taken->secondLength));
  return 0;
}

TEST(RemoteCommandTable, ExtendedDataIsTakenOnce) {
  TCustomRemoteCommand table;
  TakenExtData taken;
  ASSERT_EQ(table.RegisterFunction("putFile", TakeTwice, &taken), 0);
  FakeMessage message{RemoteCommand("putFile")};
  // Allocated with new[] to match the delete[] of whoever takes it.
  message.ext_buf = new uint8_t[3]{1, 2, 3};
  message.ext_len = 3;
  // The addresses of the message's fields are passed, not their values, so that taking the data
  // can clear them and leave the message without a pointer to a buffer it no longer owns.
  ASSERT_EQ(table.ExecuteRemoteCommand(message.pack, &message, {&message.ext_buf, &message.ext_len}), 0);
  EXPECT_EQ(taken.message, &message);
  ASSERT_NE(taken.first, nullptr);
  EXPECT_EQ(taken.firstLength, 3);
  EXPECT_EQ(taken.first[2], 3);
  EXPECT_EQ(taken.second, nullptr);
  EXPECT_EQ(taken.secondLength, 0);
  EXPECT_EQ(message.ext_buf, nullptr);
  EXPECT_EQ(message.ext_len, 0u);

  DataPack alone = RemoteCommand("putFile");  // no carrying message
  ASSERT_EQ(table.ExecuteRemoteCommand(alone), 0);
  // The first run left a buffer and length 3 here, so null and 0 come from this call.
  EXPECT_EQ(taken.first, nullptr);
  EXPECT_EQ(taken.firstLength, 0);
}

}  // namespace
