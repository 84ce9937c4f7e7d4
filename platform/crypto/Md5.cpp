/*
 * Computes the MD5 digest of a byte span in one pass with nettle and returns the 16 bytes by
 * value.
 */
#include "platform/crypto/Md5.h"

#include <nettle/md5.h>

namespace platform::crypto {

Md5Digest Md5(std::span<const uint8_t> data)
{
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), data.data());
  Md5Digest digest{};
  md5_digest(&ctx, digest.size(), digest.data());
  return digest;
}

}  // namespace platform::crypto
