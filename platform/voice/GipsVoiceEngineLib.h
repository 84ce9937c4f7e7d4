// The voice engine: channels with RTP/RTCP over UDP, codecs, devices, tones and files.
// Every operation returns 0 (or a value) on success and -1 on failure, with the reason
// kept for GIPSVE_GetLastError (codes in VoiceErrors.h). Thread-safe: any thread may call.
//
// Devices are chosen at GIPSVE_Init: PulseAudio when a server answers, otherwise silence in and a
// discarding speaker, both paced in real time. Environment variables for tests and tools:
//   VELORIN_VOICE_DEVICE=null          never use the sound server
//   VELORIN_VOICE_MIC_FILE=in.wav      a WAVE file as the microphone (played in a loop)
//   VELORIN_VOICE_SPEAKER_FILE=out.wav the speaker recorded to a WAVE file (8 kHz, 16-bit, mono)
#pragma once

#include <memory>
#include <string>
#include <vector>

// One codec of the engine, as the SIP engine passes it around.
struct GIPSAudioCodecInst {
  int pltype = 0;        // RTP payload type
  char plname[32] = {};  // payload name ("PCMU", "G729", "telephone-event" ...)
  int plfreq = 0;        // clock rate in Hz
  int pacsize = 0;       // samples per packet
  int channels = 0;
  int rate = 0;  // bits per second
};

// A byte stream the engine reads a WAVE file from (header included).
class InStream {
 public:
  virtual int Read(void* pBuffer, int nLength) = 0;  // bytes delivered, 0 at the end, -1 on failure
  virtual int Rewind() { return -1; }
  virtual ~InStream() = default;
};

// Called by the AEC tuning wizard when its microphone test stops, with how it went: 0 good, -1 nothing
// heard, 12201 or 12203 a microphone file that cannot be read or played, 12204 or 12210 the speaker
// (extremely) loud, 12205 or 12211 (very) high background noise, 12206 both extreme, 12301 the engine
// ended under the test.
typedef void (*GIPSAECTuningStatusCallback)(int nStatus, void* pUser);

class GipsVoiceEngineLib {
 public:
  virtual ~GipsVoiceEngineLib() = default;

  // Engine
  virtual int GIPSVE_Init(int nReserved1, int nReserved2, int nReserved3, int nReserved4, int nReserved5,
                          int nReserved6) = 0;
  virtual int GIPSVE_Terminate() = 0;
  virtual int GIPSVE_SetTrace(int nLevel) = 0;
  virtual int GIPSVE_GetLastError() = 0;
  virtual int GIPSVE_GetVersion(char* szVersion, int nLength) = 0;  // version text; -1 when it does not fit
  virtual int GIPSVE_SetNetworkStatus(int nNetworkClass) = 0;       // 0 (fastest) to 3
  // Device indexes of GetVoiceCaptureDevices / GetVoicePlayoutDevices; -1 = the system's default.
  virtual int GIPSVE_SetSoundDevices(int nWaveIn, int nWaveOut, int nReserved1, int nReserved2, int nReserved3) = 0;

  // Channels
  virtual int GIPSVE_CreateChannel() = 0;  // channel number, or -1
  virtual int GIPSVE_DeleteChannel(int nChannel) = 0;
  // Binds the RTP socket on nPort and the RTCP socket on nPort + 1 (IPv4); -1 when either fails.
  // szLocalIp: the address to bind (empty or null: every address).
  virtual int GIPSVE_SetRecPort(int nChannel, int nPort, int nReserved, const char* szLocalIp, int nFlags) = 0;
  virtual int GIPSVE_GetRecPort(int nChannel) = 0;
  virtual int GIPSVE_SetSendIP(int nChannel, const char* szIp) = 0;            // IPv4 literal
  virtual int GIPSVE_SetSendPort(int nChannel, int nPort, int nRtcpPort) = 0;  // RTCP: 0 = port + 1
  virtual int GIPSVE_StartListen(int nChannel) = 0;
  virtual int GIPSVE_StopListen(int nChannel) = 0;
  virtual int GIPSVE_StartPlayout(int nChannel) = 0;
  virtual int GIPSVE_StopPlayout(int nChannel) = 0;
  virtual int GIPSVE_StartSend(int nChannel) = 0;
  virtual int GIPSVE_StopSend(int nChannel) = 0;
  // While held (nHold non-zero) the channel sends no RTP, whatever StartSend and StopSend asked, which
  // are kept for when it is released; RTCP goes on. An engine without it answers -1.
  virtual int GIPSVE_HoldSend(int nChannel, int nHold)
  {
    (void)nChannel;
    (void)nHold;
    return -1;
  }

