/*
 * Wraps the video engine for the call code. Init makes the engine through the factory, hooks up
 * its callbacks and keeps it only when at least one usable camera is counted, then sets the
 * started flag that many other methods check first. Each call's channel goes through
 * CreateChannel, SetupChannel, StartReceive, SetSendDestination and StartSend, and is ended by
 * StopChannel and DeleteChannel, which count the live channels to decide when to stop the engine
 * and close the video window. Every engine step is logged through the debug output as INFO or
 * ERROR, with the engine's last error. The preview restarts the engine through Terminate and Init,
 * saving the call windows so StopPreview can restore them.
 */
#include "sipengine/VideoEngineWrapper.h"

#include "sipengine/SipHostHooks.h"
#include "sipengine/VideoChannelCallbacks.h"
#include "sipengine/VideoEngineCallbacks.h"
#include "sipengine/VideoPayloadTable.h"

#include <cstdio>
#include <cstring>

namespace {

// Width and height pairs in the index order of m_abCaptureSizes and HasCaptureSize;
// ProbeCaptureSizes marks each pair the camera reports.
const int s_anCaptureSizes[6][2] = {{128, 96}, {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};

// The channel and the error are passed whatever the format uses; the INFO format has no third
// conversion, so there the error argument is ignored. Text longer than 255 characters is cut by
// snprintf.
std::string Format(const char* pszFormat, const char* pszOp, int nChannel, int nError = 0)
{
  char sz[256];
  std::snprintf(sz, sizeof(sz), pszFormat, pszOp, nChannel, nError);
  return sz;
}

// Copies as much of the text as fits (names longer than the field are cut).
void CopyText(char* szTo, size_t nSize, const char* pszFrom)
{
  size_t n = 0;
  // Stops at the end of the text, at a null source, or one byte before nSize so that the
  // terminator fits; e.g. nSize 5 with "H264X" copies "H264". nSize must be at least 1, because
  // the terminator is always written.
  for (; pszFrom != nullptr && pszFrom[n] != 0 && n + 1 < nSize; ++n) szTo[n] = pszFrom[n];
  szTo[n] = 0;
}

// Lets callers pass a null error pointer.
void SetError(int* pError, int nError)
{
  if (pError != nullptr) *pError = nError;
}

}  // namespace

// A null factory falls back to CreateGipsVideoEngine, and a null output falls back to writing to
// standard error.
VideoEngineWrapper::VideoEngineWrapper(EngineFactory factory, DebugOutput debugOutput)
    : m_factory(factory ? std::move(factory) : [] { return CreateGipsVideoEngine(); }),
      m_debugOutput(debugOutput ? std::move(debugOutput) : [](const std::string& s) { std::fputs(s.c_str(), stderr); })
{
}

VideoEngineWrapper::~VideoEngineWrapper()
{
  // The callback objects are released and the engine is terminated here; the engine object itself
  // is destroyed afterwards with its unique_ptr member.
  m_pChannelCallbacks.reset();
  m_pEngineCallbacks.reset();
  if (m_pVideoEngine) m_pVideoEngine->GIPSVideo_Terminate();
}

void VideoEngineWrapper::Log(const std::string& strText)
{
  m_debugOutput(strText);
}

void VideoEngineWrapper::Info(const char* pszOp, int nChannel)
{
  Log(Format("\r\n#######INFO: %s for channel %d\r\n", pszOp, nChannel));
}

void VideoEngineWrapper::Error(const char* pszOp, int nChannel)
{
  // With no engine, the error is logged as 0.
  int nError = m_pVideoEngine ? m_pVideoEngine->GIPSVideo_GetLastError() : 0;
  Log(Format("\r\n#######ERROR: %s for channel %d, error %d\r\n", pszOp, nChannel, nError));
}

// The windows and the kept value are stored before any check, so a failing restart still remembers
// them for the next try. Returns 1 only when the engine initialises and at least one capture
// device is counted. Every failure returns 0 with pError 0, except a missing voice engine on a
// first start, which gives error 2.
int VideoEngineWrapper::Init(void* hMainWindow, GipsVoiceEngineLib* pVoiceEngine, GIPSVideoWindow localWindow,
                             GIPSVideoWindow remoteWindow, int nKeptValue, int* pError, bool bRestart)
{
  SetError(pError, 0);
  m_localWindow = localWindow;
  m_remoteWindow = remoteWindow;
  m_nKeptValue = nKeptValue;
  // A null pointer keeps the voice engine given before; the preview restarts pass m_pVoiceEngine
  // back in.
  if (pVoiceEngine != nullptr) m_pVoiceEngine = pVoiceEngine;
  if (m_pVoiceEngine == nullptr && !bRestart) {
    SetError(pError, 2);
    return 0;
  }
  m_pVideoEngine = m_factory();
  // A failed factory or GIPSVideo_Init drops the engine and forgets the voice engine, so a later
  // first start must be given one again.
  if (!m_pVideoEngine || m_pVideoEngine->GIPSVideo_Init(m_pVoiceEngine) != 0) {
    m_pVideoEngine.reset();
    m_pVoiceEngine = nullptr;
    return 0;
  }
  m_pVideoEngine->GIPSVideo_SetTrace(2);
  m_pEngineCallbacks = std::make_unique<VideoEngineCallbacks>(m_pVideoEngine.get());
  m_pVideoEngine->GIPSVideo_SetCallback(m_pEngineCallbacks.get());
  // Made here, but attached to a channel only in StartReceive.
  m_pChannelCallbacks = std::make_unique<VideoChannelCallbacks>(m_pVideoEngine.get());
  m_pVideoEngine->GIPSVideo_EnableMixingRender(0);
  int nCount = 0;
  // Counting also sets m_nCaptureDevice to the last counted device and, when no name was set yet,
  // keeps the first counted device's name.
  CountCaptureDevices(&nCount, nullptr);
  if (nCount == 0) {
    // No camera: no video at all; calls stay audio-only.
    m_pVideoEngine->GIPSVideo_Terminate();
    m_pChannelCallbacks.reset();
    m_pEngineCallbacks.reset();
    m_pVideoEngine.reset();
    m_pVoiceEngine = nullptr;
    return 0;
  }
  // The sizes are probed on m_nCaptureDevice, the device that the count above left there.
  ProbeCaptureSizes();
  // A restart keeps the main window from the first start.
  if (!bRestart) m_hMainWindow = hMainWindow;
  // Set last, only after every step above has succeeded.
  m_bStarted = true;
  return 1;
}

int VideoEngineWrapper::CreateChannel(int nVoiceChannel)
{
  // Returns the engine's channel number, or a negative value. A failure is logged under the voice
  // channel number and a success under the new channel. Only successes raise m_nChannels, which
  // DeleteChannel reads.
  if (!m_bStarted) return -1;
  int nChannel = m_pVideoEngine->GIPSVideo_CreateChannel(nVoiceChannel);
  if (nChannel < 0)
    Error("GIPSVideo_CreateChannel", nVoiceChannel);
  else {
    ++m_nChannels;
    Info("GIPSVideo_CreateChannel", nChannel);
  }
  return nChannel;
}

// Only a failing capture device aborts, with -1. Each later step is logged and the method goes on;
// it returns kPortTaken when the receive port fails with a socket error, and 0 otherwise.
int VideoEngineWrapper::SetupChannel(int nVideoChannel, int nPort)
{
  if (!m_bStarted) return -1;
  GipsVideoEngine& ve = *m_pVideoEngine;
  if (ve.GIPSVideo_SetCaptureDevice(m_szCaptureDevice) != 0) {
    Error("GIPSVideo_SetCaptureDevice", nVideoChannel);
    return -1;
  }
  // The remaining steps are only logged; a receive port that another program holds is reported.
  auto Step = [&](const char* pszOp, int nResult) {
    if (nResult == 0)
      Info(pszOp, nVideoChannel);
    else
      Error(pszOp, nVideoChannel);
  };
  Step("GIPSVideo_Stop", ve.GIPSVideo_Stop());
  Step("GIPSVideo_AddLocalRenderer", ve.GIPSVideo_AddLocalRenderer(m_localWindow, 0, 0, 0, 1, 1));
  Step("GIPSVideo_AddRemoteRenderer", ve.GIPSVideo_AddRemoteRenderer(nVideoChannel, m_remoteWindow, 1, 0, 0, 1, 1));
  Step("GIPSVideo_EnableRTCP", ve.GIPSVideo_EnableRTCP(nVideoChannel, 1));
  const int nReceiver = ve.GIPSVideo_SetLocalReceiver(nVideoChannel, nPort, 0, nullptr, nullptr);
  // The last error is read at once, before the logging in Step calls GetLastError again or another
  // engine call replaces it.
  const bool bPortTaken = nReceiver != 0 && ve.GIPSVideo_GetLastError() == VIE_SOCKET_ERROR;
  Step("GIPSVideo_SetLocalReceiver", nReceiver);
  GIPSVideoCodecInst first;
  // Each receive codec starts as a copy of engine codec 0 and changes only its payload, name, size
  // and frame rate; if codec 0 cannot be read, no receive codec is registered.
  bool bFirst = ve.GIPSVideo_GetCodec(0, &first) == 0;
  for (int i = 0; bFirst && i < sipengine::g_nVideoReceiveCodecs; ++i) {
    const auto& r = sipengine::g_aVideoReceiveCodecs[i];
    GIPSVideoCodecInst codec = first;
    codec.pltype = r.nPayload;
    CopyText(codec.plname, sizeof(codec.plname), r.pszCodec);
    codec.width = r.nWidth;
    codec.height = r.nHeight;
    codec.frameRate = r.nFrameRate;
    Step("GIPSVideo_SetReceiveCodec", ve.GIPSVideo_SetReceiveCodec(nVideoChannel, &codec));
  }
  Step("GIPSVideo_EnableNACK", ve.GIPSVideo_EnableNACK(nVideoChannel, 1));
  Step("GIPSVideo_EnablePLI", ve.GIPSVideo_EnablePLI(nVideoChannel, 1));
  return bPortTaken ? kPortTaken : 0;
}

// Attaches the channel callbacks so that incoming codec changes reach VideoChannelCallbacks, then
// starts rendering and the engine. A renderer failure is only logged; a render or run failure
// returns -1.
int VideoEngineWrapper::StartReceive(int nVideoChannel)
{
  if (!m_bStarted) return -1;
  GipsVideoEngine& ve = *m_pVideoEngine;
  ve.GIPSVideo_SetChannelCallback(nVideoChannel, m_pChannelCallbacks.get());
  if (ve.GIPSVideo_AddRemoteRenderer(nVideoChannel, m_remoteWindow, 1, 0, 0, 1, 1) != 0)
    Error("GIPSVideo_AddRemoteRenderer", nVideoChannel);
  if (ve.GIPSVideo_StartRender(nVideoChannel) != 0) {
    Error("GIPSVideo_StartRender", nVideoChannel);
    return -1;
  }
  Info("GIPSVideo_StartRender", nVideoChannel);
  if (ve.GIPSVideo_Run() != 0) {
    Error("GIPSVideo_Run", nVideoChannel);
    return -1;
  }
  Info("GIPSVideo_Run", nVideoChannel);
  return 0;
}

// Fills codec from the first engine codec whose name starts with the payload's codec name. It
// returns false for payloads outside 34..127, for unmapped payloads, and when the engine is not
// started. H263 keeps the engine's settings apart from the bitrate, its payload number included.
// The others get 128x96 at 25 fps, bitrates 1000 and 300, and the requested payload; e.g. 122 maps
// to H264 and yields an H264 codec with pltype 122.
bool VideoEngineWrapper::BuildSendCodec(int nPayload, GIPSVideoCodecInst& codec)
{
  const char* pszCodec = nPayload >= 34 && nPayload <= 127 ? sipengine::VideoCodecForPayload(nPayload) : nullptr;
  if (pszCodec == nullptr || !m_bStarted) return false;
  int nCodecs = m_pVideoEngine->GIPSVideo_GetNofCodecs();
  for (int i = 0; i < nCodecs; ++i) {
    if (m_pVideoEngine->GIPSVideo_GetCodec(i, &codec) != 0 ||
        std::strncmp(codec.plname, pszCodec, std::strlen(pszCodec)) != 0)
      continue;
    if (std::strcmp(pszCodec, "H263") == 0) {
      codec.maxBitrate = 1000;
      return true;
    }
    codec.width = 128;
    codec.height = 96;
    codec.frameRate = 25;
    codec.maxBitrate = 1000;
    codec.startBitrate = 300;
    codec.pltype = nPayload;
    if (nPayload == 104) codec.codecSpecific[0] = 0;
    if (std::strcmp(pszCodec, "LSVX") == 0) {
      codec.codecSpecific[0] = 7;
      codec.codecSpecific[1] = 3;
      codec.codecSpecific[2] = 1;
    }
    return true;
  }
  return false;
}

// Builds and sets the send codec, asks the host to show the video window, then sets the
// destination. Any failing step logs and returns -1, so a destination failure comes after the
// window was already shown.
int VideoEngineWrapper::SetSendDestination(int nVideoChannel, const char* szAddress, int nPort, int nPayload)
{
  GIPSVideoCodecInst codec;
  if (!BuildSendCodec(nPayload, codec)) {
    char sz[200];
    std::snprintf(sz, sizeof(sz),
                  "\r\n#######ERROR: GetCodec in SetVideoSendDestination for channel %d, Payload %d, error %d\r\n",
                  nVideoChannel, nPayload, m_pVideoEngine ? m_pVideoEngine->GIPSVideo_GetLastError() : 0);
    Log(sz);
    return -1;
  }
  if (m_pVideoEngine->GIPSVideo_SetSendCodec(nVideoChannel, &codec, 0) != 0) {
    Error("GIPSVideo_SetSendCodec", nVideoChannel);
    return -1;
  }
  Info("GIPSVideo_SetSendCodec", nVideoChannel);
  SipHostHooks().PostVideoShow(nVideoChannel, 1);
  if (m_pVideoEngine->GIPSVideo_SetSendDestination(nVideoChannel, nPort, szAddress, 0) != 0) {
    Error("GIPSVideo_SetSendDestination", nVideoChannel);
    return -1;
  }
  Info("GIPSVideo_SetSendDestination", nVideoChannel);
  return 0;
}

int VideoEngineWrapper::StartSend(int nVideoChannel)
{
  if (!m_bStarted) return -1;
  if (m_pVideoEngine->GIPSVideo_StartSend(nVideoChannel) != 0) {
    Error("GIPSVideo_StartSend", nVideoChannel);
    return -1;
  }
  Info("GIPSVideo_StartSend", nVideoChannel);
  return 0;
}

// Stops sending and rendering separately, logging each result. It needs only an engine to exist,
// not a started one.
void VideoEngineWrapper::StopChannel(int nVideoChannel)
{
  if (!m_pVideoEngine) return;
  if (m_pVideoEngine->GIPSVideo_StopSend(nVideoChannel) != 0)
    Error("GIPSVideo_StopSend", nVideoChannel);
  else
    Info("GIPSVideo_StopSend", nVideoChannel);
  if (m_pVideoEngine->GIPSVideo_StopRender(nVideoChannel) != 0)
    Error("GIPSVideo_StopRender", nVideoChannel);
  else
    Info("GIPSVideo_StopRender", nVideoChannel);
}

int VideoEngineWrapper::DeleteChannel(int nVideoChannel)
{
  if (!m_pVideoEngine) return -1;
  StopChannel(nVideoChannel);
  // With at most one channel counted, the whole engine is stopped before that channel is deleted.
  if (m_nChannels < 2) m_pVideoEngine->GIPSVideo_Stop();
  int nResult = m_pVideoEngine->GIPSVideo_DeleteChannel(nVideoChannel);
  if (nResult != 0)
    Error("GIPSVideo_DeleteChannel", nVideoChannel);
  else
    Info("GIPSVideo_DeleteChannel", nVideoChannel);
  // The count drops even when the deletion failed, and never goes below 0.
  if (m_nChannels > 0) --m_nChannels;
  if (m_nChannels == 0) {
    // The video window closes even when the engine refused the deletion.
    SipHostHooks().PostVideoShow(nVideoChannel, 0);
    char sz[100];
    std::snprintf(sz, sizeof(sz), "\r\n#######INFO: closing video dlg for channel %d\r\n", nVideoChannel);
    Log(sz);
  }
  return nResult == 0 ? 0 : -1;
}

bool VideoEngineWrapper::CanSendPayload(int nPayload)
{
  GIPSVideoCodecInst codec;
  return BuildSendCodec(nPayload, codec);
}

SVideoSdpLines VideoEngineWrapper::GetSdpLines() const
{
  SVideoSdpLines lines;
  // The offer is the same whatever the camera or engine state: three payloads, and their rtpmap
  // lines joined together.
  lines.strPayloads = sipengine::g_pszVideoOfferPayloads;
  for (const char* psz : sipengine::g_apszVideoOfferRtpmaps) lines.strRtpmaps += psz;
  return lines;
}

// Walks the device indexes until the engine refuses one, skipping names that contain "(VFW)".
// Always returns 1; with no engine the count is 0.
int VideoEngineWrapper::CountCaptureDevices(int* pCount, int* pError)
{
  SetError(pError, 0);
  int nCount = 0;
  if (m_pVideoEngine) {
    char szName[256];
    for (int i = 0; m_pVideoEngine->GIPSVideo_GetCaptureDevice(i, szName, int(sizeof(szName))) == 0; ++i) {
      if (std::strstr(szName, "(VFW)") != nullptr) continue;  // old Video for Windows drivers are never used
      ++nCount;
      m_nCaptureDevice = i;
      if (m_szCaptureDevice[0] == 0) CopyText(m_szCaptureDevice, sizeof(m_szCaptureDevice), szName);
    }
  }
  if (pCount != nullptr) *pCount = nCount;
  return 1;
}

// Returns 1 when the engine has a device at nIndex and 0 otherwise; before the start it returns 0
// with error 1.
int VideoEngineWrapper::GetCaptureDeviceName(int nIndex, char* szName, int nLength, int* pError)
{
  SetError(pError, 0);
  if (!m_bStarted) {
    SetError(pError, 1);
    return 0;
  }
  return m_pVideoEngine->GIPSVideo_GetCaptureDevice(nIndex, szName, nLength) == 0 ? 1 : 0;
}

void VideoEngineWrapper::ProbeCaptureSizes()
{
  // All six flags are cleared first, so that without an engine or a device no size is reported.
  // Capabilities are read by index until the engine refuses one, and a flag is set on an exact
  // width and height match; e.g. 320x240 sets index 3.
  for (bool& b : m_abCaptureSizes) b = false;
  if (!m_pVideoEngine || m_nCaptureDevice < 0) return;
  GIPSVideoCaptureCapability cap;
  for (int i = 0; m_pVideoEngine->GIPSVideo_GetCaptureCapabilities(m_nCaptureDevice, i, &cap) == 0; ++i)
    for (int s = 0; s < 6; ++s)
      if (cap.width == s_anCaptureSizes[s][0] && cap.height == s_anCaptureSizes[s][1]) m_abCaptureSizes[s] = true;
}

// Gives error 1 before the start and error 3 when the engine rejects the device. On success the
// name is kept for SetupChannel, the local renderer is added, and the engine is run again.
int VideoEngineWrapper::SelectCaptureDevice(const char* szName, int* pError)
{
  SetError(pError, 0);
  if (!m_bStarted) {
    SetError(pError, 1);
    return 0;
  }
  if (m_pVideoEngine->GIPSVideo_SetCaptureDevice(szName) != 0) {
    SetError(pError, 3);
    return 0;
  }
  SetCaptureDeviceName(szName);
  m_pVideoEngine->GIPSVideo_AddLocalRenderer(m_localWindow, 0, 0, 0, 1, 1);
  m_pVideoEngine->GIPSVideo_Run();
  return 1;
}

void VideoEngineWrapper::SetCaptureDeviceName(const char* szName)
{
  CopyText(m_szCaptureDevice, sizeof(m_szCaptureDevice), szName);
}

int VideoEngineWrapper::ShowCameraSettings()
{
  if (!m_bStarted) return -1;
  return m_pVideoEngine->GIPSVideo_ShowCaptureSettings("camera config") == 0 ? 0 : -1;
}

// Returns 0 before the start and whenever bStop is set; otherwise returns 1 only if sending
// starts.
int VideoEngineWrapper::EnableSend(int nVideoChannel, bool bStop)
{
  if (!m_bStarted) return 0;
  if (bStop) {
    m_pVideoEngine->GIPSVideo_StopSend(nVideoChannel);
    return 0;
  }
  return m_pVideoEngine->GIPSVideo_StartSend(nVideoChannel) == 0 ? 1 : 0;
}

// Returns 0 with error 1 when there is no engine; otherwise returns 1 if the engine stops.
int VideoEngineWrapper::Stop(int* pError)
{
  SetError(pError, 0);
  if (!m_pVideoEngine) {
    SetError(pError, 1);
    return 0;
  }
  return m_pVideoEngine->GIPSVideo_Stop() == 0 ? 1 : 0;
}

// Returns -1 when not started. The voice engine, the windows and the device name are kept, so Init
// can restart with them.
int VideoEngineWrapper::Terminate()
{
  if (!m_bStarted) return -1;
  m_pVideoEngine->GIPSVideo_Stop();
  m_pVideoEngine->GIPSVideo_Terminate();
  m_pChannelCallbacks.reset();
  m_pEngineCallbacks.reset();
  m_pVideoEngine.reset();
  m_nChannels = 0;
  m_bStarted = false;
  return 0;
}

// Only the first call of a preview saves the call windows, so repeated previews still restore the
// original ones. The engine restarts with the preview window as its local window. The result is 1
// whether or not the restart worked; Init reports the failure in pError.
int VideoEngineWrapper::StartPreview(GIPSVideoWindow window, int* pError)
{
  SetError(pError, 0);
  if (!m_bStarted) {
    SetError(pError, 1);
    return 0;
  }
  if (!m_bPreview) {
    m_savedLocalWindow = m_localWindow;
    m_savedRemoteWindow = m_remoteWindow;
    m_bPreview = true;
  }
  Terminate();
  if (Init(m_hMainWindow, m_pVoiceEngine, window, m_remoteWindow, m_nKeptValue, pError, true) == 1)
    m_pVideoEngine->GIPSVideo_AddLocalRenderer(window, 0, 0, 0, 1, 1);
  return 1;
}

// Without an active preview nothing happens. Otherwise the engine restarts with the saved windows,
// and the result is always 1.
int VideoEngineWrapper::StopPreview(int* pError)
{
  SetError(pError, 0);
  if (!m_bPreview) return 1;
  m_bPreview = false;
  Terminate();
  Init(m_hMainWindow, m_pVoiceEngine, m_savedLocalWindow, m_savedRemoteWindow, m_nKeptValue, pError, true);
  return 1;
}
