// Known answers of the crypto layer, the stored-password cipher and the scrambler.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "account/AgentID.h"
#include "account/ScrambleTables.h"
#include "account/Scrambler.h"
#include "account/StoredPassword.h"
#include "platform/crypto/Md5.h"
#include "platform/crypto/Rc4.h"

namespace {

std::string Hex(const uint8_t* p, std::size_t n)
{
  std::string s;
  char sz[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(sz, sizeof sz, "%02X", p[i]);
    s += sz;
  }
  return s;
}

std::vector<uint8_t> Bytes(std::string_view s)
{
  return {s.begin(), s.end()};
}

TEST(Crypto, Md5KnownAnswers)
{
  const struct {
    std::string_view input;
    const char* pszDigest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
  };
  for (const auto& c : cases) {
    const auto digest = platform::crypto::Md5(Bytes(c.input));
    EXPECT_EQ(Hex(digest.data(), digest.size()), c.pszDigest) << c.input;
  }
}

TEST(Crypto, Rc4KnownAnswersAndKeyLimits)
{
  std::vector<uint8_t> zeros(16, 0);
  const std::vector<uint8_t> key = {1, 2, 3, 4, 5};
  ASSERT_TRUE(platform::crypto::Rc4Crypt(key, zeros));
  EXPECT_EQ(Hex(zeros.data(), zeros.size()), "B2396305F03DC027CCC3524A0A1118A8");  // RFC 6229

  std::vector<uint8_t> text = Bytes("Plaintext");
  ASSERT_TRUE(platform::crypto::Rc4Crypt(Bytes("Key"), text));
  EXPECT_EQ(Hex(text.data(), text.size()), "BBF316E8D940AF0AD3");
  ASSERT_TRUE(platform::crypto::Rc4Crypt(Bytes("Key"), text));
  EXPECT_EQ(std::string(text.begin(), text.end()), "Plaintext");

  std::vector<uint8_t> buffer = {7, 7};
  EXPECT_FALSE(platform::crypto::Rc4Crypt({}, buffer));
  EXPECT_FALSE(platform::crypto::Rc4Crypt(std::vector<uint8_t>(257, 1), buffer));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{7, 7}));
}

