// MD5 digest (the hash the stored-password key is derived from).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::crypto {

inline constexpr std::size_t kMd5DigestBytes = 16;
using Md5Digest = std::array<uint8_t, kMd5DigestBytes>;

Md5Digest Md5(std::span<const uint8_t> data);

}  // namespace platform::crypto
