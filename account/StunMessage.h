// STUN (RFC 3489) Binding Requests and the reading of their answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint32_t STUN_CHANGE_IP = 4;
inline constexpr uint32_t STUN_CHANGE_PORT = 2;
inline constexpr size_t STUN_HEADER_SIZE = 20;
inline constexpr size_t STUN_REQUEST_SIZE = 28;

struct StunAddress {
  uint32_t nAddr = 0;  // host byte order
  uint16_t nPort = 0;
};

struct StunMessage {
  uint16_t nType = 0;
  std::array<uint8_t, 16> transactionId{};
  StunAddress mappedAddress;
  StunAddress responseAddress;
  StunAddress sourceAddress;
  StunAddress changedAddress;
  StunAddress reflectedFrom;
  StunAddress xorMappedAddress;  // as stored, not un-XORed
  StunAddress secondaryAddress;
};

// A Binding Request with a CHANGE-REQUEST attribute; the first byte of the transaction id is
// the test number. The id comes from the C library's generator (seeded by the caller).
std::array<uint8_t, STUN_REQUEST_SIZE> BuildStunRequest(uint8_t nTest, uint32_t nChangeFlags);

// Reads a message of nLength bytes; false when it is not a valid message. The header (when
// there are at least 20 bytes) and the addresses read before an invalid attribute are kept
// either way. Every address read is traced.
bool ParseStunMessage(const uint8_t* pData, size_t nLength, StunMessage& message);

// Dotted form, most significant byte first.
std::string StunAddressText(uint32_t nAddr);

// The C library's generator as the original platform had it: 0 to 32767.
int StunRand15();
// Seeds the generator with the current time, once per process.
void StunSeedRandom();
