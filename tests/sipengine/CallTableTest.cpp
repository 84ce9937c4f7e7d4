// The call table on its own: pending and filed calls, lookups, hang-ups and removal. Sessions are
// real objects that never reach the network; ending one is only recorded.
#include "platform/voice/FakeVoiceEngine.h"
#include "sipengine/CInviteSession.h"
#include "sipengine/GIPSChannelStorage.h"
#include "sipengine/GipsInviteSessionHandler.h"
#include "sipengine/SipVoiceEngine.h"
#include "tests/sipengine/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>

using namespace siptest;

namespace {

// One engine, one call table and one session handler, all on a fake voice engine. m_Voice is
// declared first, so it is constructed before the engine and table that are given its address.
class CallTable : public ::testing::Test {
 protected:
  CallTable()
      : m_pEngine(static_cast<SipVoiceEngine*>(CreateSipVoiceEngine(&m_Voice, nullptr, nullptr))),
        m_Table(&m_Voice, nullptr),
        m_Handler(*m_pEngine, m_Table, nullptr, &m_Voice, "127.0.0.1", 5100, 6000)
  {
    PrepareVoice(m_Voice, {{3, 16500}, {4, 16510}, {8, 16520}, {11, 16530}, {12, 16540}, {13, 16550}});
    // Ending a session is only recorded, by handle id, or -1 once the session is gone. This lets
    // the tests check which sessions were ended and in what order.
    m_Table.SetSessionEnder([this](const InviteSessionHandle& h) {
      std::shared_ptr<CInviteSession> p = h.lock();
      m_ended.push_back(p ? p->HandleId() : -1);
    });
  }
  // The engine was made by CreateSipVoiceEngine and is freed through its own delete operation.
  ~CallTable() override { m_pEngine->GIPSSipVoice_Delete(); }

  // m_sessions keeps every session alive for the whole test, so the table's handles to them can
  // still be locked.
  std::shared_ptr<CInviteSession> Session(bool bOutgoing, int nHandleId)
  {
    auto p = std::make_shared<CInviteSession>(*m_pEngine, m_Handler, bOutgoing, nHandleId);
    m_sessions.push_back(p);
    return p;
  }
  // An outgoing call placed on its own session, still pending.
  std::shared_ptr<CInviteSession> Place(SessionId nSessionId, const char* pszTarget, int nVoice, int nVideo = -1)
  {
    // The handle id is 100 plus the session id, so session 2 is handle 102, which tests pass to
    // Add and FindByHandleId.
    std::shared_ptr<CInviteSession> p = Session(true, 100 + nSessionId);
    CCallLock call = m_Table.CreateOutgoing("192.0.2.1", pszTarget, "sip:alice@192.0.2.1", 16500, nVoice, nVideo,
                                            nSessionId, "PCMU");
    // A hold state of kHoldSetup and a call state of kCallCalling mark the call as still being set
    // up, which EarlyHangUp looks for.
    call->m_nHoldState = kHoldSetup;
    call->m_nCallState = kCallCalling;
    call->m_hDialogSet = p;
    return p;
  }
  void File(const std::shared_ptr<CInviteSession>& p)
  {
    std::string strLog;
    // Add moves the pending call placed on p into the table under p's handle id. On failure,
    // strLog holds the reason.
    ASSERT_TRUE(m_Table.Add(strLog, p, p->HandleId())) << strLog;
  }
  // The handle id also serves as the session id. It is returned so tests can expect it in m_ended.
  int Incoming(int nHandleId, const char* pszFrom, int nVoice)
  {
    std::shared_ptr<CInviteSession> p = Session(false, nHandleId);
    std::unique_ptr<GIPSChannelData> pCall = m_Table.CreateIncoming(p, pszFrom);
    pCall->m_nSessionId = nHandleId;
    pCall->m_nVoiceChannel = nVoice;
    EXPECT_TRUE(m_Table.AddIncoming(std::move(pCall), nHandleId));
    return nHandleId;
  }

