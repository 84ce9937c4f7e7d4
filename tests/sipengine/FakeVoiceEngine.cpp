#include "tests/sipengine/FakeVoiceEngine.h"

#include <algorithm>
#include <cstring>

namespace siptest {

GIPSAudioCodecInst Codec(int nPayload, const char* pszName, int nClockRate, int nPacSize, int nRate)
{
  GIPSAudioCodecInst c;
  c.pltype = nPayload;
  // At most one byte less than plname's size is copied.
  std::strncpy(c.plname, pszName, sizeof c.plname - 1);
  c.plfreq = nClockRate;
  c.pacsize = nPacSize;
  c.channels = 1;
  c.rate = nRate;
  return c;
}

CFakeVoiceEngine::CFakeVoiceEngine()
    : CFakeVoiceEngine({Codec(0, "PCMU", 8000), Codec(8, "PCMA", 8000), Codec(18, "G729", 8000, 160, 8000),
                        Codec(13, "CN", 8000, 240, 0), Codec(101, "telephone-event", 8000, 160, 0)})
{
}

CFakeVoiceEngine::CFakeVoiceEngine(std::vector<GIPSAudioCodecInst> codecs) : m_codecs(std::move(codecs)) {}

void CFakeVoiceEngine::Fail(const std::string& strOperation)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failing.insert(strOperation);
}

std::vector<std::string> CFakeVoiceEngine::Calls() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

size_t CFakeVoiceEngine::Count(const std::string& strCall) const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), strCall));
}

void CFakeVoiceEngine::ClearCalls()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.clear();
}

int CFakeVoiceEngine::Record(const std::string& strOperation, const std::string& strCall)
{
  // The callback runs before the mutex is taken, so it may call Calls or Count without locking a
  // mutex this thread already holds.
  if (m_fnOnCall)
    m_fnOnCall(strCall);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(strCall);
  // The line is recorded even when the operation is set to fail.
  return m_failing.count(strOperation) ? -1 : 0;
}

int CFakeVoiceEngine::GIPSVE_GetVersion(char* szVersion, int nLength)
{
  static const char kText[] = "Fake voice engine 1.0";
  // The buffer must hold the 21 characters and their terminator, 22 bytes, or nothing is copied.
  if (nLength < static_cast<int>(sizeof kText))
    return -1;
  std::memcpy(szVersion, kText, sizeof kText);
  return 0;
}

int CFakeVoiceEngine::GIPSVE_CreateChannel()
{
  // A failing create hands out no number, so the next successful create still gets the next number
  // in line.
  if (Record("CreateChannel", "CreateChannel") != 0)
    return -1;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nNextChannel++;
}

int CFakeVoiceEngine::GIPSVE_DeleteChannel(int n) { return Record("DeleteChannel", "DeleteChannel " + std::to_string(n)); }
int CFakeVoiceEngine::GIPSVE_SetRecPort(int n, int nPort, int, const char* szLocalIp, int)
{
  // A null local IP is written as "-".
  return Record("SetRecPort", "SetRecPort " + std::to_string(n) + " " + std::to_string(nPort) + " " +
                                  (szLocalIp ? szLocalIp : "-"));
}
// This operation answers -1 and is never recorded.
int CFakeVoiceEngine::GIPSVE_GetRecPort(int) { return -1; }
int CFakeVoiceEngine::GIPSVE_SetSendIP(int n, const char* szIp)
{
  return Record("SetSendIP", "SetSendIP " + std::to_string(n) + " " + (szIp ? szIp : "-"));
}
int CFakeVoiceEngine::GIPSVE_SetSendPort(int n, int nPort, int)
{
  return Record("SetSendPort", "SetSendPort " + std::to_string(n) + " " + std::to_string(nPort));
}
int CFakeVoiceEngine::GIPSVE_StartListen(int n) { return Record("StartListen", "StartListen " + std::to_string(n)); }
int CFakeVoiceEngine::GIPSVE_StopListen(int n) { return Record("StopListen", "StopListen " + std::to_string(n)); }
int CFakeVoiceEngine::GIPSVE_StartPlayout(int n) { return Record("StartPlayout", "StartPlayout " + std::to_string(n)); }
int CFakeVoiceEngine::GIPSVE_StopPlayout(int n) { return Record("StopPlayout", "StopPlayout " + std::to_string(n)); }
int CFakeVoiceEngine::GIPSVE_StartSend(int n) { return Record("StartSend", "StartSend " + std::to_string(n)); }
int CFakeVoiceEngine::GIPSVE_StopSend(int n) { return Record("StopSend", "StopSend " + std::to_string(n)); }

