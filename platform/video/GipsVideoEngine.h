// The video engine: video channels tied to voice channels, capture devices, codecs, RTP ports and send
// destinations, renderers, and the callbacks the program implements. 0 (or a value) on success, -1 on
// failure with the reason for GIPSVideo_GetLastError.
#pragma once

#include <cstdint>
#include <memory>

class GipsVoiceEngineLib;

// A native window to render into (an X11 window id); 0 renders nowhere.
typedef uintptr_t GIPSVideoWindow;

struct GIPSVideoCodecInst {
  int pltype = 0;
  char plname[32] = {};
  int width = 0;
  int height = 0;
  int frameRate = 0;
  int startBitrate = 0;       // kbit/s
  int maxBitrate = 0;         // kbit/s
  int codecSpecific[3] = {};  // H264: [0] packetization mode 1 when set; LSVX: three values of its own
};

struct GIPSVideoCaptureCapability {
  int width = 0;
  int height = 0;
  int maxFrameRate = 0;
};

// Engine events (raised on a thread of the engine).
class GIPSVideoCallback {
 public:
  virtual void OnCaptureFrameRate(int nFrameRate) = 0;
  virtual void OnCaptureAlarm(int nAlarm) = 0;
  virtual void OnRenderAlarm(int nAlarm) = 0;
  virtual ~GIPSVideoCallback() = default;
};

// Channel events (raised on a thread of the engine).
class GIPSVideoChannelCallback {
 public:
  virtual void OnIncomingRate(int nChannel, int nFrameRate, int nBitrate) = 0;
  // The other side sends with another payload type.
  virtual void OnIncomingCodecChanged(int nChannel, int nPayloadType) = 0;
  virtual void OnRequestKeyFrame(int nChannel) = 0;
  virtual void OnPictureLoss(int nChannel) = 0;
  virtual void OnPacketTimeout(int nChannel) = 0;
  virtual ~GIPSVideoChannelCallback() = default;
};

class GipsVideoEngine {
 public:
  virtual ~GipsVideoEngine() = default;

  virtual int GIPSVideo_Init(GipsVoiceEngineLib* pVoiceEngine) = 0;
  virtual int GIPSVideo_Terminate() = 0;
  virtual int GIPSVideo_SetTrace(int nLevel) = 0;
  virtual int GIPSVideo_GetLastError() = 0;
  virtual int GIPSVideo_SetCallback(GIPSVideoCallback* pCallback) = 0;
  virtual int GIPSVideo_EnableMixingRender(int nEnable) = 0;

  // Capture
  virtual int GIPSVideo_GetCaptureDevice(int nIndex, char* szName, int nLength) = 0;  // -1 past the last
  virtual int GIPSVideo_GetCaptureCapabilities(int nDevice, int nIndex, GIPSVideoCaptureCapability* pCap) = 0;
  virtual int GIPSVideo_SetCaptureDevice(const char* szName) = 0;
  virtual int GIPSVideo_ShowCaptureSettings(const char* szTitle) = 0;

  // Rendering
  virtual int GIPSVideo_AddLocalRenderer(GIPSVideoWindow window, int nZOrder, float fLeft, float fTop, float fRight,
                                         float fBottom) = 0;
  virtual int GIPSVideo_AddRemoteRenderer(int nChannel, GIPSVideoWindow window, int nZOrder, float fLeft, float fTop,
                                          float fRight, float fBottom) = 0;
  virtual int GIPSVideo_StartRender(int nChannel) = 0;
  virtual int GIPSVideo_StopRender(int nChannel) = 0;
  virtual int GIPSVideo_Run() = 0;
  virtual int GIPSVideo_Stop() = 0;

  // Channels
  virtual int GIPSVideo_CreateChannel(int nVoiceChannel) = 0;
  virtual int GIPSVideo_DeleteChannel(int nChannel) = 0;
  virtual int GIPSVideo_SetChannelCallback(int nChannel, GIPSVideoChannelCallback* pCallback) = 0;
  virtual int GIPSVideo_EnableRTCP(int nChannel, int nEnable) = 0;
  virtual int GIPSVideo_EnableNACK(int nChannel, int nEnable) = 0;
  virtual int GIPSVideo_EnablePLI(int nChannel, int nEnable) = 0;
  // Binds RTP on nPort and RTCP on nPort + 1.
  virtual int GIPSVideo_SetLocalReceiver(int nChannel, int nPort, int nRtcpPort, const char* szIp,
                                         const char* szMulticast) = 0;
  virtual int GIPSVideo_SetReceiveCodec(int nChannel, const GIPSVideoCodecInst* pCodec) = 0;
  virtual int GIPSVideo_SetSendDestination(int nChannel, int nPort, const char* szIp, int nRtcpPort) = 0;
  virtual int GIPSVideo_StartSend(int nChannel) = 0;
  virtual int GIPSVideo_StopSend(int nChannel) = 0;

  // Codecs
  virtual int GIPSVideo_GetNofCodecs() = 0;
  virtual int GIPSVideo_GetCodec(int nIndex, GIPSVideoCodecInst* pCodec) = 0;
  virtual int GIPSVideo_SetSendCodec(int nChannel, const GIPSVideoCodecInst* pCodec, int nFollowPeer) = 0;
  virtual int GIPSVideo_GetSendCodec(int nChannel, GIPSVideoCodecInst* pCodec) = 0;
};

// A new engine over GStreamer. Capture devices are the system's video sources; with
// VELORIN_VIDEO_TEST_CAMERA=1 a generated test picture is offered as "Test Camera" (for tests).
std::unique_ptr<GipsVideoEngine> CreateGipsVideoEngine();

// Last-error codes of the video engine.
enum EVideoError : int {
  VIE_NO_ERROR = 0,
  VIE_NOT_INITED = 9001,
  VIE_INVALID_CHANNEL = 9002,
  VIE_INVALID_ARGUMENT = 9003,
  VIE_NO_DEVICE = 9004,
  VIE_SOCKET_ERROR = 9005,
  VIE_UNKNOWN_CODEC = 9006,
  VIE_MEDIA_ERROR = 9007,
  VIE_NOT_SUPPORTED = 9008,
  VIE_DESTINATION_NOT_SET = 9009,
};
