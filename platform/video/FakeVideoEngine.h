// An in-memory video engine for unit tests: capture devices and codecs the test sets, every call logged
// ("GIPSVideo_StartSend(2)"), failures injected per operation, incoming codec changes raised on demand.
#pragma once

#include "platform/video/GipsVideoEngine.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Every engine call goes through Op, which logs the call text in m_calls and then either fails
// once with an injected error or runs the lambda that holds the fake behaviour; per-channel calls
// go through ChOp, which also fails with VIE_INVALID_CHANNEL for an unknown channel number.
class CFakeVideoEngine : public GipsVideoEngine {
 public:
  struct SDevice {
    std::string strName;
    std::vector<GIPSVideoCaptureCapability> caps;
  };
  struct SChannel {
    int nVoiceChannel = -1;
    int nLocalPort = -1;
    std::string strSendIp;
    int nSendPort = 0;
    bool bHaveSendCodec = false;
    GIPSVideoCodecInst sendCodec;
    int nFollowPeer = 0;
    // Grows by one on each SetReceiveCodec call; the same codec set twice is kept twice.
    std::vector<GIPSVideoCodecInst> receiveCodecs;
    bool bSend = false, bRender = false, bRtcp = false, bNack = false, bPli = false;
    GIPSVideoWindow remoteWindow = 0;
    GIPSVideoChannelCallback* pCallback = nullptr;
  };

  // ---- test controls (set before use) ----
  std::vector<SDevice> m_devices;
  // Empty until the test fills it or calls UseClassicCodecs; GetNofCodecs and GetCodec read it.
  std::vector<GIPSVideoCodecInst> m_codecs;
  bool m_bInited = false;
  bool m_bRunning = false;
  std::string m_strCaptureDevice;
  GIPSVideoWindow m_localWindow = 0;
  GIPSVideoCallback* m_pCallback = nullptr;
  // Keyed by the numbers CreateChannel takes from m_nNext, counting from 0; Terminate clears the
  // map but not the counter, so numbers are not reused after it.
  std::map<int, SChannel> m_channels;

