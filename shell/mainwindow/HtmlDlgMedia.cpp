// The media side of a call: the voice channel with its settings, the receive-port search, the
// session's media start for an outgoing call, and the teardown of the current call's media.
#include <atomic>

#include "account/UPnP.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowSipHooks.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/FunctionTimeStamp.h"
#include "shell/settings/Trace.h"

namespace {

std::atomic<int> g_nListenPortShared{-1};

uint16_t MakeEven(uint32_t nPort)
{
  return static_cast<uint16_t>(nPort % 2 ? nPort + 1 : nPort);
}

}  // namespace

int gcHtmlDlgGetListenPort()
{
  const int nPort = g_nListenPortShared.load();
  if (nPort < 0) DialerTrace("ERROR! gcHtmlDlgGetListenPort: g_pdlgHtml not initialized\r\n");
  return nPort;
}

void CHtmlDlg::SetListenPort(uint16_t nPort)
{
  m_settingsCopies.m_nListenPort = nPort;
  PublishMainWindowListenPort(nPort);
}

// For the SIP stack thread, through gcHtmlDlgGetListenPort and the host hooks; -1 without a window.
void PublishMainWindowListenPort(int nPort)
{
  g_nListenPortShared.store(nPort);
  MainWindowSipHooks().SetListenPort(nPort);
}

int CHtmlDlg::MakeSession()
{
  if (m_nCurrentSessionId != 0 || !m_pVoiceEngine || !m_pSipEngine || !SetUpRecvPort(false)) return 1;
  const int nVoice = m_CurrentChannel.m_nVoiceChannel;
  if (const int r = m_pVoiceEngine->GIPSVE_SetDTMFPayloadType(nVoice, 101); r != 0)
    DialerTrace("GIPSVE_SetDTMFPayload(%d,101) returns %d, error %d\r\n", nVoice, r,
                m_pVoiceEngine->GIPSVE_GetLastError());
  m_nMappedPort = ListenPort();
  m_bCallMappedPort = false;
  if (m_bUPnP && m_pUPnP) {
    m_bPortMapped =
        m_pUPnP->GetPortMapping("Velorin", g_strProxyAddressInUse, m_nMappedPort, "UDP", m_strLocalIp, ListenPort());
    m_bCallMappedPort = m_bPortMapped;
  }
  if (const int r = m_pSipEngine->GIPSSipVoice_StartListen(m_CurrentChannel); r != 0)
    DialerTrace("GIPSVE_StartListen(%d) returns %d, error %d\r\n", nVoice, r, m_pVoiceEngine->GIPSVE_GetLastError());
  if (const int r = m_pSipEngine->GIPSSipVoice_StartPlayout(m_CurrentChannel); r != 0)
    DialerTrace("GIPSVE_StartPlayout(%d) returns %d, error %d\r\n", nVoice, r, m_pVoiceEngine->GIPSVE_GetLastError());
  return 0;
}

