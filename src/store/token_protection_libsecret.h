// The Linux token protection: AES-256-GCM under a random 32-byte key that the Secret
// Service keeps for the user. The protected form is "v1:" + base64(nonce ‖ ciphertext ‖ tag).
#pragma once

#include "store/token_protection.h"

#include <chrono>
#include <memory>

// The Secret Service is asked for the key once, on first need, and waited for at most
// `timeout`: a locked keyring may wait for a prompt, and the first need can come during a
// save under the data lock. A time-out or an error leaves protection unavailable for the
// run. A new key is made only when the service answers that it holds none.
std::unique_ptr<TokenProtection> make_libsecret_protection(std::chrono::milliseconds timeout = std::chrono::seconds(5));
