// Data protection: secrets that the program stores in its files (credentials), encrypted with a key
// that only the current user can read.
//
// The key is 32 random bytes in a key file of the user's configuration folder ($XDG_CONFIG_HOME,
// else ~/.config, then "K3VPlug/data-protection.key"; folder mode 0700, file mode 0600), made on the
// first ProtectData. A protected text is "dp1:" followed by Base64 (standard alphabet, padded) of a
// 24-byte nonce and the libsodium secretbox of the value (value length + 16 bytes), so that it can
// be told apart from a value that was stored in the clear or only scrambled.
//
// Any thread. Results: 0, or -1 on any failure (no key, a key file that is not 32 bytes, a text that
// is not protected, was protected with another key or was changed); outputs are emptied on failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

inline constexpr char DATA_PROTECTION_PREFIX[] = "dp1:";

// Whether text has the form of a protected text (the prefix); says nothing about the key.
[[nodiscard]] bool IsProtectedText(std::string_view text) noexcept;

// Encrypts value (any bytes) with the user's key, making the key file when it is missing.
[[nodiscard]] int32_t ProtectData(std::string_view value, std::string& protectedText);

// Decrypts a text of ProtectData. Never makes a key file.
[[nodiscard]] int32_t UnprotectData(std::string_view protectedText, std::string& value);

// The key file's path for the current environment; empty when no configuration folder is known.
[[nodiscard]] std::string DataProtectionKeyPath();

}  // namespace Platform
