// The keypad: while dialling a key goes into the dial field and sounds locally; during a call it
// goes to the far end as a DTMF event (RFC 2833).
#include <cerrno>
#include <cstdio>

#include "platform/sound/PlaySound.h"
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/Trace.h"

namespace {

// The local tone of each key, 0 to 11 (10 the star, 11 the hash).
constexpr int kKeyTones[12] = {169, 155, 156, 157, 158, 159, 160, 161, 162, 163, 154, 168};
// The last key's tone name; the flash key keeps it.
char g_szToneName[30] = "";

}  // namespace

void CHtmlDlg::OnKeypad(int nKey)
{
  if (CanEditDialString()) {
    std::string strText;
    if (nKey >= 0 && nKey <= 9)
      strText = std::to_string(nKey);
    else if (nKey == 10)
      strText = m_nCallType == 0 ? "*" : m_nCallType == 1 ? "." : "";
    SetDialerState(DIALER_STATE_DIGIT_INSERT, strText);
  }
  SendDTMF(nKey);
}

HRESULT CHtmlDlg::OnButtonKeypad0(IHTMLElement*)
{
  OnKeypad(0);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypad1(IHTMLElement*)
{
  OnKeypad(1);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypad2(IHTMLElement*)
{
  OnKeypad(2);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypad3(IHTMLElement*)
{
  OnKeypad(3);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypad4(IHTMLElement*)
{
  OnKeypad(4);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypad5(IHTMLElement*)
{
  OnKeypad(5);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypad6(IHTMLElement*)
{
  OnKeypad(6);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypad7(IHTMLElement*)
{
  OnKeypad(7);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypad8(IHTMLElement*)
{
  OnKeypad(8);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypad9(IHTMLElement*)
{
  OnKeypad(9);
  return S_OK;
}
HRESULT CHtmlDlg::OnButtonKeypadStar(IHTMLElement*)
{
  OnKeypad(10);
  return S_OK;
}

HRESULT CHtmlDlg::OnButtonKeypadFlash(IHTMLElement*)
{
  SendDTMF(16);
  return S_OK;
}

void CHtmlDlg::SendDTMF(int nKey)
{
  if (nKey >= 0 && nKey <= 11) std::snprintf(g_szToneName, sizeof g_szToneName, "#%d", kKeyTones[nKey]);
  const int r = m_pSipEngine && m_CurrentChannel.m_nVoiceChannel >= 0
                    ? m_pSipEngine->GIPSSipVoice_SendDTMF(m_CurrentChannel, nKey, 0)
                    : -1;
  if (r != 0) {
    DialerTrace("GIPSVE_SendDTMF failed, returned %d, Call PlaySound() for %s\r\n", r, g_szToneName);
    if (!PlaySound(g_szToneName, nullptr, SND_RESOURCE | SND_ASYNC)) DialerTrace("PlaySound Failed with %d\r\n", errno);
  } else {
    DialerTrace("SendDTMF(%d) succeeded\r\n", nKey);
  }
  // a call in set-up or ringing keeps its state
  SetDialerState(DIALER_STATE_CALL, m_nCallState >= 2 || HasCallOrDialString() ? GetCallStateName() : "none");
}
