// The program's glue over the video engine: video channels beside the voice channels of a call, the
// camera, the preview, and the main window's video window (WM_VIDEO_SHOW, posted through the engine's
// host hooks).
#pragma once

#include "platform/video/GipsVideoEngine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class GipsVoiceEngineLib;
class VideoEngineCallbacks;
class VideoChannelCallbacks;

// The SDP video block's payloads and rtpmap lines.
struct SVideoSdpLines {
  std::string strPayloads;
  std::string strRtpmaps;
};

class VideoEngineWrapper {
 public:
  using EngineFactory = std::function<std::unique_ptr<GipsVideoEngine>()>;
  using DebugOutput = std::function<void(const std::string&)>;

  // The factory makes the video engine at each start (the GStreamer engine unless a test gives another);
  // the debug output receives the wrapper's step log (standard error unless given).
  explicit VideoEngineWrapper(EngineFactory factory = nullptr, DebugOutput debugOutput = nullptr);
  VideoEngineWrapper(const VideoEngineWrapper&) = delete;
  VideoEngineWrapper& operator=(const VideoEngineWrapper&) = delete;
  ~VideoEngineWrapper();

  // 1 when the video engine runs; 0 without it (error 2: no voice engine; no camera: error 0).
  // The main window is kept as the receiver of WM_VIDEO_SHOW, which goes out through the host hooks.
  int Init(void* hMainWindow, GipsVoiceEngineLib* pVoiceEngine, GIPSVideoWindow localWindow,
           GIPSVideoWindow remoteWindow, int nKeptValue, int* pError, bool bRestart);
  // SetupChannel's answer when another program holds the receive port.
  static constexpr int kPortTaken = -2;

  int CreateChannel(int nVoiceChannel);
  int SetupChannel(int nVideoChannel, int nPort);
  int StartReceive(int nVideoChannel);
  int SetSendDestination(int nVideoChannel, const char* szAddress, int nPort, int nPayload);
  int StartSend(int nVideoChannel);
  void StopChannel(int nVideoChannel);
  int DeleteChannel(int nVideoChannel);
  SVideoSdpLines GetSdpLines() const;
  // Whether a send codec can be built for the payload (the SDP picks video payloads by it).
  bool CanSendPayload(int nPayload);
  int CountCaptureDevices(int* pCount, int* pError);
  int GetCaptureDeviceName(int nIndex, char* szName, int nLength, int* pError);
  void ProbeCaptureSizes();
  int SelectCaptureDevice(const char* szName, int* pError);
  void SetCaptureDeviceName(const char* szName);
  int ShowCameraSettings();
  int EnableSend(int nVideoChannel, bool bStop);  // 1 sending, 0 paused
  int Stop(int* pError);
  int Terminate();
  int StartPreview(GIPSVideoWindow window, int* pError);
  int StopPreview(int* pError);

  bool IsStarted() const { return m_bStarted; }
  // The six capture sizes: 128x96, 160x120, 176x144, 320x240, 352x288, 640x480.
  bool HasCaptureSize(int nIndex) const { return nIndex >= 0 && nIndex < 6 && m_abCaptureSizes[nIndex]; }
  const char* CaptureDeviceName() const { return m_szCaptureDevice; }
  int KeptValue() const { return m_nKeptValue; }

 private:
  void Info(const char* pszOp, int nChannel);
  void Error(const char* pszOp, int nChannel);
  void Log(const std::string& strText);
  bool BuildSendCodec(int nPayload, GIPSVideoCodecInst& codec);

  // read by the SIP stack thread while it builds a session description
  std::atomic<bool> m_bStarted = false;
  void* m_hMainWindow = nullptr;
  GIPSVideoWindow m_localWindow = 0;
  GIPSVideoWindow m_savedLocalWindow = 0;
  GIPSVideoWindow m_remoteWindow = 0;
  GIPSVideoWindow m_savedRemoteWindow = 0;
  int m_nCaptureDevice = -1;
  std::unique_ptr<GipsVideoEngine> m_pVideoEngine;
  GipsVoiceEngineLib* m_pVoiceEngine = nullptr;
  std::unique_ptr<VideoEngineCallbacks> m_pEngineCallbacks;
  std::unique_ptr<VideoChannelCallbacks> m_pChannelCallbacks;
  int m_nKeptValue = 0;
  bool m_abCaptureSizes[6] = {};
  char m_szCaptureDevice[64] = {};

  EngineFactory m_factory;
  DebugOutput m_debugOutput;
  int m_nChannels = 0;      // video channels that exist
  bool m_bPreview = false;  // a preview holds the saved windows
};
