/*
 * Applies RC4 in place through nettle's arcfour after checking the key length bounds. Each call
 * keys a fresh context, so no key stream carries over from one call to the next.
 */
#include "platform/crypto/Rc4.h"

#include <nettle/arcfour.h>

namespace platform::crypto {

bool Rc4Crypt(std::span<const uint8_t> key, std::span<uint8_t> buffer)
{
  if (key.size() < kRc4MinKeyBytes || key.size() > kRc4MaxKeyBytes) {
    return false;
  }
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, key.size(), key.data());
  // An empty span may hold a null data pointer, so nettle is not called for it.
  if (!buffer.empty()) {
    arcfour_crypt(&ctx, buffer.size(), buffer.data(), buffer.data());
  }
  return true;
}

}  // namespace platform::crypto
