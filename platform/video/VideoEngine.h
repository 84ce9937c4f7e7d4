// The video engine over GStreamer: one pipeline for capture, sending and rendering, rebuilt whenever the
// engine runs and its configuration changes (calls set up video rarely; a rebuild is the simple way).
#pragma once

#include "platform/video/GipsVideoEngine.h"
#include "platform/voice/EngineWorker.h"
#include "platform/voice/RtpSocketPair.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstCaps GstCaps;

namespace video {

struct SVideoCodec {
  const char* pszName;
  const char* pszEncoder;  // null: raw
  const char* pszPayloader;
  const char* pszDepayloader;
  const char* pszDecoder;   // null: raw
  const char* pszEncoding;  // RTP encoding name
  int nPayload;             // default payload type
};

struct SCaptureDevice {
  std::string strName;
  std::string strPath;  // device file, or "test" for the generated picture
  std::vector<GIPSVideoCaptureCapability> caps;
};

class CVideoEngine final : public GipsVideoEngine {
 public:
  CVideoEngine();
  ~CVideoEngine() override;

  int GIPSVideo_Init(GipsVoiceEngineLib* pVoiceEngine) override;
  int GIPSVideo_Terminate() override;
  int GIPSVideo_SetTrace(int nLevel) override;
  int GIPSVideo_GetLastError() override;
  int GIPSVideo_SetCallback(GIPSVideoCallback* pCallback) override;
  int GIPSVideo_EnableMixingRender(int nEnable) override;
  int GIPSVideo_GetCaptureDevice(int nIndex, char* szName, int nLength) override;
  int GIPSVideo_GetCaptureCapabilities(int nDevice, int nIndex, GIPSVideoCaptureCapability* pCap) override;
  int GIPSVideo_SetCaptureDevice(const char* szName) override;
  int GIPSVideo_ShowCaptureSettings(const char* szTitle) override;
  int GIPSVideo_AddLocalRenderer(GIPSVideoWindow window, int, float, float, float, float) override;
  int GIPSVideo_AddRemoteRenderer(int nChannel, GIPSVideoWindow window, int, float, float, float, float) override;
  int GIPSVideo_StartRender(int nChannel) override;
  int GIPSVideo_StopRender(int nChannel) override;
  int GIPSVideo_Run() override;
  int GIPSVideo_Stop() override;
  int GIPSVideo_CreateChannel(int nVoiceChannel) override;
  int GIPSVideo_DeleteChannel(int nChannel) override;
  int GIPSVideo_SetChannelCallback(int nChannel, GIPSVideoChannelCallback* pCallback) override;
  int GIPSVideo_EnableRTCP(int nChannel, int nEnable) override;
  int GIPSVideo_EnableNACK(int nChannel, int nEnable) override;
  int GIPSVideo_EnablePLI(int nChannel, int nEnable) override;
  int GIPSVideo_SetLocalReceiver(int nChannel, int nPort, int, const char* szIp, const char*) override;
  int GIPSVideo_SetReceiveCodec(int nChannel, const GIPSVideoCodecInst* pCodec) override;
  int GIPSVideo_SetSendDestination(int nChannel, int nPort, const char* szIp, int nRtcpPort) override;
  int GIPSVideo_StartSend(int nChannel) override;
  int GIPSVideo_StopSend(int nChannel) override;
  int GIPSVideo_GetNofCodecs() override;
  int GIPSVideo_GetCodec(int nIndex, GIPSVideoCodecInst* pCodec) override;
  int GIPSVideo_SetSendCodec(int nChannel, const GIPSVideoCodecInst* pCodec, int nFollowPeer) override;
  int GIPSVideo_GetSendCodec(int nChannel, GIPSVideoCodecInst* pCodec) override;

 private:
  struct SChannel {
    int nVoiceChannel = -1;
    voice::CRtpSocketPair sockets;
    std::string strSendIp;
    int nSendPort = 0;
    bool bHaveSendCodec = false;
    GIPSVideoCodecInst sendCodec;
    std::map<int, GIPSVideoCodecInst> receiveCodecs;  // by payload type
    bool bSend = false;
    bool bRender = false;
    bool bRtcp = false, bNack = false, bPli = false;
    GIPSVideoWindow remoteWindow = 0;
    GIPSVideoChannelCallback* pCallback = nullptr;
  };
  struct SPadContext;

  int Fail(int nError);
  SChannel* Channel(int nChannel);
  bool Rebuild();  // the pipeline for the present configuration (none when nothing is to run)
  void StopPipeline();
  bool BuildCapture(std::vector<GstElement*>& all);
  bool BuildReceive(int nChannel, SChannel& ch);
  GstElement* MakeSink(GIPSVideoWindow window, const std::string& strName);
  static GstCaps* OnRequestPtMap(GstElement*, unsigned nPt, void* pData);
  static void OnPtPad(GstElement*, GstPad* pPad, void* pData);
  static void OnNewPayloadType(GstElement*, unsigned nPt, GstPad*, void* pData);

  std::mutex m_lock;
  bool m_bInited = false;
  bool m_bRunning = false;
  int m_nLastError = 0;
  GIPSVideoCallback* m_pCallback = nullptr;
  std::vector<SCaptureDevice> m_devices;
  int m_nDevice = -1;  // selected
  GIPSVideoWindow m_localWindow = 0;
  bool m_bLocalRenderer = false;
  std::map<int, std::unique_ptr<SChannel>> m_channels;
  int m_nNextChannel = 0;
  GstElement* m_pPipeline = nullptr;
  unsigned m_nGeneration = 0;
  voice::CEngineWorker m_worker;  // raises channel callbacks off the streaming threads
  std::vector<std::shared_ptr<SPadContext>> m_contexts;
  // The camera's colour balance: channel label -> value, kept across rebuilds of the pipeline.
  std::map<std::string, int> m_balance;
  struct SSettingsWindow;
  std::vector<std::unique_ptr<SSettingsWindow>> m_settingsWindows;  // open camera-settings windows
  void CloseSettingsWindows();
  void SetBalance(const std::string& strChannel, int nValue);
};

// The codecs this build can send and receive.
const std::vector<SVideoCodec>& AvailableVideoCodecs();

}  // namespace video
