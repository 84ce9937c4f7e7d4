/*
 * Default services: each virtual forwards to the engine library, a connection test, the platform
 * system helpers or the standard clock. MainWindowServices returns the object a test installed
 * when there is one, otherwise the static real one, so callers never get null. The lookup and STUN
 * helpers build a fresh connection test bound to the given local address on every call.
 */
#include "shell/mainwindow/MainWindowServices.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "account/ConnectionTest.h"
#include "platform/net/SmtpTransport.h"
#include "platform/system/EventLog.h"
#include "platform/system/NetworkInterfaces.h"
#include "platform/system/ProcessLauncher.h"
#include "platform/system/ShellOpen.h"
#include "platform/video/GipsVideoEngine.h"
#include "platform/voice/GipsVoiceEngineLib.h"
#include "shell/settings/SystemUtils.h"
#include "sipengine/GipsSipVoiceEngine.h"

namespace {

CMainWindowServices g_realServices;
// Not owned; null selects the real services.
CMainWindowServices* g_pServices = nullptr;

}  // namespace

CMainWindowServices& MainWindowServices()
{
  // The choice is made on every call, so installing or clearing an object takes effect at the next
  // call.
  return g_pServices ? *g_pServices : g_realServices;
}

void SetMainWindowServices(CMainWindowServices* pServices)
{
  g_pServices = pServices;
}

GipsVoiceEngineLib* CMainWindowServices::VoiceEngine()
{
  return GetGipsVoiceEngine();
}

GipsSipVoiceEngine* CMainWindowServices::CreateSipEngine(GipsVoiceEngineLib* pVoiceEngine,
                                                         VideoEngineWrapper* pVideoEngine, const char* pszLogFile)
{
  return CreateSipVoiceEngine(pVoiceEngine, pVideoEngine, pszLogFile);
}

std::unique_ptr<GipsVideoEngine> CMainWindowServices::CreateVideoEngine()
{
  return CreateGipsVideoEngine();
}

void CMainWindowServices::LookupHost(const std::string& strLocalIp, const std::string& strHost)
{
  CConnectionTest test;
  test.m_strLocalIp = strLocalIp;
  // The name is looked up with port "80"; the outcome is discarded.
  test.DoLookup(strHost, "80");
}

void CMainWindowServices::DiscoverPublicAddress(const std::string& strLocalIp, std::string& strPublicIp)
{
  CConnectionTest test;
  test.m_strLocalIp = strLocalIp;
  test.DoSTUN(strPublicIp);
}

bool CMainWindowServices::ListSoundDevices(bool bCapture, std::vector<voice::SSoundDevice>& devices)
{
  return voice::EnumerateSoundDevices(bCapture, devices);
}

GIPSAECTuningWizard* CMainWindowServices::AecTuningWizard()
{
  return GetAecTuningWizard();
}

bool CMainWindowServices::RunSignalTest(CConnectionTest& test)
{
  return test.DoSignal();
}

bool CMainWindowServices::RunStunTest(CConnectionTest& test, std::string& strPublicIp)
{
  return test.DoSTUN(strPublicIp);
}

bool CMainWindowServices::RunTimeTest(CConnectionTest& test, const std::string& strServers)
{
  return test.DoTime(strServers);
}

bool CMainWindowServices::StartProcess(const std::string& strCommandLine, std::string& strError)
{
  return platform::system::StartDetachedProcess(strCommandLine, strError);
}

std::string CMainWindowServices::InterfaceListing()
{
  return platform::system::FormatInterfaceListing(platform::system::ListInterfaceAddresses());
}

std::optional<std::string> CMainWindowServices::LocalAddressTowards(const std::string& strHost, uint16_t nPort)
{
  return platform::system::LocalAddressTowards(strHost, nPort);
}

bool CMainWindowServices::IsUdpPortFree(const std::string& strLocalIp, uint16_t nPort)
{
  return platform::system::IsUdpPortFree(strLocalIp, nPort);
}

std::vector<std::string> CMainWindowServices::HostAddresses()
{
  std::vector<std::string> out;
  // Each step moves the next link into p, so the walk consumes the list; three nodes give three
  // strings.
  for (auto p = GetLocalAddresses(); p; p = std::move(p->pNext)) {
    sockaddr_in addr = p->addr;
    // The port is zeroed so that the text holds only the address.
    addr.sin_port = 0;
    out.push_back(AddressToString(addr));
  }
  return out;
}

void CMainWindowServices::Sleep(int nMs)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
}

uint64_t CMainWindowServices::NowMs()
{
  // steady_clock is unaffected by wall-clock changes, so these values suit intervals but not
  // dates.
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

int64_t CMainWindowServices::Now()
{
  // std::time gives seconds; its -1 on failure passes through unchanged.
  return static_cast<int64_t>(std::time(nullptr));
}
ISmtpTransport* CMainWindowServices::MailTransport()
{
  // The address of the object CurlSmtpTransport() returns by reference; the caller does not own
  // it.
  return &CurlSmtpTransport();
}

std::unique_ptr<platform::system::IEventSource> CMainWindowServices::EventLog(const std::string& strSource)
{
  return platform::system::RegisterEventSource(strSource);
}

std::unique_ptr<platform::system::IAudioMixer> CMainWindowServices::OpenAudioMixer(
    platform::system::MixerChangeCallback onChange)
{
  return platform::system::OpenAudioMixer(std::move(onChange));
}

bool CMainWindowServices::OpenInBrowser(const std::string& strUrl, std::string& strError)
{
  return platform::system::OpenInBrowser(strUrl, strError);
}