  CFakeVoiceEngine m_Voice;
  SipVoiceEngine* m_pEngine;
  GIPSChannelStorage m_Table;
  GipsInviteSessionHandler m_Handler;
  std::vector<std::shared_ptr<CInviteSession>> m_sessions;
  std::vector<int> m_ended;
};

// Two calls to the same address are told apart by their session, not their target, so filing the
// second one first still finds the right call.
TEST_F(CallTable, OutgoingCallsWaitPendingUntilTheirDialogIsFiled)
{
  std::shared_ptr<CInviteSession> pFirst = Place(1, "sip:bob@192.0.2.9", 3);
  std::shared_ptr<CInviteSession> pSecond = Place(2, "sip:bob@192.0.2.9", 4);  // the same address
  EXPECT_EQ(m_Table.PendingCount(), 2u);
  EXPECT_FALSE(m_Table.FindBySessionId(1));  // pending calls are not found by session id

  // Each dialog is filed with the call placed on it, whatever order they come in.
  std::string strLog;
  ASSERT_TRUE(m_Table.Add(strLog, pSecond, 102));
  // Ids are logged in hex: session 2, and handle 102 as 0x66.
  EXPECT_EQ(strLog, "GIPSChannelStorage::Add: ChannelList to map session id<0x2> cis<0x66> channel<0x66>\r\n");
  CCallLock call = m_Table.FindByHandleId(102);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->m_nSessionId, 2);
  EXPECT_EQ(call->m_nVoiceChannel, 4);
  EXPECT_TRUE(SameSession(call->m_hClientSession, pSecond));
  // The record is let go before Add works on the table again.
  call.Release();
  // A session with no pending call cannot be filed. The log reports failure, and the other pending
  // call is left in place.
  EXPECT_FALSE(m_Table.Add(strLog, Session(true, 777), 777));
  EXPECT_EQ(strLog, "GIPSChannelStorage::Add: failed\r\n");
  EXPECT_EQ(m_Table.PendingCount(), 1u);
  EXPECT_TRUE(m_Table.FindPending(pFirst));
}

TEST_F(CallTable, TheOfferIsWrittenWhenTheCallIsPlaced)
{
  Place(1, "sip:bob@192.0.2.9", 3);
  std::string strLog;
  File(m_sessions.back());
  CCallLock call = m_Table.FindBySessionId(1);
  ASSERT_TRUE(call);
  // The offer uses the media address and port given at placing, and only the named codec, PCMU as
  // payload 0, plus telephone-event 101.
  EXPECT_EQ(call->m_strLocalSdp,
            "v=0\r\no=- 0 0 IN IP4 192.0.2.1\r\ns=session\r\nc=IN IP4 192.0.2.1\r\nb=CT:47\r\nt=0 0\r\n"
            "m=audio 16500 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
            "a=fmtp:101 0-15\r\na=sendrecv\r\n");
  EXPECT_EQ(call->m_strMediaIp, "192.0.2.1");
  EXPECT_EQ(call->m_nLocalRtpPort, 16500);
  EXPECT_FALSE(call->m_bVideo);  // no video wrapper started
}

TEST_F(CallTable, EarlyHangUpCancelsOnlyCallsInSetUp)
{
  std::shared_ptr<CInviteSession> pPending = Place(1, "sip:bob@192.0.2.9", 3);
  std::shared_ptr<CInviteSession> pRinging = Place(2, "sip:carol@192.0.2.9", 4);
  std::shared_ptr<CInviteSession> pAnswered = Place(3, "sip:dave@192.0.2.9", 5);
  File(pRinging);
  File(pAnswered);
  {
    // The block ends the lock on the record before EarlyHangUp works on it.
    CCallLock call = m_Table.FindBySessionId(3);
    call->m_nCallState = kCallConnected;
    call->m_nHoldState = kHoldConnected;
  }
  // -2 means the call is past set-up, and -1 means no call has that session id.
  EXPECT_EQ(m_Table.EarlyHangUp(3), -2);  // answered: HangUp is for that
  EXPECT_EQ(m_Table.EarlyHangUp(9), -1);
  EXPECT_TRUE(m_ended.empty());

  EXPECT_EQ(m_Table.EarlyHangUp(2), 0);  // filed: the record stays for the end report
  EXPECT_TRUE(m_Table.FindBySessionId(2));
  EXPECT_EQ(m_Table.EarlyHangUp(2), -2);  // once only

  EXPECT_EQ(m_Table.EarlyHangUp(1), 0);  // pending: gone at once, channels left to the application
  EXPECT_EQ(m_Table.PendingCount(), 0u);
  // The filed call (102) is ended first and the pending one (101) second. The pending call's voice
  // channel is not deleted.
  EXPECT_EQ(m_ended, (std::vector<int>{102, 101}));
  EXPECT_EQ(m_Voice.Count("GIPSVE_DeleteChannel(3)"), 0u);
}

TEST_F(CallTable, ACallRemovedEarlyFreesItsChannelsOnce)
{
  std::shared_ptr<CInviteSession> p = Place(1, "sip:bob@192.0.2.9", 3);
  // With true, removal frees the call's channels. The second removal finds nothing and frees
  // nothing, so channel 3 is deleted once.
  EXPECT_TRUE(m_Table.RemovePending(p, true));
  EXPECT_FALSE(m_Table.RemovePending(p, true));
  EXPECT_EQ(m_Voice.Count("GIPSVE_DeleteChannel(3)"), 1u);
}

