/*
 * Makes and checks Argon2id password hashes through libsodium, which both paths initialise on
 * first use through SodiumReady.
 */
#include "Platform/pfPasswordHash.h"

#include <sodium.h>

#include <cstring>

namespace Platform {

namespace {

// About 10-30 ms per check on an ordinary machine.
constexpr unsigned long long kOpsLimit = 2;
// 16777216 bytes of work memory. The limits are stored in the hash text and a check uses those, so
// a change here affects new hashes only.
constexpr size_t kMemLimit = 16u * 1024u * 1024u;

constexpr char kPrefix[] = "$argon2id$";

bool SodiumReady() noexcept {
  // Runs once even with several threads; a failure is kept for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool IsPasswordHash(const std::string& text) noexcept {
  // sizeof counts the final NUL, so 10 characters are compared; the bare prefix is no hash.
  return text.size() > sizeof(kPrefix) - 1 && text.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0;
}

int HashPassword(const std::string& password, std::string& hash) {
  hash.clear();
  if (!SodiumReady()) return -1;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0) return -1;
  hash.assign(out, strnlen(out, sizeof(out)));
  sodium_memzero(out, sizeof(out));
  return 0;
}

bool PasswordHashMatches(const std::string& hash, const std::string& password) noexcept {
  if (!IsPasswordHash(hash) || hash.size() >= crypto_pwhash_STRBYTES || !SodiumReady()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void SecureZero(void* data, size_t size) noexcept {
  sodium_memzero(data, size);
}

}  // namespace Platform
