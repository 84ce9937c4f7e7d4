// RC4 stream cipher. Encryption and decryption are the same operation.
#pragma once

#include <cstdint>
#include <span>

namespace platform::crypto {

inline constexpr std::size_t kRc4MinKeyBytes = 1;
inline constexpr std::size_t kRc4MaxKeyBytes = 256;

// XORs the buffer in place with the key stream of a fresh RC4 state keyed with `key`.
// Returns false (buffer untouched) when the key length is outside 1..256 bytes.
bool Rc4Crypt(std::span<const uint8_t> key, std::span<uint8_t> buffer);

}  // namespace platform::crypto
