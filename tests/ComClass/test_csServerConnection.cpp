/*
 * Runs the initialiser over a zeroed record and over one filled with a pattern. The first shows
 * the default values and some byte offsets, the second which bytes stay untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ComClass/csServerConnection.h"

namespace {

TEST(ServerConnection, AZeroedRecordGetsExactlyTheDefaults) {
  ServerConnectionStruct record{};
  InitServerConnection(&record);
  EXPECT_EQ(record.enable, 1);
  EXPECT_STREQ(record.host_name, "localhost");
  EXPECT_EQ(record.portNumber, 2500);
  EXPECT_EQ(record.access_timeout, 10000);
  EXPECT_EQ(record.time_to_reopen, 15000);
  EXPECT_EQ(record.save_psw, 1);
  const auto zero = [](char c) { return c == '\0'; };
  // "localhost" has 9 characters, so the check starts at its terminator.
  EXPECT_TRUE(std::all_of(record.host_name + 9, record.host_name + SERVER_HOST_NAME_SIZE, zero));
  EXPECT_TRUE(std::all_of(record.userName, record.userName + SERVER_USER_NAME_SIZE, zero));
  EXPECT_TRUE(std::all_of(record.password, record.password + SERVER_PASSWORD_SIZE, zero));

  unsigned char bytes[sizeof record];
  std::memcpy(bytes, &record, sizeof record);
  // 2500 is 9 * 256 + 196, or 0x09C4, so the low byte 0xC4 comes first.
  EXPECT_EQ(bytes[132], 0xC4);  // 2500, little-endian, at its offset
  EXPECT_EQ(bytes[133], 0x09);
  EXPECT_EQ(bytes[244], 1);
}

TEST(ServerConnection, InitLeavesEveryOtherByte) {
  ServerConnectionStruct record;
  std::memset(&record, 0x5A, sizeof record);
  InitServerConnection(&record);
  // The explicit length 10 brings the terminating NUL into the comparison; the pattern must resume
  // right after it.
  EXPECT_EQ(std::string(record.host_name, 10), std::string("localhost\0", 10));
  EXPECT_EQ(record.host_name[10], 0x5A);
  EXPECT_EQ(record.userName[0], '\0');
  EXPECT_EQ(record.userName[1], 0x5A);
  EXPECT_EQ(record.password[0], '\0');
  EXPECT_EQ(record.password[34], 0x5A);
}

}  // namespace
