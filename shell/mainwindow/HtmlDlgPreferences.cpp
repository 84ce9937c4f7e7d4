// The user's preferences applied to the voice engine and the window.
#include <strings.h>

#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/Trace.h"

namespace {

// Index of the first device of that name (without regard to case), -1 (the system's default)
// when there is none.
int FindDevice(const std::vector<std::string>& devices, const std::string& strName, const char* pszTrace)
{
  for (size_t i = 0; i < devices.size(); ++i) {
    if (strcasecmp(devices[i].c_str(), strName.c_str()) == 0) {
      DialerTrace(pszTrace, devices[i], static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

void CHtmlDlg::SetDynamicPreferences()
{
  DialerTrace("SetDynamicPreferences()\n");
  if (g_bStoreConfiguration) SystemInfo();

  if (platform::ui::IWindow* pNative = GetNativeWindow()) {
    if (g_bAlwaysOnTop && !pNative->IsTopMost())
      SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    else if (!g_bAlwaysOnTop && pNative->IsTopMost())
      SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }

  const int nClass = GetNetworkClass(g_nBandwidth);
  if (g_bAutoDetectBandwidth == 0) {
    switch (nClass) {
      case 0: g_strCodecPriority = g_strCodecPriorityCustom2; break;
      case 1: g_strCodecPriority = g_strCodecPriorityCustom1; break;
      case 2: g_strCodecPriority = g_strCodecPriorityHigh; break;
      default: g_strCodecPriority = g_strCodecPriorityLow; break;
    }
  }

  if (m_pVoiceEngine) {
    const int nWaveIn =
        FindDevice(GetVoiceCaptureDevices(), g_strMicrophone, "SetDynamicPreferences() Selected Microphone [%s] #%d\n");
    const int nWaveOut =
        FindDevice(GetVoicePlayoutDevices(), g_strSpeaker, "SetDynamicPreferences() Selected Speaker [%s] #%d\n");
    if (const int r = m_pVoiceEngine->GIPSVE_SetSoundDevices(nWaveIn, nWaveOut, 0, 0, 0); r != 0)
      DialerTrace("SetSoundDevices() returned %d, error %d\n", r, m_pVoiceEngine->GIPSVE_GetLastError());
    if (const int r = m_pVoiceEngine->GIPSVE_SetNetworkStatus(nClass); r != 0)
      DialerTrace("SetNetworkStatus(%d) returned %d, error %d\r\n", nClass, r, m_pVoiceEngine->GIPSVE_GetLastError());
    const int nNR = static_cast<int>(g_bNoiseSuppression);
    if (const int r = m_pVoiceEngine->GIPSVE_SetNRStatus(nNR); r != 0)
      DialerTrace("GIPSVE_SetNRStatus(%d) returned %d, error %d\r\n", nNR, r, m_pVoiceEngine->GIPSVE_GetLastError());
    const int nEC = g_bNoEchoCancellation == 0 ? 1 : 0;
    if (const int r = m_pVoiceEngine->GIPSVE_SetECStatus(nEC); r != 0)
      DialerTrace("GIPSVE_SetECStatus(%d) returned %d, error %d\r\n", nEC, r, m_pVoiceEngine->GIPSVE_GetLastError());
    // voice activity detection belongs to a channel: the current call's takes the setting
    const int nVAD = static_cast<int>(g_bVAD);
    if (m_CurrentChannel.m_nVoiceChannel >= 0) {
      if (const int r = m_pVoiceEngine->GIPSVE_SetVADStatus(m_CurrentChannel.m_nVoiceChannel, nVAD, 0, 0); r != 0)
        DialerTrace("GIPSVE_SetVADStatus(%d) returned %d, error %d\r\n", nVAD, r, m_pVoiceEngine->GIPSVE_GetLastError());
    }
    const int nAGC = static_cast<int>(g_bAutomaticGainControl);
    if (const int r = m_pVoiceEngine->GIPSVE_SetAGCStatus(nAGC); r != 0)
      DialerTrace("GIPSVE_SetAGCStatus(%d) returned %d, error %d\r\n", nAGC, r, m_pVoiceEngine->GIPSVE_GetLastError());
  }

  MakeWindowTransparent(g_nTransparency);
  if (g_bTrayIcon) {
    m_tray.AddIcon();
    m_tray.AddIcon();
  } else {
    m_tray.RemoveIcon();
  }
}
