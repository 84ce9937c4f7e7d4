// The STUN request as sent and the reading of answers.
#include <gtest/gtest.h>

#include <vector>

#include "account/StunMessage.h"
#include "tests/net/FakeStunServer.h"
#include "tests/net/NetTestSupport.h"

namespace {

using nettest::StunAttribute;

// Builds an 8-byte address value: a zero byte, the family, the port and then the IPv4 address,
// both most significant byte first; port 40000 gives 0x9C, 0x40.
std::vector<uint8_t> Address(uint8_t nFamily, uint16_t nPort, uint32_t nAddr)
{
  return {0,
          nFamily,
          static_cast<uint8_t>(nPort >> 8),
          static_cast<uint8_t>(nPort),
          static_cast<uint8_t>(nAddr >> 24),
          static_cast<uint8_t>(nAddr >> 16),
          static_cast<uint8_t>(nAddr >> 8),
          static_cast<uint8_t>(nAddr)};
}

// A Binding Response for test 1 with the given attributes; nLengthDelta skews the header length.
std::vector<uint8_t> Message(const std::vector<std::vector<uint8_t>>& attributes, int nLengthDelta = 0)
{
  // Attributes are concatenated as given, so the caller controls every byte, padding included.
  std::vector<uint8_t> body;
  for (const auto& attribute : attributes) body.insert(body.end(), attribute.begin(), attribute.end());
  // nLengthDelta lets the declared length disagree with the real one: negative cuts into the last
  // attribute, positive claims bytes the datagram lacks.
  const int nLength = static_cast<int>(body.size()) + nLengthDelta;
  std::vector<uint8_t> message = {0x01, 0x01, static_cast<uint8_t>(nLength >> 8), static_cast<uint8_t>(nLength)};
  // The 16 bytes after the type and length start with 1 and go on 0xA1 to 0xAF; ReadingAnswers
  // checks the 1 in transactionId[0].
  for (int i = 0; i < 16; ++i) message.push_back(i == 0 ? 1 : static_cast<uint8_t>(0xA0 + i));
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

TEST(StunMessageTest, RequestLayout)
{
  // Each pair is a test number and the flags expected in its one attribute.
  for (const auto& [nTest, nFlags] : {std::pair{1, 0u}, std::pair{2, 4u}, std::pair{3, 2u}}) {
    const auto request = BuildStunRequest(static_cast<uint8_t>(nTest), nFlags);
    const std::vector<uint8_t> header(request.begin(), request.begin() + 4);
    // Type 0x0001 with a body length of 8, the size of the single attribute.
    EXPECT_EQ(header, (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x08}));
    // The request's fifth byte carries the test number.
    EXPECT_EQ(request[4], nTest);
    // Bytes 20 onward hold only the attribute 0x0003 with the flags in its last byte.
    const std::vector<uint8_t> attribute(request.begin() + 20, request.end());
    EXPECT_EQ(attribute, (std::vector<uint8_t>{0x00, 0x03, 0x00, 0x04, 0, 0, 0, static_cast<uint8_t>(nFlags)}));
  }
  // Each 32-bit part of the id is two 15-bit draws: its top bit is always clear, and it is
  // stored least significant byte first, so byte 7, 11 and 15 never exceed 0x7F.
  for (int i = 0; i < 200; ++i) {
    const auto request = BuildStunRequest(1, 0);
    EXPECT_LE(request[7], 0x7F);
    EXPECT_LE(request[11], 0x7F);
    EXPECT_LE(request[15], 0x7F);
    // Byte 19 is the top byte of the last part, bytes 16 to 19.
    EXPECT_LE(request[19], 0x7F);
  }
}

TEST(StunMessageTest, ReadingAnswers)
{
  nettest::PrepareProgramFolder();
  const auto mapped = StunAttribute(0x0001, Address(1, 40000, 0xC0000201));
  const auto changed = StunAttribute(0x0005, Address(1, 3479, 0x7F000002));
  struct Case {
    const char* pszName;
    std::vector<uint8_t> message;
    bool bValid;
    uint32_t nMapped;
    uint32_t nChanged;
  };
  // The expected addresses show what was read before parsing stopped: fields filled before a
  // failure keep their values, and those after it stay 0.
  const Case cases[] = {
      {"mapped and changed", Message({mapped, changed}), true, 0xC0000201, 0x7F000002},
      {"optional unknown skipped", Message({StunAttribute(0x8022, {'a', 'b', 'c', 'd'}), mapped}), true, 0xC0000201, 0},
      {"every known attribute",
       Message({StunAttribute(0x0003, {0, 0, 0, 0}), StunAttribute(0x0008, std::vector<uint8_t>(20)),
                StunAttribute(0x0009, std::vector<uint8_t>(8)), StunAttribute(0x000A, {0, 1, 0, 2}),
                StunAttribute(0x0021, {}), StunAttribute(0x0022, std::vector<uint8_t>(8)), mapped}),
       true, 0xC0000201, 0},
      {"mandatory unknown ends it", Message({mapped, StunAttribute(0x0042, {}), changed}), false, 0xC0000201, 0},
      {"attribute past the end", Message({mapped, changed}, -4), false, 0xC0000201, 0},
      {"length beyond the datagram", Message({mapped}, 100), true, 0xC0000201, 0},
      {"IPv6 family", Message({StunAttribute(0x0001, Address(2, 1, 1)), changed}), false, 0, 0},
      {"address of 12 bytes", Message({StunAttribute(0x0001, std::vector<uint8_t>(12))}), false, 0, 0},
      {"CHANGE-REQUEST of 8 bytes", Message({StunAttribute(0x0003, std::vector<uint8_t>(8)), mapped}), false, 0, 0},
      {"UNKNOWN-ATTRIBUTES of 16 bytes", Message({StunAttribute(0x000A, std::vector<uint8_t>(16))}), false, 0, 0},
      // values are padded to 4 bytes, as current servers send them
      {"SOFTWARE of 6 bytes", Message({StunAttribute(0x0022, {'c', 'o', 't', 'u', 'r', 'n'}), mapped, changed}), true,
       0xC0000201, 0x7F000002},
      {"SOFTWARE of 23 bytes", Message({StunAttribute(0x0022, std::vector<uint8_t>(23, 'x')), mapped}), true,
       0xC0000201, 0},
      {"SOFTWARE of 763 bytes", Message({StunAttribute(0x0022, std::vector<uint8_t>(763, 'x')), mapped}), true,
       0xC0000201, 0},
      {"SOFTWARE of 764 bytes", Message({StunAttribute(0x0022, std::vector<uint8_t>(764, 'x')), mapped}), false, 0, 0},
      {"ERROR-CODE with an odd reason", Message({StunAttribute(0x0009, {0, 0, 4, 20, 'B', 'a', 'd'}), mapped}), true,
       0xC0000201, 0},
      {"optional unknown of 1 byte", Message({StunAttribute(0x8028, {1}), changed, mapped}), true, 0xC0000201,
       0x7F000002},
      {"padding cut off at the end", Message({mapped, StunAttribute(0x0022, {'a'})}, -3), true, 0xC0000201, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    StunMessage message;
    // The datagram size bounds the parse, so a declared length past it is not an error while a cut
    // attribute is; a SOFTWARE value is accepted up to 763 bytes and refused at 764.
    EXPECT_EQ(ParseStunMessage(c.message.data(), c.message.size(), message), c.bValid);
    // The transaction id is read even when the message is then refused.
    EXPECT_EQ(message.transactionId[0], 1);
    EXPECT_EQ(message.mappedAddress.nAddr, c.nMapped);
    EXPECT_EQ(message.changedAddress.nAddr, c.nChanged);
    // Every mapped address in the table uses port 40000, so the port is checked only when one was
    // read.
    if (c.nMapped) {
      EXPECT_EQ(message.mappedAddress.nPort, 40000);
    }
  }
}

TEST(StunMessageTest, ShortDatagramsAreNoAnswer)
{
  const auto message = Message({});
  StunMessage parsed;
  // 19 bytes is one short of the 20-byte header; exactly 20 bytes, a header with no attributes, is
  // a valid answer.
  EXPECT_FALSE(ParseStunMessage(message.data(), 19, parsed));
  EXPECT_TRUE(ParseStunMessage(message.data(), 20, parsed));
  EXPECT_EQ(parsed.transactionId[0], 1);
}

TEST(StunMessageTest, AddressesAreTraced)
{
  nettest::PrepareProgramFolder();
  nettest::ClearTrace();
  const auto message =
      Message({StunAttribute(0x0001, Address(1, 1, 0x01020304)), StunAttribute(0x0020, Address(1, 1, 0x05060708)),
               StunAttribute(0x0050, Address(1, 1, 0x090A0B0C))});
  StunMessage parsed;
  ASSERT_TRUE(ParseStunMessage(message.data(), message.size(), parsed));
  const std::string strTrace = nettest::CapturedTrace();
  // Each address is traced in dotted form from the bytes as sent, including the 0x0020 attribute,
  // whose bytes appear without any change.
  EXPECT_NE(strTrace.find("STUN: MAPPED_ADDR: 1.2.3.4\r\n"), std::string::npos);
  EXPECT_NE(strTrace.find("STUN: XOR_MAPPED_ADDR: 5.6.7.8\r\n"), std::string::npos);
  EXPECT_NE(strTrace.find("STUN: SECONDARY_ADDR: 9.10.11.12\r\n"), std::string::npos);
}

}  // namespace