TEST_F(CallTable, HangUpsEndTheSessionsThatStillRun)
{
  int nIncoming = Incoming(7, "sip:bob@192.0.2.9:5062", 11);
  std::shared_ptr<CInviteSession> pOut = Place(1, "sip:carol@192.0.2.9", 12);
  File(pOut);
  Place(2, "sip:dave@192.0.2.9", 13);  // stays pending

  std::string strLog;
  EXPECT_EQ(m_Table.HangUpByVoiceChannel(99, strLog), -1);
  EXPECT_EQ(strLog, "");
  EXPECT_EQ(m_Table.HangUpByVoiceChannel(11, strLog), 0);
  // Channel 11 is logged as 0xb. The session marker is "sis" for the incoming call and "cis" for
  // the outgoing one.
  EXPECT_EQ(strLog, "HangUp: session id<0x7> channel<0xb> remove<0>sis was valid");
  // The address is compared without "sip:". It keeps its port, and letter case must match.
  EXPECT_EQ(m_Table.HangUpByRemoteAor("BOB@192.0.2.9:5062", strLog), -1);  // letter case counts
  EXPECT_EQ(m_Table.HangUpByRemoteAor("carol@192.0.2.9", strLog), 0);
  EXPECT_EQ(strLog, "HangUp: session id<0x1> channel<0xc> remove<0>cis was valid");
  EXPECT_EQ(m_Table.Count(), 2u);  // records stay

  m_Table.HangUpAll();
  EXPECT_EQ(m_Table.Count(), 0u);
  EXPECT_EQ(m_Table.PendingCount(), 1u);
  // Each filed session is ended twice, once by its own hang-up and again by HangUpAll. The
  // incoming key 7 comes before 101. The pending call is untouched.
  EXPECT_EQ(m_ended, (std::vector<int>{nIncoming, 101, nIncoming, 101}));  // HangUpAll in key order
}

TEST_F(CallTable, RemoveFromDbAndChannelsThroughTheEngine)
{
  // The engine's own table, reached through its operations.
  GIPSChannelStorage& table = m_pEngine->CallTable();
  std::shared_ptr<CInviteSession> p = Session(false, 5);
  std::unique_ptr<GIPSChannelData> pCall = table.CreateIncoming(p, "sip:bob@192.0.2.9");
  pCall->m_nSessionId = 5;
  ASSERT_TRUE(table.AddIncoming(std::move(pCall), 5));

  EXPECT_EQ(m_pEngine->GIPSSipVoice_GetCallState(5), kCallIdle);
  // Assigning channels needs a filed session id; session 6 does not exist.
  EXPECT_TRUE(m_pEngine->GIPSSipVoice_SetGIPSChannel(5, 8, -1));
  EXPECT_FALSE(m_pEngine->GIPSSipVoice_SetGIPSChannel(6, 8, -1));
  GIPSChannel channel = m_pEngine->GIPSSipVoice_GetGIPSChannel(5);
  EXPECT_EQ(channel.m_nVoiceChannel, 8);
  EXPECT_EQ(channel.m_nVideoChannel, -1);
  // Once removed, the session answers like an unknown one: channel -1, state idle, and -1 from
  // every call operation.
  EXPECT_TRUE(m_pEngine->GIPSSipVoice_RemoveFromDB(5));
  EXPECT_FALSE(m_pEngine->GIPSSipVoice_RemoveFromDB(5));
  channel = m_pEngine->GIPSSipVoice_GetGIPSChannel(5);
  EXPECT_EQ(channel.m_nVoiceChannel, -1);
  EXPECT_EQ(m_pEngine->GIPSSipVoice_GetCallState(5), kCallIdle);
  EXPECT_EQ(m_pEngine->GIPSSipVoice_Forward(5, "sip:bob@192.0.2.9"), -1);
  EXPECT_EQ(m_pEngine->GIPSSipVoice_EarlyHangUp(5), -1);
  EXPECT_EQ(m_pEngine->GIPSSipVoice_HangUp(8, -1), -1);
  EXPECT_EQ(m_pEngine->GIPSSipVoice_HangUpByUri("bob@192.0.2.9"), -1);
}

// AddCodec puts ISAC in front, and the other codecs keep the order they were added in.
TEST(CallRecord, IsacGoesToTheFront)
{
  GIPSChannelData call;
  call.AddCodec(CFakeVoiceEngine::Codec(0, "PCMU", 8000));
  call.AddCodec(CFakeVoiceEngine::Codec(103, "ISAC", 16000));
  call.AddCodec(CFakeVoiceEngine::Codec(8, "PCMA", 8000));
  ASSERT_EQ(call.m_codecs.size(), 3u);
  EXPECT_STREQ(call.m_codecs[0].plname, "ISAC");
  EXPECT_STREQ(call.m_codecs[1].plname, "PCMU");
  EXPECT_STREQ(call.m_codecs[2].plname, "PCMA");
}

}  // namespace