bool CHtmlDlg::SetUpRecvPort(bool bVideo)
{
  CFunctionTimeStamp ts("SetUpRecvPort()");
  m_CurrentChannel = GIPSChannel{};
  if (!m_pVoiceEngine || !m_pSipEngine) return false;
  GipsVoiceEngineLib& ve = *m_pVoiceEngine;
  const int nVoice = ve.GIPSVE_CreateChannel();
  if (nVoice < 0) {
    DialerTrace("GIPSVE_CreateChannel() returns %d, error %d\r\n", nVoice, ve.GIPSVE_GetLastError());
    return false;
  }
  m_CurrentChannel.m_nVoiceChannel = nVoice;
  ApplyMicrophoneMute(m_CurrentChannel);  // a muted microphone stays muted for the new call
  // one call at a time has video, and only while the video engine runs
  if (bVideo && !m_bVideoInUse) {
    const int nVideo = m_VideoEngine.CreateChannel(nVoice);
    if (nVideo >= 0) {
      m_CurrentChannel.m_nVideoChannel = nVideo;
      m_bVideoInUse = true;
    }
  }
  DialerTrace("GIPSVE_CreateChannel() created channel VE = %d, Vid = %d \r\n", m_CurrentChannel.m_nVoiceChannel,
              m_CurrentChannel.m_nVideoChannel);

  const auto traced = [&](const char* pszName, int r) {
    if (r != 0) DialerTrace("%s() returns %d, error %d\r\n", pszName, r, ve.GIPSVE_GetLastError());
    return r;
  };
  traced("GIPSVE_SetVADStatus", ve.GIPSVE_SetVADStatus(nVoice, g_bVAD ? 1 : 0, 0, 0));
  traced("GIPSVE_SetECStatus", m_pSipEngine->GIPSSipVoice_SetECStatus(g_bNoEchoCancellation == 0 ? 1 : 0));
  traced("GIPSVE_SetNRStatus", m_pSipEngine->GIPSSipVoice_SetNRStatus(g_bNoiseSuppression ? 1 : 0));
  traced("GIPSVE_SetAGCStatus", m_pSipEngine->GIPSSipVoice_SetAGCStatus(g_bAutomaticGainControl ? 1 : 0));
  const int nClass = GetNetworkClass(g_nBandwidth);
  if (const int r = ve.GIPSVE_SetNetworkStatus(nClass); r != 0)
    DialerTrace("GIPSVE_SetNetworkStatus(%d) returns %d, error %d\r\n", nClass, r, ve.GIPSVE_GetLastError());
  traced("GIPSVE_EnableRTCP", ve.GIPSVE_EnableRTCP(nVoice, 1));
  if (traced("GIPSVE_EnableVQMon", ve.GIPSVE_EnableVQMon(nVoice, 1)) == 0)
    traced("GIPSVE_EnableRTCP_XR", ve.GIPSVE_EnableRTCP_XR(nVoice, 1));

  // Even ports only (RTP even, RTCP the odd one above), from the next slot after the last port
  // round the range; every even slot is tried once, the last port too.
  const uint16_t nFrom = MakeEven(m_settingsCopies.m_nPortFrom);
  const uint16_t nTo = m_settingsCopies.m_nPortTo;
  if (ListenPort() < m_settingsCopies.m_nPortFrom || ListenPort() > nTo) SetListenPort(nFrom);
  const auto wrap = [&](uint32_t n) { return n >= nTo ? static_cast<uint32_t>(nFrom) : n; };
  const uint32_t nStart = wrap(MakeEven(ListenPort() + 3u));
  uint32_t nCandidate = nStart;
  do {
    traced("GIPSVE_SetSendGQOS", ve.GIPSVE_SetSendGQOS(nVoice, 1, 3, 0));
    const int r = m_pSipEngine->GIPSSipVoice_SetRecPort(m_CurrentChannel, static_cast<int>(nCandidate), 0,
                                                        m_strLocalIp.c_str(), 0);
    DialerTrace("GIPSVE_SetRecPort(%d,%d)\r\n", nVoice, static_cast<int>(nCandidate));
    if (r != 0)
      DialerTrace("GIPSVE_SetRecPort(%d,%d) returns %d, error %d\r\n", nVoice, static_cast<int>(nCandidate), r,
                  ve.GIPSVE_GetLastError());
    if (r != -1) {
      SetListenPort(static_cast<uint16_t>(nCandidate));
      return true;
    }
    nCandidate = wrap(nCandidate + 2);
  } while (nCandidate != nStart);
  // no port: the channel made for this call goes again
  if (const int r = m_pSipEngine->GIPSSipVoice_DeleteChannel(m_CurrentChannel); r != 0)
    DialerTrace("GIPSVE_DeleteChannel() returns %d, error %d\r\n", r, ve.GIPSVE_GetLastError());
  if (m_CurrentChannel.m_nVideoChannel >= 0) m_bVideoInUse = false;
  m_CurrentChannel = GIPSChannel{};
  return false;
}

void CHtmlDlg::SessionCleanup()
{
  const int nEndedSessionId = m_nCurrentSessionId;
  m_nCallState = 0;  // before the dial button's state: an answered call's would keep it on
  SetDialerState(DIALER_STATE_CALL, HasCallOrDialString() ? "dialing" : "none");
  SetDialerState(DIALER_STATE_STATUS, "Online");
  SetDialerState(DIALER_STATE_CALL_DIRECTION, "none");
  m_nCurrentSessionId = 0;
  const int nError = m_pVoiceEngine ? m_pVoiceEngine->GIPSVE_GetLastError() : 0;
  if (m_pSipEngine && m_CurrentChannel.m_nVoiceChannel >= 0) {
    if (const int r = m_pSipEngine->GIPSSipVoice_StopSend(m_CurrentChannel); r != 0)
      DialerTrace("GIPSVE_StopSend() returns %d, error %d\r\n", r, nError);
    if (const int r = m_pSipEngine->GIPSSipVoice_StopListen(m_CurrentChannel); r != 0)
      DialerTrace("GIPSVE_StopListen() returns %d, error %d\r\n", r, nError);
    if (const int r = m_pSipEngine->GIPSSipVoice_StopPlayout(m_CurrentChannel); r != 0)
      DialerTrace("GIPSVE_StopPlayout() returns %d, error %d\r\n", r, nError);
    if (const int r = m_pSipEngine->GIPSSipVoice_DeleteChannel(m_CurrentChannel); r != 0)
      DialerTrace("GIPSVE_DeleteChannel() returns %d, error %d\r\n", r, nError);
  }
  if (m_CurrentChannel.m_nVideoChannel >= 0) m_bVideoInUse = false;
  const int nChannel = m_CurrentChannel.m_nVoiceChannel;
  m_CurrentChannel = GIPSChannel{};
  // only the call that made a mapping removes it
  if (m_bUPnP && m_bPortMapped && m_bCallMappedPort && m_pUPnP)
    m_pUPnP->DeletePortMapping(g_strProxyAddressInUse, m_nMappedPort, "UDP");
  m_bCallMappedPort = false;
  m_bPortMapped = true;
  m_bCallWaiting = false;
  DialerTrace("SessionCleanup() done, channel<0x%8x>\r\n", nChannel);
  ShowCallEnded();
  // the boxes of the ended call go with it
  CDialogRun::EndCallRuns(nEndedSessionId);
}
