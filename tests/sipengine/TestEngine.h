// One engine under test, configured like the application does, with its events recorded.
#pragma once

#include "platform/voice/FakeVoiceEngine.h"
#include "sipengine/GipsSipVoiceEngine.h"
#include "tests/sipengine/SipTestPeers.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace siptest {

struct CEngineConfig {
  std::string strAor = "alice@127.0.0.1";
  std::string strDisplay = "Alice";
  std::string strProxy;  // "127.0.0.1:port"; empty for none
  std::string strUser = "alice";
  std::optional<std::string> strPassword = std::string("secret");
  int nPublicPort = 0;
  std::optional<std::string> strPublicHost;
  std::string strUserAgent = "VelorinTest/1.0";
  std::string strSipLog;
  bool bReceiver = true;
  GipsVoiceEngineLib* pVoiceEngine = nullptr;  // not owned
  VideoEngineWrapper* pVideoEngine = nullptr;  // not owned
  std::string strCodecPriority = "PCMU PCMA";
};

// The voice engine as the application hands it to the SIP engine: initialised, each call's channel
// made and receiving on its port ({channel, port}); its call log starts empty.
void PrepareVoice(CFakeVoiceEngine& voice, const std::vector<std::pair<int, int>>& channels);

class CTestEngine {
 public:
  explicit CTestEngine(const CEngineConfig& config);
  ~CTestEngine();
  GipsSipVoiceEngine* operator->() { return m_pEngine; }
  int InitResult() const { return m_nInit; }
  int LocalPort() const { return m_nLocalPort; }
  // Terminate and wait until the engine says it has ended; false when it did not in time.
  bool TerminateAndWait(std::chrono::milliseconds timeout = 10s);

  CEventRecorder events;

 private:
  GipsSipVoiceEngine* m_pEngine = nullptr;
  int m_nInit = -1;
  int m_nLocalPort = 0;
  bool m_bTerminated = false;
};

}  // namespace siptest
