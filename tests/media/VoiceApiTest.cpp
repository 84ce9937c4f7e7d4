// The voice engine's operations as callers see them: results and last-error codes, without the network.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "platform/voice/VoiceErrors.h"
#include "tests/media/MediaTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>

namespace {

// Fixture for every TEST_F below. Each test gets a fresh engine, started on the null device, so no
// test inherits channels, volumes or a last-error code from another.
class VoiceApi : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Set before the engine is created and initialised, so both see it; the third argument
    // overwrites any value an earlier test left.
    setenv("VELORIN_VOICE_DEVICE", "null", 1);
    ve = CreateGipsVoiceEngine();
    // A fatal failure in SetUp keeps gtest from running the test body, so every test can assume a
    // started engine.
    ASSERT_EQ(ve->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  }
  // Owned by the fixture and destroyed with it after each test.
  std::unique_ptr<GipsVoiceEngineLib> ve;
};

}  // namespace

// Codec order is part of the contract: index i must yield expected[i], and every entry is mono at
// 8 kHz.
TEST_F(VoiceApi, TheCodecListHoldsExactlyWhatTheEngineCodes)
{
  struct {
    int pt;
    const char* name;
    int pacsize;
  } expected[] = {
      {0, "PCMU", 160}, {8, "PCMA", 160}, {18, "G729", 160}, {13, "CN", 240}, {101, "telephone-event", 160}};
  // The count is checked first so that the loop's bound of 5 matches it.
  ASSERT_EQ(ve->GIPSVE_GetNofCodecs(), 5);
  for (int i = 0; i < 5; ++i) {
    GIPSAudioCodecInst c;
    ASSERT_EQ(ve->GIPSVE_GetCodec(i, &c), 0);
    EXPECT_EQ(c.pltype, expected[i].pt);
    EXPECT_STREQ(c.plname, expected[i].name);
    EXPECT_EQ(c.plfreq, 8000);
    EXPECT_EQ(c.pacsize, expected[i].pacsize);
    EXPECT_EQ(c.channels, 1);
  }
  GIPSAudioCodecInst c;
  // Index 5 is one past the last codec, which gives -1 and VE_INVALID_ARGUMENT; a null output also
  // gives -1.
  EXPECT_EQ(ve->GIPSVE_GetCodec(5, &c), -1);
  EXPECT_EQ(ve->GIPSVE_GetLastError(), VE_INVALID_ARGUMENT);
  EXPECT_EQ(ve->GIPSVE_GetCodec(0, nullptr), -1);
}

TEST_F(VoiceApi, ChannelOperationsOnAMissingChannelFailWithInvalidChannel)
{
  GIPSAudioCodecInst c;
  ve->GIPSVE_GetCodec(0, &c);
  unsigned u;
  int n;
  // Each operation takes the channel as its argument, so the same list runs against every bad
  // number. c holds codec 0, so SetSendCodec can fail only on the channel; u and n are throwaway
  // outputs.
  auto ops = std::vector<std::function<int(int)>>{
      [&](int ch) { return ve->GIPSVE_DeleteChannel(ch); },
      [&](int ch) { return ve->GIPSVE_SetRecPort(ch, 26000, 0, "127.0.0.1", 0); },
      [&](int ch) { return ve->GIPSVE_GetRecPort(ch); },
      [&](int ch) { return ve->GIPSVE_SetSendIP(ch, "127.0.0.1"); },
      [&](int ch) { return ve->GIPSVE_SetSendPort(ch, 5000, 0); },
      [&](int ch) { return ve->GIPSVE_StartListen(ch); },
      [&](int ch) { return ve->GIPSVE_StartPlayout(ch); },
      [&](int ch) { return ve->GIPSVE_StartSend(ch); },
      [&](int ch) { return ve->GIPSVE_StopSend(ch); },
      [&](int ch) { return ve->GIPSVE_SetSendCodec(ch, &c, 0); },
      [&](int ch) { return ve->GIPSVE_SendDTMF(ch, 1, 0, 0, 160, 10); },
      [&](int ch) { return ve->GIPSVE_MuteMic(ch, 1); },
      [&](int ch) { return ve->GIPSVE_IsPlayingFile(ch); },
      [&](int ch) { return ve->GIPSVE_RTCPStat(ch, &u, &u, &u, &u, &n, &n, &n, &n, &n); },
      [&](int ch) { return ve->GIPSVE_AddToConference(ch, 1, 0, 0); },
      [&](int ch) { return ve->GIPSVE_SetVADStatus(ch, 1, 0, 0); },
  };
  // -1 and 32 lie outside the 32 channels (0 to 31) the next test fills. 0 and 31 are in range but
  // were never created, and they must fail the same way.
  for (int ch : {-1, 0, 31, 32})
    for (size_t i = 0; i < ops.size(); ++i) {
      // Labels each failure with the channel and operation index, since the lambdas have no names.
      SCOPED_TRACE(testing::Message() << "channel " << ch << " op " << i);
      EXPECT_EQ(ops[i](ch), -1);
      EXPECT_EQ(ve->GIPSVE_GetLastError(), VE_INVALID_CHANNEL);
    }
}

