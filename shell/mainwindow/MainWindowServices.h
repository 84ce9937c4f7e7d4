// What the main window's start-up, registration and shutdown reach outside the program's own
// windows: the engines, the network tests, helper programs, the system's addresses and the clock.
// One object answers for the whole program; tests put fakes in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GipsSipVoiceEngine;
class GipsVoiceEngineLib;
class GipsVideoEngine;
class VideoEngineWrapper;
class ISmtpTransport;
class CConnectionTest;
class GIPSAECTuningWizard;
namespace platform::system {
class IEventSource;
}
#include "platform/system/AudioMixer.h"
#include "platform/voice/VoiceDevices.h"

class CMainWindowServices {
 public:
  virtual ~CMainWindowServices() = default;

  // The voice engine of the process (not owned).
  virtual GipsVoiceEngineLib* VoiceEngine();
  // A new SIP call engine (deleted with GIPSSipVoice_Delete), or null.
  virtual GipsSipVoiceEngine* CreateSipEngine(GipsVoiceEngineLib* pVoiceEngine, VideoEngineWrapper* pVideoEngine,
                                              const char* pszLogFile);

  // A new video engine for the main window's video glue.
  virtual std::unique_ptr<GipsVideoEngine> CreateVideoEngine();

  // The connection test's name-resolution check (its outcome is only logged).
  virtual void LookupHost(const std::string& strLocalIp, const std::string& strHost);
  // The public address by STUN; "<unknown>" when no server answered, unchanged when the server's
  // name does not resolve.
  virtual void DiscoverPublicAddress(const std::string& strLocalIp, std::string& strPublicIp);

  // Starts a helper program without waiting for it; false, with the reason, when it cannot start.
  virtual bool StartProcess(const std::string& strCommandLine, std::string& strError);
  // The system's interfaces and their addresses as a readable report.
  virtual std::string InterfaceListing();
  // The address of the interface that routes to the host, when there is one.
  virtual std::optional<std::string> LocalAddressTowards(const std::string& strHost, uint16_t nPort);
  virtual bool IsUdpPortFree(const std::string& strLocalIp, uint16_t nPort);
  // The host's IPv4 addresses (dotted), in the order the system gives them.
  virtual std::vector<std::string> HostAddresses();

  // Blocks the calling thread.
  virtual void Sleep(int nMs);
  // Milliseconds of a monotonic clock.
  virtual uint64_t NowMs();
  // The wall clock in seconds since 1970 (call times and dates).
  virtual int64_t Now();

  // The sound server's mixer, reporting changes through onChange; null when no server answers.
  virtual std::unique_ptr<platform::system::IAudioMixer> OpenAudioMixer(platform::system::MixerChangeCallback onChange);
  // Opens an http(s) address in the user's default web browser; false, with the reason, when not.
  virtual bool OpenInBrowser(const std::string& strUrl, std::string& strError);

  // The sound devices of a direction in the voice engine's order; false when they cannot be
  // enumerated (no sound server).
  virtual bool ListSoundDevices(bool bCapture, std::vector<voice::SSoundDevice>& devices);
  // The voice kit's AEC tuning wizard (not owned).
  virtual GIPSAECTuningWizard* AecTuningWizard();
  // The connection-test page's tests, run on its test object.
  virtual bool RunSignalTest(CConnectionTest& test);
  virtual bool RunStunTest(CConnectionTest& test, std::string& strPublicIp);
  virtual bool RunTimeTest(CConnectionTest& test, const std::string& strServers);

  // The transport of the alarm mails (not owned).
  virtual ISmtpTransport* MailTransport();
  // The event-log source of that name, or null when the log cannot be reached.
  virtual std::unique_ptr<platform::system::IEventSource> EventLog(const std::string& strSource);
};

CMainWindowServices& MainWindowServices();
// Tests install their own (not owned); null restores the real one.
void SetMainWindowServices(CMainWindowServices* pServices);