  // Fixed size of 352x288 at 30 frames, start and max bitrates of 200 and 500; at most
  // sizeof(plname)-1 characters of the name are copied.
  static GIPSVideoCodecInst Codec(int pt, const char* pszName)
  {
    GIPSVideoCodecInst c;
    c.pltype = pt;
    std::strncpy(c.plname, pszName, sizeof(c.plname) - 1);
    c.width = 352;
    c.height = 288;
    c.frameRate = 30;
    c.startBitrate = 200;
    c.maxBitrate = 500;
    c.codecSpecific[0] = 1;
    return c;
  }
  // The codec list of the kit the program was written for.
  void UseClassicCodecs()
  {
    m_codecs = {Codec(112, "VP71"), Codec(122, "H264"), Codec(110, "I420"), Codec(34, "H263"), Codec(109, "LSVX")};
  }
  // Arms a one-shot failure: the next call whose name (the text before '(') equals strOp returns
  // -1 and sets the last error. FailNext("GIPSVideo_StartSend") then StartSend(2) logs
  // "GIPSVideo_StartSend(2)", returns -1 and leaves bSend unchanged; the StartSend after it
  // succeeds. A second FailNext for the same name replaces the error.
  void FailNext(const std::string& strOp, int nError = VIE_MEDIA_ERROR) { m_fail[strOp] = nError; }
  // The text of each call in call order; failed calls are logged too, since Op logs before its
  // fail check.
  std::vector<std::string> m_calls;
  // Matches the whole call text, arguments included, such as "GIPSVideo_StartSend(2)".
  bool Called(const std::string& strCall) const
  {
    for (const auto& c : m_calls)
      if (c == strCall) return true;
    return false;
  }
  // rfind from position 0 matches only at the start, so "GIPSVideo_StartSend(" counts the calls on
  // every channel.
  int CountCalls(const std::string& strPrefix) const
  {
    int n = 0;
    for (const auto& c : m_calls) n += c.rfind(strPrefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // What the engine does when another payload type arrives on a channel.
  void RaiseIncomingCodec(int nChannel, int nPayload)
  {
    // Does nothing for an unknown channel or one without a callback; it is neither logged nor
    // affected by FailNext.
    if (m_channels.count(nChannel) && m_channels[nChannel].pCallback)
      m_channels[nChannel].pCallback->OnIncomingCodecChanged(nChannel, nPayload);
  }

  // ---- the engine ----
  int GIPSVideo_Init(GipsVoiceEngineLib*) override
  {
    return Op("GIPSVideo_Init()", [&] {
      m_bInited = true;
      return 0;
    });
  }
  int GIPSVideo_Terminate() override
  {
    // Drops every channel and their callbacks, but keeps the devices, codecs, engine callback and
    // running flag.
    return Op("GIPSVideo_Terminate()", [&] {
      m_bInited = false;
      m_channels.clear();
      return 0;
    });
  }
  int GIPSVideo_SetTrace(int n) override
  {
    return Op(Fmt("GIPSVideo_SetTrace(%d)", n), [] { return 0; });
  }
  // Not routed through Op, so it is neither logged nor failable; it returns the last Err code,
  // which no successful call clears.
  int GIPSVideo_GetLastError() override { return m_nLastError; }
  int GIPSVideo_SetCallback(GIPSVideoCallback* p) override
  {
    return Op("GIPSVideo_SetCallback()", [&] {
      m_pCallback = p;
      return 0;
    });
  }
  int GIPSVideo_EnableMixingRender(int n) override
  {
    return Op(Fmt("GIPSVideo_EnableMixingRender(%d)", n), [] { return 0; });
  }
  int GIPSVideo_GetCaptureDevice(int i, char* sz, int n) override
  {
    return Op(Fmt("GIPSVideo_GetCaptureDevice(%d)", i), [&] {
      // A bad index, a null buffer or a non-positive size fails with VIE_NO_DEVICE; snprintf cuts
      // a longer name to n-1 characters.
      if (i < 0 || i >= int(m_devices.size()) || sz == nullptr || n <= 0) return Err(VIE_NO_DEVICE);
      std::snprintf(sz, size_t(n), "%s", m_devices[size_t(i)].strName.c_str());
      return 0;
    });
  }
  int GIPSVideo_GetCaptureCapabilities(int d, int i, GIPSVideoCaptureCapability* p) override
  {
    return Op(Fmt("GIPSVideo_GetCaptureCapabilities(%d,%d)", d, i), [&] {
      // The checks short-circuit, so the device index is valid before its caps are read; any bad
      // index or null output fails with VIE_INVALID_ARGUMENT.
      if (d < 0 || d >= int(m_devices.size()) || i < 0 || i >= int(m_devices[size_t(d)].caps.size()) || !p)
        return Err(VIE_INVALID_ARGUMENT);
      *p = m_devices[size_t(d)].caps[size_t(i)];
      return 0;
    });
  }
  int GIPSVideo_SetCaptureDevice(const char* sz) override
  {
    // Only an exact name in m_devices is taken; a null or unknown name fails with VIE_NO_DEVICE
    // and keeps the current device.
    return Op(Fmt("GIPSVideo_SetCaptureDevice(%s)", sz ? sz : "null"), [&] {
      for (const auto& d : m_devices)
        if (sz != nullptr && d.strName == sz) {
          m_strCaptureDevice = sz;
          return 0;
        }
      return Err(VIE_NO_DEVICE);
    });
  }
  int GIPSVideo_ShowCaptureSettings(const char* sz) override
  {
    return Op(Fmt("GIPSVideo_ShowCaptureSettings(%s)", sz ? sz : "null"), [] { return 0; });
  }
  int GIPSVideo_AddLocalRenderer(GIPSVideoWindow w, int, float, float, float, float) override
  {
    // Only the window is recorded; the int and four floats after it are ignored.
    return Op(Fmt("GIPSVideo_AddLocalRenderer(%lu)", (unsigned long)w), [&] {
      m_localWindow = w;
      return 0;
    });
  }
  int GIPSVideo_AddRemoteRenderer(int ch, GIPSVideoWindow w, int, float, float, float, float) override
  {
    return ChOp(Fmt("GIPSVideo_AddRemoteRenderer(%d,%lu)", ch, (unsigned long)w), ch, [&](SChannel& c) {
      c.remoteWindow = w;
      return 0;
    });
  }
  int GIPSVideo_StartRender(int ch) override { return Flag("GIPSVideo_StartRender", ch, &SChannel::bRender, true); }
  int GIPSVideo_StopRender(int ch) override { return Flag("GIPSVideo_StopRender", ch, &SChannel::bRender, false); }
  int GIPSVideo_Run() override
  {
    return Op("GIPSVideo_Run()", [&] {
      m_bRunning = true;
      return 0;
    });
  }
  int GIPSVideo_Stop() override
  {
    return Op("GIPSVideo_Stop()", [&] {
      m_bRunning = false;
      return 0;
    });
  }
  int GIPSVideo_CreateChannel(int nVoice) override
  {
    return Op(Fmt("GIPSVideo_CreateChannel(%d)", nVoice), [&] {
      // The channel number is the result itself; an injected failure returns -1 before f runs, so
      // the counter does not advance.
      int n = m_nNext++;
      m_channels[n].nVoiceChannel = nVoice;
      return n;
    });
  }
  int GIPSVideo_DeleteChannel(int ch) override
  {
    // ChOp looks the channel up first, so deleting an unknown or already deleted channel fails
    // with VIE_INVALID_CHANNEL.
    return ChOp(Fmt("GIPSVideo_DeleteChannel(%d)", ch), ch, [&](SChannel&) {
      m_channels.erase(ch);
      return 0;
    });
  }
  int GIPSVideo_SetChannelCallback(int ch, GIPSVideoChannelCallback* p) override
  {
    return ChOp(Fmt("GIPSVideo_SetChannelCallback(%d)", ch), ch, [&](SChannel& c) {
      c.pCallback = p;
      return 0;
    });
  }
  int GIPSVideo_EnableRTCP(int ch, int on) override { return Flag("GIPSVideo_EnableRTCP", ch, &SChannel::bRtcp, on); }
  int GIPSVideo_EnableNACK(int ch, int on) override { return Flag("GIPSVideo_EnableNACK", ch, &SChannel::bNack, on); }
  int GIPSVideo_EnablePLI(int ch, int on) override { return Flag("GIPSVideo_EnablePLI", ch, &SChannel::bPli, on); }
  int GIPSVideo_SetLocalReceiver(int ch, int nPort, int, const char*, const char*) override
  {
    return ChOp(Fmt("GIPSVideo_SetLocalReceiver(%d,%d)", ch, nPort), ch, [&](SChannel& c) {
      c.nLocalPort = nPort;
      return 0;
    });
  }
  int GIPSVideo_SetReceiveCodec(int ch, const GIPSVideoCodecInst* p) override
  {
    // For Codec(112, "VP71") on channel 0 the log reads
    // "GIPSVideo_SetReceiveCodec(0,112,VP71,352x288,30)"; a null p is logged as -1 with empty
    // fields.
    return ChOp(Fmt("GIPSVideo_SetReceiveCodec(%d,%d,%s,%dx%d,%d)", ch, p ? p->pltype : -1, p ? p->plname : "",
                    p ? p->width : 0, p ? p->height : 0, p ? p->frameRate : 0),
                ch, [&](SChannel& c) {
                  c.receiveCodecs.push_back(*p);
                  return 0;
                });
  }
  int GIPSVideo_SetSendDestination(int ch, int nPort, const char* sz, int) override
  {
    return ChOp(Fmt("GIPSVideo_SetSendDestination(%d,%d,%s)", ch, nPort, sz ? sz : "null"), ch, [&](SChannel& c) {
      // A null address is stored as an empty string.
      c.strSendIp = sz ? sz : "";
      c.nSendPort = nPort;
      return 0;
    });
  }
  int GIPSVideo_StartSend(int ch) override { return Flag("GIPSVideo_StartSend", ch, &SChannel::bSend, true); }
  int GIPSVideo_StopSend(int ch) override { return Flag("GIPSVideo_StopSend", ch, &SChannel::bSend, false); }
  int GIPSVideo_GetNofCodecs() override
  {
    // The count is the result itself, so an injected failure reads as -1.
    return Op("GIPSVideo_GetNofCodecs()", [&] { return int(m_codecs.size()); });
  }
  int GIPSVideo_GetCodec(int i, GIPSVideoCodecInst* p) override
  {
    return Op(Fmt("GIPSVideo_GetCodec(%d)", i), [&] {
      if (i < 0 || i >= int(m_codecs.size()) || !p) return Err(VIE_INVALID_ARGUMENT);
      *p = m_codecs[size_t(i)];
      return 0;
    });
  }
  int GIPSVideo_SetSendCodec(int ch, const GIPSVideoCodecInst* p, int nFollow) override
  {
    return ChOp(Fmt("GIPSVideo_SetSendCodec(%d,%d,%s,%d)", ch, p ? p->pltype : -1, p ? p->plname : "", nFollow), ch,
                [&](SChannel& c) {
                  c.sendCodec = *p;
                  c.bHaveSendCodec = true;
                  c.nFollowPeer = nFollow;
                  return 0;
                });
  }
  int GIPSVideo_GetSendCodec(int ch, GIPSVideoCodecInst* p) override
  {
    return ChOp(Fmt("GIPSVideo_GetSendCodec(%d)", ch), ch, [&](SChannel& c) {
      // Fails with VIE_UNKNOWN_CODEC until SetSendCodec has succeeded on this channel, or when the
      // output is null.
      if (!c.bHaveSendCodec || !p) return Err(VIE_UNKNOWN_CODEC);
      *p = c.sendCodec;
      return 0;
    });
  }

 private:
  template <class... A>
  static std::string Fmt(const char* psz, A... a)
  {
    // Text longer than the buffer is cut, which changes what Called and CountCalls see.
    char sz[200];
    std::snprintf(sz, sizeof(sz), psz, a...);
    return sz;
  }
  // Every failure returns -1 and leaves its code for GetLastError.
  int Err(int n)
  {
    m_nLastError = n;
    return -1;
  }
  template <class F>
  int Op(const std::string& strCall, F f)
  {
    m_calls.push_back(strCall);
    // The key is the name before '(': "GIPSVideo_SetTrace(3)" looks up "GIPSVideo_SetTrace". The
    // entry is erased on use, so each FailNext fails one call.
    auto it = m_fail.find(strCall.substr(0, strCall.find('(')));
    if (it != m_fail.end()) {
      int n = it->second;
      m_fail.erase(it);
      return Err(n);
    }
    return f();
  }
  template <class F>
  int ChOp(const std::string& strCall, int ch, F f)
  {
    // Op's fail check runs before the channel lookup, so an injected error wins even on an unknown
    // channel.
    return Op(strCall, [&] {
      auto it = m_channels.find(ch);
      return it == m_channels.end() ? Err(VIE_INVALID_CHANNEL) : f(it->second);
    });
  }
  int Flag(const char* pszOp, int ch, bool SChannel::*pFlag, int bValue)
  {
    // Only the name and channel are logged, as in "GIPSVideo_EnableNACK(3)", so the log cannot
    // tell enabling from disabling; any non-zero value sets the flag.
    return ChOp(Fmt("%s(%d)", pszOp, ch), ch, [&](SChannel& c) {
      c.*pFlag = bValue != 0;
      return 0;
    });
  }

  int m_nLastError = 0;
  int m_nNext = 0;
  std::map<std::string, int> m_fail;
};
