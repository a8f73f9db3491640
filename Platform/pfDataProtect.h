// Data protection for secrets that the program keeps in its own files (the project's target and
// proxy passwords): the value is encrypted with a key that belongs to the user.
//
// A protected value is the text "dp1:" followed by Base64 (original variant, padded) of a 24-byte
// nonce and the crypto_secretbox ciphertext; the prefix tells it from a legacy clear value. The
// 32-byte key is a file of the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config,
// then "K3VPlug/secret.key", mode 0600 in a 0700 folder), made at random on first use. Any thread;
// the key file is made under a lock.
#pragma once

#include <string>

namespace Platform {

// Whether text has the protected form (the prefix).
[[nodiscard]] bool IsProtectedText(const std::string& text) noexcept;

// 0 and the protected text; -1 (text emptied) when no key could be read or made.
[[nodiscard]] int ProtectText(const std::string& clear, std::string& text);

// 0 and the clear value; -1 (clear emptied) for a text that is not protected, does not decode, or
// was protected with another key.
[[nodiscard]] int UnprotectText(const std::string& text, std::string& clear);

}  // namespace Platform