// Trace: 0 and 1 are created, 0 is deleted, and deleting it again fails. The next create reuses 0.
// The loop then fills 2 to 31, 32 channels in all, so the 33rd create fails with VE_CHANNEL_LIMIT.
TEST_F(VoiceApi, ChannelsAreNumberedFromZeroReusedAndLimited)
{
  EXPECT_EQ(ve->GIPSVE_CreateChannel(), 0);
  EXPECT_EQ(ve->GIPSVE_CreateChannel(), 1);
  EXPECT_EQ(ve->GIPSVE_DeleteChannel(0), 0);
  EXPECT_EQ(ve->GIPSVE_DeleteChannel(0), -1);
  EXPECT_EQ(ve->GIPSVE_CreateChannel(), 0);
  for (int i = 2; i < 32; ++i) EXPECT_EQ(ve->GIPSVE_CreateChannel(), i);
  EXPECT_EQ(ve->GIPSVE_CreateChannel(), -1);
  EXPECT_EQ(ve->GIPSVE_GetLastError(), VE_CHANNEL_LIMIT);
}

// other is never initialised, so channel and volume calls and even Terminate fail, while the codec
// list still answers.
TEST_F(VoiceApi, OperationsBeforeInitAndAfterTerminateFail)
{
  auto other = CreateGipsVoiceEngine();
  EXPECT_EQ(other->GIPSVE_CreateChannel(), -1);
  EXPECT_EQ(other->GIPSVE_GetLastError(), VE_NOT_INITED);
  EXPECT_EQ(other->GIPSVE_GetSpeakerVolume(), -1);
  EXPECT_EQ(other->GIPSVE_Terminate(), -1);
  // The codec list needs no start.
  EXPECT_EQ(other->GIPSVE_GetNofCodecs(), 5);
  // Channel 0 exists before Terminate, so StartPlayout fails only because the engine has stopped,
  // not because the channel is missing.
  ASSERT_EQ(ve->GIPSVE_CreateChannel(), 0);
  EXPECT_EQ(ve->GIPSVE_Terminate(), 0);
  EXPECT_EQ(ve->GIPSVE_StartPlayout(0), -1);
  EXPECT_EQ(ve->GIPSVE_GetLastError(), VE_NOT_INITED);
}