  // Codecs
  virtual int GIPSVE_GetNofCodecs() = 0;
  virtual int GIPSVE_GetCodec(int nIndex, GIPSAudioCodecInst* pCodec) = 0;
  virtual int GIPSVE_SetSendCodec(int nChannel, const GIPSAudioCodecInst* pCodec, int nReserved) = 0;
  virtual int GIPSVE_GetCurrentSendCodec(int nChannel, GIPSAudioCodecInst* pCodec) = 0;
  virtual int GIPSVE_GetRecCodec(int nChannel, GIPSAudioCodecInst* pCodec) = 0;  // of the last packet
  // Received packets of payload type pCodec->pltype (0 to 127) are decoded with the codec of that
  // name and clock rate (G.711, G.729, telephone-event); the static types 0, 8, 18 and 13 keep their
  // codecs until given another. An engine without a receive map answers -1.
  virtual int GIPSVE_SetRecPayloadType(int nChannel, const GIPSAudioCodecInst* pCodec)
  {
    (void)nChannel;
    (void)pCodec;
    return -1;
  }

  // Telephone events (RFC 2833): events 0 to 16, out of band only.
  virtual int GIPSVE_SetDTMFPayloadType(int nChannel, int nPayloadType) = 0;
  virtual int GIPSVE_SendDTMF(int nChannel, int nEvent, int nInBand, int nPlayLocal, int nLengthMs,
                              int nAttenuationDb) = 0;

  // Files: a WAVE stream played once into the channel's playout.
  // Result 0, -1, or 12101 (bad file), 12102 (a file plays already), 12103 (format not supported).
  virtual int GIPSVE_PlayPCM(int nChannel, InStream* pStream, int nFileFormat, float fVolumeScaling, int nStartMs,
                             int nStopMs) = 0;
  virtual int GIPSVE_IsPlayingFile(int nChannel) = 0;  // 1 playing, 0 not, -1 error
  virtual int GIPSVE_StopPlayingFile(int nChannel) = 0;

  // RTCP and statistics. The nine values: fraction lost (0-255), cumulative lost, extended highest
  // sequence number, jitter (samples), round-trip time (ms), bytes sent, packets sent, bytes received,
  // packets received (every RTP packet taken in while listening).
  virtual int GIPSVE_RTCPStat(int nChannel, unsigned int* pFractionLost, unsigned int* pCumLost, unsigned int* pExtMax,
                              unsigned int* pJitter, int* pRttMs, int* pBytesSent, int* pPacketsSent,
                              int* pBytesReceived, int* pPacketsReceived) = 0;
  virtual int GIPSVE_EnableRTCP(int nChannel, int nEnable) = 0;
  virtual int GIPSVE_EnableVQMon(int nChannel, int nEnable) = 0;    // not available: -1
  virtual int GIPSVE_EnableRTCP_XR(int nChannel, int nEnable) = 0;  // not available: -1
  virtual int GIPSVE_SetSendGQOS(int nChannel, int nEnable, int nServiceType, int nOverrideDscp) = 0;

  // Volumes 0 to 255; Get answers the level or -1.
  virtual int GIPSVE_SetSpeakerVolume(int nLevel) = 0;
  virtual int GIPSVE_GetSpeakerVolume() = 0;
  virtual int GIPSVE_SetMicVolume(int nLevel) = 0;
  virtual int GIPSVE_GetMicVolume() = 0;
  virtual int GIPSVE_MuteMic(int nChannel, int nMute) = 0;
  virtual int GIPSVE_GetInputLevel() = 0;  // 0 to 9

  // Signal processing
  virtual int GIPSVE_SetECStatus(int nEnable) = 0;
  virtual int GIPSVE_SetECType(int nType, int nReserved1, int nReserved2) = 0;
  virtual int GIPSVE_SetAGCStatus(int nEnable) = 0;
  virtual int GIPSVE_SetNRStatus(int nEnable) = 0;
  virtual int GIPSVE_SetVADStatus(int nChannel, int nEnable, int nMode, int nDisableDTX) = 0;

  // Conference: channels in it hear each other besides the microphone.
  virtual int GIPSVE_AddToConference(int nChannel, int nEnable, int nReserved1, int nReserved2) = 0;
};

// The AEC tuning wizard: plays the microphone over the speaker and shows the input level.
class GIPSAECTuningWizard {
 public:
  virtual ~GIPSAECTuningWizard() = default;
  virtual int GIPSAEC_Init(GipsVoiceEngineLib* pEngine, GIPSAECTuningStatusCallback pCallback, void* pUser) = 0;
  // 1 starts, 0 stops; 0 on success, 12301 for a wrong order, -1 on failure.
  virtual int GIPSAEC_Loopback(int nEnable) = 0;
  virtual int GIPSAEC_GetInputLevel() = 0;  // 0 to 9
};

// The built-in engine of the process and its tuning wizard.
GipsVoiceEngineLib* GetGipsVoiceEngine();
GIPSAECTuningWizard* GetAecTuningWizard();

// A further engine instance (tests and tools run two in one process).
std::unique_ptr<GipsVoiceEngineLib> CreateGipsVoiceEngine();

// Sound devices by index, as GIPSVE_SetSoundDevices takes them (names of PulseAudio sources and sinks;
// empty without a sound server).
std::vector<std::string> GetVoiceCaptureDevices();
std::vector<std::string> GetVoicePlayoutDevices();
