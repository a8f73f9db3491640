/*
 * Turns a secret into prefixed Base64 text and back, with libsodium's authenticated secretbox and
 * a key file of the user. Both directions read the key from disk through LoadKey, which makes the
 * file when it is missing. The random nonce travels in front of the ciphertext, so decrypting
 * needs nothing but the text and the key file. The key's stack copy is wiped once the cipher has
 * run.
 */
#include "Platform/pfDataProtect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace Platform {

namespace {

constexpr char kPrefix[] = "dp1:";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;

std::string KeyFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // Only an absolute path counts; a relative or empty variable falls through to HOME.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = std::string(home) + "/.config";
  }
  return base + "/K3VPlug";
}

bool ReadAll(int fd, unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  unsigned char extra;
  return ::read(fd, &extra, 1) == 0;  // a key file holds exactly the key
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // LoadKey links the file to its final name only after this sync, so that the name does not stand
  // for a key still missing from the disk.
  return ::fsync(fd) == 0;
}

// The user's key, made when there is none yet.
bool LoadKey(unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  static std::mutex lock;
  // Threads of this process take turns, since they would all write the same temporary name.
  const std::lock_guard<std::mutex> guard(lock);
  if (sodium_init() < 0) return false;
  const std::string folder = KeyFolder();
  if (folder.empty()) return false;
  const std::string file = folder + "/secret.key";
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    const bool ok = ReadAll(fd, key, sizeof(key));
    ::close(fd);
    return ok;
  }
  // Only a missing file leads to a new key. Any other failure to open is reported, because a fresh
  // key could not open the texts already stored.
  if (errno != ENOENT) return false;
  // The parent's result is ignored: it often exists already, and if it cannot be made the next
  // mkdir fails as well.
  const std::string parent = folder.substr(0, folder.rfind('/'));
  (void)::mkdir(parent.c_str(), 0700);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  crypto_secretbox_keygen(key);
  const std::string temporary = file + ".tmp";
  fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, key, sizeof(key));
  ::close(fd);
  // link() fails when another process made the key meanwhile; that key then wins.
  const bool linked = written && ::link(temporary.c_str(), file.c_str()) == 0;
  (void)::unlink(temporary.c_str());
  if (linked) return true;
  // A failed write also comes here; the open then succeeds only if someone else's key is in place.
  fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = ReadAll(fd, key, sizeof(key));
  ::close(fd);
  return ok;
}

}  // namespace

bool IsProtectedText(const std::string& text) noexcept {
  // A text shorter than the prefix compares as different, so no length check is needed.
  return text.compare(0, kPrefixLength, kPrefix) == 0;
}

int ProtectText(const std::string& clear, std::string& text) {
  text.clear();
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(key)) return -1;
  // The layout is nonce, then authentication tag, then ciphertext: a 10-byte secret takes 24 + 16
  // + 10 = 50 bytes.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), box.data(), key);
  sodium_memzero(key, sizeof(key));
  std::string encoded(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);  // the terminating NUL
  text = kPrefix + encoded;
  return 0;
}

int UnprotectText(const std::string& text, std::string& clear) {
  clear.clear();
  if (!IsProtectedText(text)) return -1;
  const std::string encoded = text.substr(kPrefixLength);
  if (encoded.empty()) return -1;
  // Base64 decodes to fewer bytes than it has characters, so the encoded size is room enough.
  std::vector<unsigned char> box(encoded.size());
  size_t length = 0;
  if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return -1;
  }
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(key)) return -1;
  // The minimum length tested above keeps this subtraction from wrapping; a box of exactly 40
  // bytes holds an empty secret.
  std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                                box.data() + crypto_secretbox_NONCEBYTES,
                                                length - crypto_secretbox_NONCEBYTES, box.data(), key);
  sodium_memzero(key, sizeof(key));
  // The tag does not match under another key or after a change to the text; clear then stays
  // empty.
  if (opened != 0) return -1;
  clear = std::move(plain);
  return 0;
}

}  // namespace Platform