TEST_F(VoiceApi, ArgumentsAreChecked)
{
  // No port is set on this channel, which is what the VE_PORT_NOT_SET cases rely on.
  int ch = ve->GIPSVE_CreateChannel();
  struct {
    const char* what;
    std::function<int()> op;
    int nError;
  } cases[] = {
      {"host name as send address", [&] { return ve->GIPSVE_SetSendIP(ch, "example.org"); }, VE_INVALID_ARGUMENT},
      {"IPv6 send address", [&] { return ve->GIPSVE_SetSendIP(ch, "::1"); }, VE_INVALID_ARGUMENT},
      {"null send address", [&] { return ve->GIPSVE_SetSendIP(ch, nullptr); }, VE_INVALID_ARGUMENT},
      {"send port 0", [&] { return ve->GIPSVE_SetSendPort(ch, 0, 0); }, VE_INVALID_ARGUMENT},
      {"send port 65536", [&] { return ve->GIPSVE_SetSendPort(ch, 65536, 0); }, VE_INVALID_ARGUMENT},
      {"receive port 65535 (no room for RTCP)", [&] { return ve->GIPSVE_SetRecPort(ch, 65535, 0, "", 0); },
       VE_INVALID_ARGUMENT},
      {"listen without a port", [&] { return ve->GIPSVE_StartListen(ch); }, VE_PORT_NOT_SET},
      {"send without a port", [&] { return ve->GIPSVE_StartSend(ch); }, VE_PORT_NOT_SET},
      {"receive port before binding", [&] { return ve->GIPSVE_GetRecPort(ch); }, VE_PORT_NOT_SET},
      {"DTMF payload 50", [&] { return ve->GIPSVE_SetDTMFPayloadType(ch, 50); }, VE_INVALID_ARGUMENT},
      {"DTMF without sending", [&] { return ve->GIPSVE_SendDTMF(ch, 1, 0, 0, 160, 10); }, VE_NOT_SENDING},
      {"DTMF in band", [&] { return ve->GIPSVE_SendDTMF(ch, 1, 1, 0, 160, 10); }, VE_NOT_SUPPORTED},
      {"DTMF event 17", [&] { return ve->GIPSVE_SendDTMF(ch, 17, 0, 0, 160, 10); }, VE_INVALID_ARGUMENT},
      {"speaker volume 256", [&] { return ve->GIPSVE_SetSpeakerVolume(256); }, VE_INVALID_ARGUMENT},
      {"microphone volume -1", [&] { return ve->GIPSVE_SetMicVolume(-1); }, VE_INVALID_ARGUMENT},
      {"network class 4", [&] { return ve->GIPSVE_SetNetworkStatus(4); }, VE_INVALID_ARGUMENT},
      {"voice-quality monitor", [&] { return ve->GIPSVE_EnableVQMon(ch, 1); }, VE_NOT_SUPPORTED},
      {"extended reports", [&] { return ve->GIPSVE_EnableRTCP_XR(ch, 1); }, VE_NOT_SUPPORTED},
      {"sound device 99", [&] { return ve->GIPSVE_SetSoundDevices(99, -1, 0, 0, 0); }, VE_INVALID_ARGUMENT},
  };
  // Every case must return -1 and leave its own code as the last error. Receive port 65535 is
  // refused because RTCP would need 65536.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.op(), -1);
    EXPECT_EQ(ve->GIPSVE_GetLastError(), c.nError);
  }
  EXPECT_EQ(ve->GIPSVE_SetSoundDevices(-1, -1, 0, 0, 0), 0);  // the defaults always exist
}

TEST_F(VoiceApi, SendCodecsAreTheEnginesOwnByNameAndRate)
{
  int ch = ve->GIPSVE_CreateChannel();
  GIPSAudioCodecInst c;
  ASSERT_EQ(ve->GIPSVE_GetCurrentSendCodec(ch, &c), 0);
  EXPECT_STREQ(c.plname, "PCMU");  // until one is set
  // Zero-initialised so the unset fields carry no garbage into SetSendCodec.
  GIPSAudioCodecInst g729{};
  std::strcpy(g729.plname, "g729");  // any case
  g729.pltype = 18;
  g729.plfreq = 8000;
  g729.pacsize = 0;  // as an SDP answer leaves it
  // The name is matched in any case, and pacsize 0 is filled in from the engine's table: the
  // read-back below shows 160.
  ASSERT_EQ(ve->GIPSVE_SetSendCodec(ch, &g729, 0), 0);
  ASSERT_EQ(ve->GIPSVE_GetCurrentSendCodec(ch, &c), 0);
  EXPECT_EQ(c.pltype, 18);
  EXPECT_EQ(c.pacsize, 160);
  // telephone-event and CN appear in the codec list but are still refused as send codecs.
  for (const char* pszName : {"iLBC", "ISAC", "G723", "EG711U", "telephone-event", "CN"}) {
    GIPSAudioCodecInst other = g729;
    std::strcpy(other.plname, pszName);
    EXPECT_EQ(ve->GIPSVE_SetSendCodec(ch, &other, 0), -1) << pszName;
    EXPECT_EQ(ve->GIPSVE_GetLastError(), VE_UNKNOWN_CODEC);
  }
  GIPSAudioCodecInst wide = g729;
  wide.plfreq = 16000;
  // Same name and type at 16000 Hz is refused, because the rate must match the table's 8000.
  EXPECT_EQ(ve->GIPSVE_SetSendCodec(ch, &wide, 0), -1);
}

