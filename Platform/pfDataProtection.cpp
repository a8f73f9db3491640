/*
 * Seals byte strings into prefixed Base64 text with libsodium's secretbox under a key file of the
 * user, and opens them again. ProtectData loads the key and tries to create it when loading fails;
 * UnprotectData only loads it, since a new key could not open an existing text. No lock is held:
 * each creator writes a temporary file of its own, and link() lets one of them win while the
 * others load the winner's key.
 */
#include "Platform/pfDataProtection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Platform {
namespace {

constexpr size_t KEY_BYTES = crypto_secretbox_KEYBYTES;
// The key file's length is a stored format, so a library with another key size must stop the
// build.
static_assert(KEY_BYTES == 32);
constexpr size_t PREFIX_LENGTH = sizeof(DATA_PROTECTION_PREFIX) - 1;
constexpr const char* KEY_FOLDER = "K3VPlug";
constexpr const char* KEY_FILE = "data-protection.key";

using TKey = std::array<unsigned char, KEY_BYTES>;

bool SodiumReady() noexcept {
  // A function-local static is initialized once even when several threads arrive together; later
  // calls reuse the result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string ConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::string(home) + "/.config";
  return {};
}

// Reads exactly KEY_BYTES from an open file; false on a short or long file.
bool ReadKey(int fd, TKey& key) {
  size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  unsigned char extra = 0;
  ssize_t n;
  // One more read tells an exact file from a longer one: with 33 bytes it returns 1 and the key is
  // refused.
  do n = ::read(fd, &extra, 1);
  while (n < 0 && errno == EINTR);
  return n == 0;
}

bool LoadKey(const std::string& path, TKey& key) {
  // O_NOFOLLOW makes the open fail when the key file's name is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = ReadKey(fd, key);
  ::close(fd);
  // A short or overlong file has already put bytes into key, so they are wiped.
  if (!ok) sodium_memzero(key.data(), key.size());
  return ok;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Makes the key file with a new key; a key file that another process made meanwhile wins.
bool CreateKey(const std::string& path, TKey& key) {
  const std::string home = ConfigHome();
  if (home.empty()) return false;
  ::mkdir(home.c_str(), 0700);
  const std::string folder = home + "/" + KEY_FOLDER;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  std::string temp = folder + "/.key-XXXXXX";
  // mkostemp fills in the X characters in place, so creators running at once get different names.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  randombytes_buf(key.data(), key.size());
  // Mode, contents and sync are all settled before link() gives the file its real name.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
  // The descriptor is closed whatever happened before, and a failing close also counts as a failed
  // write.
  ok = (::close(fd) == 0) && ok;
  // link() never replaces an existing file, so a key that is in use is never lost.
  const bool linked = ok && ::link(temp.c_str(), path.c_str()) == 0;
  // Saved here because unlink() may overwrite errno.
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (linked) return true;
  sodium_memzero(key.data(), key.size());
  // EEXIST means that a key file is already there, so its key replaces the one made here.
  return ok && linkError == EEXIST && LoadKey(path, key);
}

}  // namespace

bool IsProtectedText(std::string_view text) noexcept {
  return text.size() >= PREFIX_LENGTH && text.substr(0, PREFIX_LENGTH) == DATA_PROTECTION_PREFIX;
}

std::string DataProtectionKeyPath() {
  const std::string home = ConfigHome();
  if (home.empty()) return {};
  return home + "/" + KEY_FOLDER + "/" + KEY_FILE;
}

int32_t ProtectData(std::string_view value, std::string& protectedText) {
  protectedText.clear();
  const std::string path = DataProtectionKeyPath();
  if (!SodiumReady() || path.empty()) return -1;
  TKey key;
  // A key file of the wrong size is not replaced: loading fails, link() reports EEXIST, loading
  // fails again, and the result is -1.
  if (!LoadKey(path, key) && !CreateKey(path, key)) return -1;
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + value.size());
  unsigned char* nonce = sealed.data();
  // With a fresh nonce each time, protecting the same value twice gives different texts.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  const int rc = crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                                       reinterpret_cast<const unsigned char*>(value.data()), value.size(),
                                       nonce, key.data());
  sodium_memzero(key.data(), key.size());
  if (rc != 0) return -1;
  // The length macro counts the terminating NUL, which the resize below cuts off. A 10-byte value
  // is sealed in 50 bytes and encoded in 68 characters.
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  protectedText = DATA_PROTECTION_PREFIX + text;
  return 0;
}

int32_t UnprotectData(std::string_view protectedText, std::string& value) {
  value.clear();
  if (!SodiumReady() || !IsProtectedText(protectedText)) return -1;
  const std::string_view text = protectedText.substr(PREFIX_LENGTH);
  // An upper bound for the decoded size: 68 characters give room for 54 bytes, of which 50 are
  // used.
  std::vector<unsigned char> sealed(text.size() / 4 * 3 + 3);
  size_t sealedLength = 0;
  // With no end pointer passed, characters left over after the Base64 make the decoding fail
  // instead of being ignored.
  if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &sealedLength,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      sealedLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return -1;
  const std::string path = DataProtectionKeyPath();
  TKey key;
  if (path.empty() || !LoadKey(path, key)) return -1;
  const size_t cipherLength = sealedLength - crypto_secretbox_NONCEBYTES;
  std::string plain(cipherLength - crypto_secretbox_MACBYTES, '\0');
  const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                            sealed.data() + crypto_secretbox_NONCEBYTES, cipherLength,
                                            sealed.data(), key.data());
  sodium_memzero(key.data(), key.size());
  // Authentication failed, so plain is dropped and value stays empty.
  if (rc != 0) return -1;
  value = std::move(plain);
  return 0;
}

}  // namespace Platform
