// The audio mixer and the speaker and microphone controls of the main page: the sound server's
// speakers mute and volume and microphone volume are shown on the page as they change; the
// speakers are muted through the mixer, the microphone of the current call through the voice
// engine.
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/Trace.h"

// Holds the speaker mute as last set: -1 from the mute buttons or from a mixer read that found it
// muted, 1 from the toggle button, 0 for on. Only zero against nonzero matters to MutedText and to
// the toggle.
int16_t g_bSpeakerMuted = 0;
// Holds the microphone mute in the same way; SetMicrophoneState and ApplyMicrophoneMute turn any
// nonzero value into 1 for the voice engine.
int16_t g_bMicMuted = 0;
// Last speaker volume read from the mixer by OnMixerCtrlChange; nothing else in this file writes
// it.
int32_t g_nSpeakerVolume = 0;
// Last microphone volume read by OnMixerCtrlChange, kept alongside the speaker's.
int32_t g_nMicVolume = 0;

namespace {

using platform::system::MixerLine;

// The component types LineOf accepts; any other value makes GetMasterMuteControl and
// GetVolumeControl fail.
constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;

// Control ids: one per line and kind.
constexpr uint32_t kSpeakerMuteControl = 1;
// Ids start at 1 because 0 in m_nMuteControlId or m_nVolumeControlId means no control has been
// chosen, and the get and set methods refuse then.
constexpr uint32_t kSpeakerVolumeControl = 2;
constexpr uint32_t kMicMuteControl = 3;
constexpr uint32_t kMicVolumeControl = 4;

std::optional<MixerLine> LineOf(uint32_t nComponentType)
{
  if (nComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) return MixerLine::Speakers;
  if (nComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) return MixerLine::Microphone;
  return std::nullopt;
}

// Only the two speaker ids give Speakers; every other id, 0 included, falls to Microphone, which
// is why callers check for 0 first.
MixerLine LineOfControl(uint32_t nControlId)
{
  return nControlId == kSpeakerMuteControl || nControlId == kSpeakerVolumeControl ? MixerLine::Speakers
                                                                                  : MixerLine::Microphone;
}

const char* MutedText(int16_t bMuted)
{
  return bMuted != 0 ? "muted" : "on";
}

}  // namespace

// Clears the chosen mute control before opening, so a failed open leaves GetMuteValue and
// SetMuteValue refusing. The result is always true; m_nMixerDevices (1 or 0) tells whether a mixer
// was opened.
bool CHtmlDlg::OpenMixer()
{
  m_hMixer.reset();
  m_strMixerLineName.clear();
  m_strMuteControlName.clear();
  m_nMuteControlId = 0;
  const HWND hWnd = m_hWnd;
  // The callback captures only the window handle and posts MM_MIXM_CONTROL_CHANGE, so each mixer
  // change is handled later by OnMixerCtrlChange through the window's message queue; the control
  // id put in lParam is not read there.
  m_hMixer = MainWindowServices().OpenAudioMixer([hWnd](MixerLine line) {
    ::PostMessage(hWnd, MM_MIXM_CONTROL_CHANGE, 0,
                  static_cast<LPARAM>(line == MixerLine::Speakers ? kSpeakerVolumeControl : kMicVolumeControl));
  });
  m_nMixerDevices = m_hMixer ? 1 : 0;
  return true;
}

bool CHtmlDlg::CloseMixer()
{
  m_hMixer.reset();
  return true;
}

// Selects the mute control that GetMuteValue and SetMuteValue then act on, so it must run before
// them. On an unknown type, a missing mixer or a line without a name it returns false and leaves
// the previous selection in place.
bool CHtmlDlg::GetMasterMuteControl(uint32_t nComponentType)
{
  const auto line = LineOf(nComponentType);
  if (!m_hMixer || !line) return false;
  const auto name = m_hMixer->LineName(*line);
  if (!name) return false;
  m_strMixerLineName = *name;
  m_strMuteControlName = "Mute";
  m_nMuteControlId = *line == MixerLine::Speakers ? kSpeakerMuteControl : kMicMuteControl;
  return true;
}

