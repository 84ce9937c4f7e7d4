/*
 * Sends text MESSAGE requests to one target, one at a time, in queue order. Page creates the
 * handle on first use and queues the text. SendNext sends the queue's head, and OnEvent takes each
 * final answer, drops the head and sends the next.
 */
#include "sipengine/CPagerMessage.h"

#include "sipengine/SipVoiceEngine.h"

CPagerMessage::CPagerMessage(SipVoiceEngine& engine, std::string strTarget)
    : m_Engine(engine), m_strTarget(std::move(strTarget))
{
}

bool CPagerMessage::Page(const std::string& strText)
{
  // A finished usage takes no more text.
  if (IsDone()) return false;
  if (!Handle()) {
    nua_handle_t* pHandle = nua_handle(m_Engine.Stack().Nua(), static_cast<CSipUsage*>(this),
                                       SIPTAG_TO_STR(m_strTarget.c_str()), TAG_END());
    if (!pHandle) return false;
    SetHandle(pHandle);
  }
  m_queue.push_back(strText);
  // While a MESSAGE awaits its final answer, new text only waits in the queue.
  if (!m_bBusy) SendNext();
  return true;
}

void CPagerMessage::SendNext()
{
  if (m_queue.empty() || !Handle()) return;
  m_bBusy = true;
  // Challenge state is cleared for each message, so one message's challenge answers never carry
  // over to the next.
  m_Challenges.Reset();
  std::string strVia = m_Engine.Profile().ViaText();
  nua_message(Handle(), SIPTAG_CONTENT_TYPE_STR("text/plain"), SIPTAG_PAYLOAD_STR(m_queue.front().c_str()),
              TAG_IF(!strVia.empty(), SIPTAG_VIA_STR(strVia.c_str())), TAG_END());
}

void CPagerMessage::OnEvent(const CNuaEvent& ev)
{
  if (ev.event != nua_r_message || ev.nStatus < 200) return;
  if ((ev.nStatus == 401 || ev.nStatus == 407) && m_Challenges.Answer(ev, m_Engine.Profile().credential))
    return;                                                                          // sent again with the credential
  // A failed message is only logged; it is still removed and the next one is sent.
  if (ev.nStatus >= 300) m_Engine.RaiseLog(1, "GipsPagerMessageHandler onFailure");  // that message is dropped
  m_bBusy = false;
  if (!m_queue.empty()) m_queue.pop_front();
  SendNext();
}