int CFakeVoiceEngine::GIPSVE_GetNofCodecs()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  // The codec count is not recorded. Failure is checked directly and answers -1 instead of the
  // table size.
  return m_failing.count("GetNofCodecs") ? -1 : static_cast<int>(m_codecs.size());
}

int CFakeVoiceEngine::GIPSVE_GetCodec(int nIndex, GIPSAudioCodecInst* pCodec)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  // A failing operation, an index outside the table or a null codec pointer all give -1, and none
  // of them is recorded.
  if (m_failing.count("GetCodec") || nIndex < 0 || nIndex >= static_cast<int>(m_codecs.size()) || !pCodec)
    return -1;
  *pCodec = m_codecs[static_cast<size_t>(nIndex)];
  return 0;
}

int CFakeVoiceEngine::GIPSVE_SetSendCodec(int n, const GIPSAudioCodecInst* pCodec, int)
{
  // A null codec is written as "- -1": name first, then payload type.
  return Record("SetSendCodec", "SetSendCodec " + std::to_string(n) + " " + (pCodec ? pCodec->plname : "-") + " " +
                                    std::to_string(pCodec ? pCodec->pltype : -1));
}

int CFakeVoiceEngine::GIPSVE_GetCurrentSendCodec(int, GIPSAudioCodecInst*) { return -1; }

int CFakeVoiceEngine::GIPSVE_SetDTMFPayloadType(int n, int nPayloadType)
{
  return Record("SetDTMFPayloadType", "SetDTMFPayloadType " + std::to_string(n) + " " + std::to_string(nPayloadType));
}

int CFakeVoiceEngine::GIPSVE_SetRecPayloadType(int n, const GIPSAudioCodecInst* pCodec)
{
  // Here the payload type comes before the name. A null codec is written as -1 with an empty name.
  return Record("SetRecPayloadType", "SetRecPayloadType " + std::to_string(n) + " " +
                                         std::to_string(pCodec ? pCodec->pltype : -1) + " " +
                                         (pCodec ? pCodec->plname : ""));
}

int CFakeVoiceEngine::GIPSVE_SendDTMF(int n, int nEvent, int nInBand, int nPlayLocal, int nLengthMs, int nAttenuationDb)
{
  // All six arguments are written in order, as given.
  return Record("SendDTMF", "SendDTMF " + std::to_string(n) + " " + std::to_string(nEvent) + " " +
                                std::to_string(nInBand) + " " + std::to_string(nPlayLocal) + " " +
                                std::to_string(nLengthMs) + " " + std::to_string(nAttenuationDb));
}

int CFakeVoiceEngine::GIPSVE_SetSpeakerVolume(int nLevel)
{
  return Record("SetSpeakerVolume", "SetSpeakerVolume " + std::to_string(nLevel));
}

int CFakeVoiceEngine::GIPSVE_MuteMic(int n, int nMute)
{
  return Record("MuteMic", "MuteMic " + std::to_string(n) + " " + std::to_string(nMute));
}

int CFakeVoiceEngine::GIPSVE_AddToConference(int n, int nEnable, int, int)
{
  return Record("AddToConference", "AddToConference " + std::to_string(n) + " " + std::to_string(nEnable));
}

}  // namespace siptest
