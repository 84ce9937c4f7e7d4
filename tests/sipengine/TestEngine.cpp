/*
 * Builds one SIP voice engine for a test and takes it down again. The constructor applies the
 * configuration in a fixed order (callback, proxy, credentials, public address, local ports,
 * codecs) and calls Init only after all of these, keeping its result. The destructor terminates
 * and waits only when Init returned 0, and then always deletes the engine.
 */
#include "tests/sipengine/TestEngine.h"

#include <thread>

namespace siptest {

void PrepareVoice(CFakeVoiceEngine& voice, const std::vector<std::pair<int, int>>& channels)
{
  // ClearCalls comes after the channels are opened, so these set-up calls are not in the call log
  // the test later checks.
  voice.GIPSVE_Init(0, 0, 0, 0, 0, 0);
  for (const auto& [nChannel, nPort] : channels) voice.OpenChannel(nChannel, nPort);
  voice.ClearCalls();
}

CTestEngine::CTestEngine(const CEngineConfig& config)
{
  m_pEngine = CreateSipVoiceEngine(config.pVoiceEngine, config.pVideoEngine,
                                   config.strSipLog.empty() ? nullptr : config.strSipLog.c_str());
  // Without bReceiver no callback is set, and events records nothing.
  if (config.bReceiver) m_pEngine->GIPSSipVoice_SetCallback(0, &events);
  if (!config.strProxy.empty()) {
    m_pEngine->GIPSSipVoice_SetProxy(config.strProxy.c_str());
    m_pEngine->GIPSSipVoice_SetProxyPort(std::stoi(config.strProxy.substr(config.strProxy.rfind(':') + 1)));
  }
  m_pEngine->GIPSSipVoice_SetCredentials(config.strUser.c_str(),
                                         config.strPassword ? config.strPassword->c_str() : nullptr, "");
  m_pEngine->GIPSSipVoice_SetPublicAddress(config.nPublicPort,
                                           config.strPublicHost ? config.strPublicHost->c_str() : nullptr);
  m_nLocalPort = FreeSipPort();
  m_pEngine->GIPSSipVoice_SetLocalPorts(m_nLocalPort, 58024, 65534, "127.0.0.1");
  m_pEngine->GIPSSipVoice_SetCodecPriority(config.strCodecPriority.c_str());
  m_nInit =
      m_pEngine->GIPSSipVoice_Init(config.strAor.c_str(), config.strDisplay.c_str(), 0, config.strUserAgent.c_str());
}

bool CTestEngine::TerminateAndWait(std::chrono::milliseconds timeout)
{
  // A second call, or an engine that already reports itself ended, does not call Terminate again.
  if (m_bTerminated || m_pEngine->GIPSSipVoice_IsTerminated()) return m_bTerminated = true;
  // A refused Terminate returns false without waiting and leaves m_bTerminated false.
  if (m_pEngine->GIPSSipVoice_Terminate() != 0) return false;
  m_bTerminated = testsupport::WaitFor([this] { return m_pEngine->GIPSSipVoice_IsTerminated(); }, timeout);
  return m_bTerminated;
}

CTestEngine::~CTestEngine()
{
  // An engine whose Init failed is deleted without being terminated.
  if (m_nInit == 0) TerminateAndWait();
  m_pEngine->GIPSSipVoice_Delete();
}

}  // namespace siptest
