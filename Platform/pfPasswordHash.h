// One-way password hashes for the users that a server plug accepts.
//
// A hash text is libsodium's Argon2id string ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"), salted
// at random, so two hashes of one password differ. The limits keep one check well under 100 ms,
// because checks run on the main thread. Any thread; no state of its own (libsodium is initialised
// on first use).
#pragma once

#include <cstddef>
#include <string>

namespace Platform {

// Whether text has the form of a hash that PasswordHashMatches can check (a prefix test; a
// password that a user types is at most 15 characters and never takes this form).
[[nodiscard]] bool IsPasswordHash(const std::string& text) noexcept;

// A new hash of password: 0, or -1 (hash emptied) when libsodium failed or memory ran out.
[[nodiscard]] int HashPassword(const std::string& password, std::string& hash);

// True when hash is a hash of password; false for an empty or malformed hash.
[[nodiscard]] bool PasswordHashMatches(const std::string& hash, const std::string& password) noexcept;

// Overwrites size bytes at data with zeros in a way the compiler keeps (for password buffers).
void SecureZero(void* data, size_t size) noexcept;

}  // namespace Platform