// The stored value must stay readable by every build: the key is the whole MD5 of the fixed
// password's UTF-16LE bytes and the text is UTF-16LE.
TEST(StoredPasswordCipher, KnownAnswers)
{
  const struct {
    const char* pszPlain;
    const char* pszCipher;
  } cases[] = {
      {"secret", "BCB0D695BA9CE254597CAB86"},
      {"пароль密码", "F0B483919998AE5007789382768119E5"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> cipher;
    ASSERT_TRUE(EncryptString(c.pszPlain, cipher, kStoredPasswordKey));
    EXPECT_EQ(Hex(cipher.data(), cipher.size()), c.pszCipher);
    std::string strPlain;
    ASSERT_TRUE(DecryptString(cipher.data(), cipher.size(), strPlain, kStoredPasswordKey));
    EXPECT_EQ(strPlain, c.pszPlain);
  }
}

TEST(StoredPasswordCipher, LengthLimitsAndOddInput)
{
  std::vector<uint8_t> cipher = {1};
  EXPECT_TRUE(EncryptString(std::string(511, 'x'), cipher, kStoredPasswordKey));
  EXPECT_EQ(cipher.size(), 1022u);
  cipher = {1};
  EXPECT_FALSE(EncryptString(std::string(512, 'x'), cipher, kStoredPasswordKey));
  EXPECT_EQ(cipher, (std::vector<uint8_t>{1}));

  const uint8_t odd[] = {0xBC, 0xB0, 0xD6};
  std::string strPlain = "kept";
  EXPECT_FALSE(DecryptString(odd, sizeof odd, strPlain, kStoredPasswordKey));
}

// Reference values come from the provisioning service's own scrambler (same constants).
TEST(Scrambler, KnownAnswers)
{
  const struct {
    const char* pszText;
    const char* pszHex;
  } cases[] = {
      {"secret", "9BACC639951D"},
      {"abcdefghijklm", "0B4CC632959976682D53B5D85B"},     // 13 bytes: rotated only
      {"abcdefghijklmn", "D85373685B2DB532994C760B95C6"},  // one whole block: swapped across halves
      {"VLRN07", "B289A427C0CD"},
  };
  for (const auto& c : cases) {
    std::string strHex;
    ASSERT_TRUE(ScrambleToHex(c.pszText, strHex, kScrambleTag)) << c.pszText;
    EXPECT_EQ(strHex, c.pszHex) << c.pszText;
    std::string strBack;
    ASSERT_TRUE(UnscrambleFromHex(strHex, strBack));
    EXPECT_EQ(strBack, c.pszText);
  }
}

TEST(Scrambler, RotationAloneForShortTextAndSwapsForWholeBlocks)
{
  // Below 14 bytes, byte j is only rotated left by the table's count.
  uint8_t one[13];
  for (int j = 0; j < 13; ++j) one[j] = 0x01;
  ASSERT_TRUE(ScrambleBytes(one, sizeof one));
  for (int j = 0; j < 13; ++j) {
    EXPECT_EQ(one[j], static_cast<uint8_t>(1u << (kScrambleRotations[j] % 8))) << j;
  }
  // In a 14-byte block every byte of the first half ends up in the second and back.
  uint8_t block[28];
  for (int j = 0; j < 28; ++j) block[j] = static_cast<uint8_t>(j + 1);
  uint8_t copy[28];
  std::copy(std::begin(block), std::end(block), copy);
  ASSERT_TRUE(ScrambleBytes(block, sizeof block));
  ASSERT_TRUE(UnscrambleBytes(block, sizeof block));
  EXPECT_TRUE(std::equal(std::begin(block), std::end(block), copy));
}

TEST(Scrambler, EdgeCases)
{
  uint8_t b = 0x5A;
  EXPECT_FALSE(ScrambleBytes(nullptr, 4));
  EXPECT_FALSE(ScrambleBytes(&b, 0));
  EXPECT_FALSE(UnscrambleBytes(&b, 0));
  EXPECT_EQ(b, 0x5A);

  std::string strHex = "kept";
  EXPECT_FALSE(ScrambleToHex("", strHex, kScrambleTag));
  EXPECT_EQ(strHex, "kept");
  strHex.clear();
  ASSERT_TRUE(ScrambleToHex("ab", strHex, kScrambleTag));
  ASSERT_TRUE(ScrambleToHex("cd", strHex, kScrambleTag));  // appends
  EXPECT_EQ(strHex.size(), 8u);

  std::string strText = "kept";
  EXPECT_FALSE(UnscrambleFromHex("", strText));
  EXPECT_EQ(strText, "");

  // Characters of 8 bits survive the round trip; others keep their low byte only.
  ASSERT_TRUE(ScrambleToHex("café", strHex = "", kScrambleTag));
  ASSERT_TRUE(UnscrambleFromHex(strHex, strText));
  EXPECT_EQ(strText, "café");

  // Lower-case digits read like upper-case ones; a pair that is not hex reads as 0, which
  // ends the text; an odd last digit is read alone.
  std::string strLower;
  ASSERT_TRUE(UnscrambleFromHex("9bacc639951d", strLower));
  EXPECT_EQ(strLower, "secret");
  ASSERT_TRUE(UnscrambleFromHex("9BACZZ39951D", strText));
  EXPECT_EQ(strText, "se");
  ASSERT_TRUE(UnscrambleFromHex("9BACC639951D7", strText));
  EXPECT_EQ(strText.substr(0, 6), "secret");
}

TEST(Scrambler, AgentIdentifierFromTheStringTable)
{
  std::string strAgent;
  GetAgentID(strAgent);
  EXPECT_EQ(strAgent, "VLRN07");  // the local provisioning service's default agent-id
}

}  // namespace