// Selects the volume control for GetVolumeValue and reports the range 0 to 65535. It shares
// m_strMixerLineName with the mute selection, so that name is the one from whichever selection ran
// last.
bool CHtmlDlg::GetVolumeControl(uint32_t nComponentType)
{
  const auto line = LineOf(nComponentType);
  if (!m_hMixer || !line) return false;
  const auto name = m_hMixer->LineName(*line);
  if (!name) return false;
  m_strMixerLineName = *name;
  m_strVolumeControlName = "Volume";
  m_nVolumeMinimum = 0;
  m_nVolumeMaximum = 65535;
  m_nVolumeControlId = *line == MixerLine::Speakers ? kSpeakerVolumeControl : kMicVolumeControl;
  return true;
}

// nValue is written only on success; on failure the caller's value stays as it was.
bool CHtmlDlg::GetMuteValue(long& nValue)
{
  if (!m_hMixer || m_nMuteControlId == 0) return false;
  const auto muted = m_hMixer->GetMute(LineOfControl(m_nMuteControlId));
  if (!muted) return false;
  nValue = *muted ? 1 : 0;
  return true;
}

bool CHtmlDlg::GetVolumeValue(long& nValue)
{
  if (!m_hMixer || m_nVolumeControlId == 0) return false;
  const auto volume = m_hMixer->GetVolume(LineOfControl(m_nVolumeControlId));
  if (!volume) return false;
  nValue = static_cast<long>(*volume);
  return true;
}

bool CHtmlDlg::SetMuteValue(long nValue)
{
  if (!m_hMixer || m_nMuteControlId == 0) return false;
  return m_hMixer->SetMute(LineOfControl(m_nMuteControlId), nValue != 0);
}

// Rereads three values whatever control changed: speaker mute, speaker volume and microphone
// volume, each by select then read. A failing step is traced and the others still run. The
// microphone mute is not read here, as it is held by the voice engine.
LRESULT CHtmlDlg::OnMixerCtrlChange(WPARAM, LPARAM)
{
  long nValue = 0;
  if (GetMasterMuteControl(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)) {
    if (GetMuteValue(nValue)) {
      // A muted reading is stored as -1, the same value the mute buttons use.
      g_bSpeakerMuted = nValue != 0 ? -1 : 0;
      SetDialerState(DIALER_STATE_SPEAKER_STATE, MutedText(g_bSpeakerMuted));
    } else {
      DialerTrace("CHtmlDlg::OnMixerCtrlChange speaker mute failed\r\n");
    }
  }
  if (GetVolumeControl(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)) {
    if (GetVolumeValue(nValue)) {
      g_nSpeakerVolume = static_cast<int32_t>(nValue);
      // The page gets the volume as decimal text, e.g. 32768 becomes "32768".
      SetDialerState(DIALER_STATE_SPEAKER_VOLUME, FormatWin("%ld", nValue));
    } else {
      DialerTrace("CHtmlDlg::OnMixerCtrlChange speaker volume failed\r\n");
    }
  }
  if (GetVolumeControl(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)) {
    if (GetVolumeValue(nValue)) {
      g_nMicVolume = static_cast<int32_t>(nValue);
      SetDialerState(DIALER_STATE_MICROPHONE_VOLUME, FormatWin("%ld", nValue));
    } else {
      DialerTrace("CHtmlDlg::OnMixerCtrlChange mic volume failed\r\n");
    }
  }
  return 0;
}

// The global and the page take the requested state even when the mixer cannot be set, so the page
// shows what was asked for. Any nonzero nState mutes, as SetMuteValue tests nValue != 0.
int CHtmlDlg::SetSpeakerState(int nState)
{
  DialerTrace("SetSpeakerState \r\n");
  g_bSpeakerMuted = static_cast<int16_t>(nState);
  if (!GetMasterMuteControl(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)) {
    DialerTrace("CHtmlDlg::SetSpeakerState GetMasterMuteControl() failed\r\n");
  } else if (!SetMuteValue(nState)) {
    DialerTrace("CHtmlDlg::SetSpeakerState speaker mute failed\r\n");
  }
  SetDialerState(DIALER_STATE_SPEAKER_STATE, MutedText(g_bSpeakerMuted));
  return 0;
}

