/*
 * Scrambles bytes in two reversible steps and carries the result as hex text. Scrambling first
 * rotates each byte left by a count taken by position from the rotation table, then swaps byte
 * pairs inside each whole 14-byte block. Unscrambling does the exact reverse: it swaps first, then
 * rotates right. ScrambleToHex keeps only the low byte of each UTF-16 unit before scrambling, and
 * UnscrambleFromHex reads its bytes back as Latin-1 characters, so only texts within
 * U+0000..U+00FF come back unchanged.
 */
#include "account/Scrambler.h"

#include <utility>
#include <vector>

#include "account/ScrambleTables.h"
#include "platform/registry/Utf16.h"

namespace {

constexpr std::size_t kBlock = 14;
constexpr std::size_t kHalf = 7;

uint8_t RotateLeft(uint8_t b, unsigned n)
{
  n %= 8;
  return n == 0 ? b : static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

uint8_t RotateRight(uint8_t b, unsigned n)
{
  n %= 8;
  return n == 0 ? b : static_cast<uint8_t>((b >> n) | (b << (8 - n)));
}

// Each swap pairs a byte of the first half with one of the second, so the swaps undo themselves.
void SwapBlocks(uint8_t* p, std::size_t n)
{
  // Only whole blocks are swapped: of 20 bytes, bytes 0..13 swap and bytes 14..19 keep their
  // places, only rotated.
  for (std::size_t b = 0; b + kBlock <= n; b += kBlock) {
    for (std::size_t l = 0; l < kHalf; ++l) {
      std::swap(p[b + l], p[b + kHalf + kScramblePermutation[l]]);
    }
  }
}

// Each byte is one character U+0000..U+00FF.
std::string Latin1ToUtf8(const std::string& strBytes)
{
  std::u16string str;
  for (char ch : strBytes) {
    str += static_cast<char16_t>(static_cast<uint8_t>(ch));
  }
  return platform::text::Utf16ToUtf8(str);
}

int HexDigit(char ch)
{
  if (ch >= '0' && ch <= '9') {
    return ch - '0';
  }
  if (ch >= 'A' && ch <= 'F') {
    return ch - 'A' + 10;
  }
  if (ch >= 'a' && ch <= 'f') {
    return ch - 'a' + 10;
  }
  return -1;
}

}  // namespace

bool ScrambleBytes(uint8_t* pBuffer, std::size_t nLength)
{
  if (!pBuffer || nLength == 0) {
    return false;
  }
  for (std::size_t j = 0; j < nLength; ++j) {
    pBuffer[j] = RotateLeft(pBuffer[j], kScrambleRotations[j % kScrambleRotations.size()]);
  }
  SwapBlocks(pBuffer, nLength);
  return true;
}

bool UnscrambleBytes(uint8_t* pBuffer, std::size_t nLength)
{
  if (!pBuffer || nLength == 0) {
    return false;
  }
  SwapBlocks(pBuffer, nLength);
  for (std::size_t j = 0; j < nLength; ++j) {
    pBuffer[j] = RotateRight(pBuffer[j], kScrambleRotations[j % kScrambleRotations.size()]);
  }
  return true;
}

bool ScrambleToHex(const std::string& strText, std::string& strHex, const char* /*pszTag*/)
{
  const std::u16string strUnits = platform::text::Utf8ToUtf16(strText);
  std::vector<uint8_t> bytes;
  // One byte per UTF-16 unit and two hex digits per byte, so "abc" appends six digits; a character
  // beyond U+FFFF counts as two units.
  bytes.reserve(strUnits.size());
  for (char16_t unit : strUnits) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
  }
  if (!ScrambleBytes(bytes.data(), bytes.size())) {
    return false;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (uint8_t b : bytes) {
    strHex += kDigits[b >> 4];
    strHex += kDigits[b & 0x0F];
  }
  return true;
}

bool UnscrambleFromHex(const std::string& strHex, std::string& strText)
{
  std::vector<uint8_t> bytes;
  bytes.reserve(strHex.size() / 2 + 1);
  for (std::size_t i = 0; 2 * i < strHex.size(); ++i) {
    // A pair with any character that is not a hex digit reads as 0; an odd last digit alone.
    const int nHigh = HexDigit(strHex[2 * i]);
    int nValue = nHigh;
    if (2 * i + 1 < strHex.size()) {
      const int nLow = HexDigit(strHex[2 * i + 1]);
      nValue = (nHigh < 0 || nLow < 0) ? 0 : nHigh * 16 + nLow;
    }
    // Example: "A1B" gives the byte 0xA1 and then 0x0B from the lone last digit.
    bytes.push_back(static_cast<uint8_t>(nValue < 0 ? 0 : nValue));
  }
  if (!UnscrambleBytes(bytes.data(), bytes.size())) {
    strText.clear();
    return false;
  }
  std::string strBytes;
  for (uint8_t b : bytes) {
    // The text ends at the first zero byte after unscrambling, so zero padding and anything behind
    // it are dropped.
    if (b == 0) {
      break;
    }
    strBytes += static_cast<char>(b);
  }
  strText = Latin1ToUtf8(strBytes);
  return true;
}
