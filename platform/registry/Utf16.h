// UTF-8 <-> UTF-16 conversions (invalid input becomes U+FFFD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

std::u16string Utf8ToUtf16(std::string_view str);
std::string Utf16ToUtf8(std::u16string_view str);
// Little-endian byte forms, as files and the registry hold UTF-16.
std::vector<uint8_t> Utf16ToLeBytes(std::u16string_view str);
std::u16string LeBytesToUtf16(const uint8_t* pData, size_t nBytes);

}  // namespace platform::text