// The current call's channel gets the mute directly; the conference members and the saved call go
// through ApplyMicrophoneMute, which skips channels that were never created.
int CHtmlDlg::SetMicrophoneState(int nState)
{
  DialerTrace("SetMicrophoneState \r\n");
  g_bMicMuted = static_cast<int16_t>(nState);
  if (m_pVoiceEngine) {
    const int nOn = g_bMicMuted != 0 ? 1 : 0;
    if (const int r = m_pVoiceEngine->GIPSVE_MuteMic(m_CurrentChannel.m_nVoiceChannel, nOn); r != 0)
      DialerTrace(nOn ? "GIPSVE_MuteMic(1) returns %d, error %d\r\n" : "GIPSVE_MuteMic(0) returns %d, error %d\r\n", r,
                  m_pVoiceEngine->GIPSVE_GetLastError());
  }
  // the microphone reaches every call the user talks to: the conference's members and the
  // answered call waiting behind a ringing one
  for (const auto& pMember : m_ConferenceCalls) ApplyMicrophoneMute(pMember->m_Channel);
  ApplyMicrophoneMute(m_SavedCall.m_Channel);
  SetDialerState(DIALER_STATE_MICROPHONE_STATE, MutedText(g_bMicMuted));
  return 0;
}

// A new, answered or resumed call sends with the mute the page shows.
void CHtmlDlg::ApplyMicrophoneMute(const GIPSChannel& channel)
{
  // A negative voice channel stands for no channel, so nothing is sent and no error is traced.
  if (!m_pVoiceEngine || channel.m_nVoiceChannel < 0) return;
  const int nOn = g_bMicMuted != 0 ? 1 : 0;
  if (const int r = m_pVoiceEngine->GIPSVE_MuteMic(channel.m_nVoiceChannel, nOn); r != 0)
    DialerTrace(nOn ? "GIPSVE_MuteMic(1) returns %d, error %d\r\n" : "GIPSVE_MuteMic(0) returns %d, error %d\r\n", r,
                m_pVoiceEngine->GIPSVE_GetLastError());
}

HRESULT CHtmlDlg::OnButtonMuteSpeaker(IHTMLElement*)
{
  DialerTrace("OnButtonMuteSpeaker \r\n");
  SetSpeakerState(-1);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonMuteMicrophone(IHTMLElement*)
{
  DialerTrace("OnButtonMuteMicrophone \r\n");
  SetMicrophoneState(-1);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonMuteAll(IHTMLElement*)
{
  DialerTrace("OnButtonMuteAll \r\n");
  SetSpeakerState(-1);
  SetMicrophoneState(-1);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonUnMuteSpeaker(IHTMLElement*)
{
  DialerTrace("OnButtonUnMuteSpeaker \r\n");
  SetSpeakerState(0);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonUnMuteMicrophone(IHTMLElement*)
{
  DialerTrace("OnButtonUnMuteMicrophone \r\n");
  SetMicrophoneState(0);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonUnMuteAll(IHTMLElement*)
{
  DialerTrace("OnButtonUnMuteAll \r\n");
  SetSpeakerState(0);
  SetMicrophoneState(0);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonMicrophoneState(IHTMLElement*)
{
  DialerTrace("OnButtonMicrophoneState\r\n");
  // Toggle: 0 becomes 1, and any nonzero value, including the -1 of the mute buttons, becomes 0.
  SetMicrophoneState(g_bMicMuted == 0 ? 1 : 0);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonSpeakerState(IHTMLElement*)
{
  DialerTrace("OnButtonSpeakerState\r\n");
  SetSpeakerState(g_bSpeakerMuted == 0 ? 1 : 0);
  return S_OK;
}
