/*
 * Builds STUN Binding Requests and parses their answers, with every field in network byte order
 * through Get16/Get32 and Put16/Put32. BuildStunRequest fills a fixed 28-byte request whose
 * transaction id comes from the C library's rand, which StunSeedRandom seeds once.
 * ParseStunMessage walks the attributes of an answer, checks the length of each known one, and
 * copies the address attributes into a StunMessage, tracing each.
 */
#include "account/StunMessage.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "shell/settings/Trace.h"

namespace {

std::atomic<bool> s_bSeeded{false};

// SOFTWARE: fewer than 128 characters of UTF-8, any byte count up to 763
constexpr uint16_t kMaxSoftwareLength = 763;

uint16_t Get16(const uint8_t* p)
{
  // Big-endian: the bytes 0x01 0x02 read as 0x0102.
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Get32(const uint8_t* p)
{
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void Put16(uint8_t* p, uint16_t n)
{
  p[0] = static_cast<uint8_t>(n >> 8);
  p[1] = static_cast<uint8_t>(n);
}

void Put32(uint8_t* p, uint32_t n)
{
  Put16(p, static_cast<uint16_t>(n >> 16));
  Put16(p + 2, static_cast<uint16_t>(n));
}

// An address value: pad, family 0x01, port, address.
bool ReadAddress(const uint8_t* p, uint16_t nLength, const char* pszTraceName, StunAddress& address)
{
  // The value must be exactly 8 bytes with the family byte 0x01; anything else makes the caller
  // reject the whole message.
  if (nLength != 8 || p[1] != 0x01) return false;
  address.nPort = Get16(p + 2);
  address.nAddr = Get32(p + 4);
  DialerTrace("STUN: %s: %s\r\n", pszTraceName, StunAddressText(address.nAddr));
  return true;
}

}  // namespace

int StunRand15()
{
  return std::rand() % 32768;
}

void StunSeedRandom()
{
  // exchange lets only the first call, across all threads, seed the generator; later calls leave
  // the sequence alone.
  if (!s_bSeeded.exchange(true)) std::srand(static_cast<unsigned>(std::time(nullptr)));
}

std::array<uint8_t, STUN_REQUEST_SIZE> BuildStunRequest(uint8_t nTest, uint32_t nChangeFlags)
{
  std::array<uint8_t, STUN_REQUEST_SIZE> request{};
  Put16(&request[0], 0x0001);  // Binding Request
  // A message length of 8 covers only the one attribute, 4 header bytes plus the 4-byte flags
  // value, so the request is 20 + 8 = 28 bytes in all.
  Put16(&request[2], 8);
  for (int i = 0; i < 4; ++i) {
    const uint32_t nRandom = (static_cast<uint32_t>(StunRand15()) << 16) + static_cast<uint32_t>(StunRand15());
    for (int b = 0; b < 4; ++b)  // least significant byte first
      request[4 + 4 * i + b] = static_cast<uint8_t>(nRandom >> (8 * b));
  }
  // The test number overwrites the first random byte, so an answer's transaction id carries the
  // number of its test.
  request[4] = nTest;
  Put16(&request[20], 0x0003);  // CHANGE-REQUEST
  Put16(&request[22], 4);
  Put32(&request[24], nChangeFlags);
  return request;
}

bool ParseStunMessage(const uint8_t* pData, size_t nLength, StunMessage& message)
{
  message = StunMessage{};
  // With fewer than 20 bytes, message stays all zero.
  if (nLength < STUN_HEADER_SIZE) return false;
  message.nType = Get16(pData);
  for (size_t i = 0; i < message.transactionId.size(); ++i) message.transactionId[i] = pData[4 + i];
  // The message ends where its length says, but never past the datagram.
  size_t nEnd = STUN_HEADER_SIZE + Get16(pData + 2);
  if (nEnd > nLength) nEnd = nLength;

  size_t nPos = STUN_HEADER_SIZE;
  while (nPos + 4 <= nEnd) {
    const uint16_t nAttr = Get16(pData + nPos);
    const uint16_t nAttrLength = Get16(pData + nPos + 2);
    const uint8_t* pValue = pData + nPos + 4;
    // Written as a subtraction so that nPos + 4 + length cannot overflow; the loop condition nPos
    // + 4 <= nEnd keeps the subtraction from going below zero.
    if (nAttrLength > nEnd - nPos - 4) return false;  // runs past the end of the message
    bool bValid = true;
    switch (nAttr) {
      case 0x0001:
        bValid = ReadAddress(pValue, nAttrLength, "MAPPED_ADDR", message.mappedAddress);
        break;
      case 0x0002:
        bValid = ReadAddress(pValue, nAttrLength, "RESPONSE_ADDR", message.responseAddress);
        break;
      case 0x0003:
        bValid = nAttrLength == 4;
        break;
      case 0x0004:
        bValid = ReadAddress(pValue, nAttrLength, "SOURCE_ADDR", message.sourceAddress);
        break;
      case 0x0005:
        bValid = ReadAddress(pValue, nAttrLength, "CHANGED_ADDR", message.changedAddress);
        break;
      case 0x0008:
        bValid = nAttrLength == 20;
        break;
      case 0x0009:
        bValid = nAttrLength <= 259;
        break;
      case 0x000A:
        bValid = nAttrLength <= 15 && nAttrLength % 4 == 0;
        break;
      case 0x000B:
        bValid = ReadAddress(pValue, nAttrLength, "REFLECTED_ADDR", message.reflectedFrom);
        break;
      case 0x0020:
        bValid = ReadAddress(pValue, nAttrLength, "XOR_MAPPED_ADDR", message.xorMappedAddress);
        break;
      case 0x0021:
        break;
      case 0x0022:
        bValid = nAttrLength <= kMaxSoftwareLength;
        break;  // SERVER-NAME, now SOFTWARE
      case 0x0050:
        bValid = ReadAddress(pValue, nAttrLength, "SECONDARY_ADDR", message.secondaryAddress);
        break;
      default:
        // Types 0x8000 and above are skipped; an unknown type below that fails the message.
        bValid = nAttr > 0x7FFF;
        break;  // unknown optional attributes are skipped
    }
    if (!bValid) return false;
    // values are padded to a multiple of 4 bytes; padding cut off at the end is not missed
    nPos += 4 + ((static_cast<size_t>(nAttrLength) + 3) & ~size_t{3});
  }
  return true;
}

std::string StunAddressText(uint32_t nAddr)
{
  // Example: 0xC0A80001 gives 192.168.0.1.
  return FormatWin("%d.%d.%d.%d", static_cast<int>((nAddr >> 24) & 0xFF), static_cast<int>((nAddr >> 16) & 0xFF),
                   static_cast<int>((nAddr >> 8) & 0xFF), static_cast<int>(nAddr & 0xFF));
}