TEST_F(VoiceApi, PlayPcmRefusesBadStreamsWithTheWizardsCodes)
{
  int ch = ve->GIPSVE_CreateChannel();
  mediatest::CMemoryStream empty({});
  // PlayPCM returns the error code itself rather than -1.
  EXPECT_EQ(ve->GIPSVE_PlayPCM(ch, nullptr, 1, 1.0f, 0, 0), VE_BAD_FILE);
  EXPECT_EQ(ve->GIPSVE_PlayPCM(ch, &empty, 1, 1.0f, 0, 0), VE_BAD_FILE);
  auto bytes = mediatest::ToneWave(1000, 0.2);
  // Offset 34 of a canonical WAVE header is the bits-per-sample field, so the tone is now declared
  // 24-bit.
  bytes[34] = 24;
  mediatest::CMemoryStream bits24(bytes);
  EXPECT_EQ(ve->GIPSVE_PlayPCM(ch, &bits24, 1, 1.0f, 0, 0), VE_UNSUPPORTED_FILE);
  mediatest::CMemoryStream good(mediatest::ToneWave(1000, 0.2));
  EXPECT_EQ(ve->GIPSVE_PlayPCM(ch, &good, 2, 1.0f, 0, 0), VE_UNSUPPORTED_FILE);  // only WAVE
  EXPECT_EQ(ve->GIPSVE_GetLastError(), VE_UNSUPPORTED_FILE);
  EXPECT_EQ(ve->GIPSVE_IsPlayingFile(ch), 0);
  EXPECT_EQ(ve->GIPSVE_StopPlayingFile(ch), 0);  // nothing plays: nothing to do
}

TEST_F(VoiceApi, VersionTextFitsOrFails)
{
  char sz[128];
  // The buffer of 128 bytes is large enough. rfind with position 0 checks that the text starts
  // with the prefix.
  ASSERT_EQ(ve->GIPSVE_GetVersion(sz, sizeof(sz)), 0);
  EXPECT_EQ(std::string(sz).rfind("Velorin VoiceEngine", 0), 0u);
  // 10 bytes cannot hold the prefix, so the call fails with VE_BUFFER_TOO_SMALL.
  EXPECT_EQ(ve->GIPSVE_GetVersion(sz, 10), -1);
  EXPECT_EQ(ve->GIPSVE_GetLastError(), VE_BUFFER_TOO_SMALL);
}

TEST_F(VoiceApi, VolumesAreKeptWithoutADevice)
{
  // The values are stored and read back even though the null device has no hardware volume.
  EXPECT_EQ(ve->GIPSVE_SetSpeakerVolume(127), 0);
  EXPECT_EQ(ve->GIPSVE_GetSpeakerVolume(), 127);
  EXPECT_EQ(ve->GIPSVE_SetMicVolume(0), 0);
  EXPECT_EQ(ve->GIPSVE_GetMicVolume(), 0);
  EXPECT_EQ(ve->GIPSVE_GetInputLevel(), 0);  // nothing captures
}

// A plain TEST on the process-wide engine from GetGipsVoiceEngine, so it sets the device variable
// itself and terminates the engine at the end.
TEST(AecTuningWizard, LoopbackNeedsInitAndTheRightOrder)
{
  setenv("VELORIN_VOICE_DEVICE", "null", 1);
  GIPSAECTuningWizard* w = GetAecTuningWizard();
  GipsVoiceEngineLib* ve = GetGipsVoiceEngine();
  EXPECT_EQ(w->GIPSAEC_Init(ve, nullptr, nullptr), -1);  // the engine has not started
  ASSERT_EQ(ve->GIPSVE_Init(0, 0, 0, 0, 0, 1), 0);
  ASSERT_EQ(w->GIPSAEC_Init(ve, nullptr, nullptr), 0);
  // Stopping when not running and starting when already running both return the same nonzero code,
  // and only the matching transitions return 0.
  EXPECT_EQ(w->GIPSAEC_Loopback(0), 12301);  // not running
  EXPECT_EQ(w->GIPSAEC_Loopback(1), 0);
  EXPECT_EQ(w->GIPSAEC_Loopback(1), 12301);
  EXPECT_EQ(w->GIPSAEC_GetInputLevel(), 0);  // silence in
  EXPECT_EQ(w->GIPSAEC_Loopback(0), 0);
  ve->GIPSVE_Terminate();
}
