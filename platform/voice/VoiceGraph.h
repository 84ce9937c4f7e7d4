// The engine's one pipeline: the microphone with its processing and a tee for the channels, and the
// playout in front of the speaker: one input plays straight to it, several through a mixer. Channels,
// files and conference mixes are added to it.
#pragma once

#include "platform/voice/LevelMeter.h"
#include "platform/voice/PulseMicrophone.h"
#include "platform/voice/PulseSpeaker.h"
#include "platform/voice/VoiceDevices.h"
#include "platform/voice/WaveFormat.h"

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace voice {

struct SGraphSettings {
  SDeviceConfig devices;
  bool bEchoControl = true;
  bool bNoiseSuppression = false;
  bool bGainControl = false;
  bool bVoiceDetection = false;
  int nMicVolume = 255;
  int nSpeakerVolume = 255;
};

// The microphone as the last graph was given it.
enum class EMicInput {
  Device,           // the sound server or silence
  File,             // a WAVE file that plays
  BadFile,          // a file that cannot be read (missing, no WAVE)
  UnsupportedFile,  // a WAVE file in a format that cannot be played
};

// What the tuning wizard's microphone test heard while it measured.
struct SLoopbackLevels {
  std::vector<double> micRms;  // the microphone's loudness (dB of full scale) every 100 ms
  int nMicPeak = 0;            // the microphone's loudest peak, 0-32767
  int nSpeakerBlocks = 0;      // blocks that went to the speaker
  int nSpeakerLoud = 0;        // of them, blocks with a peak near full scale
  int nSpeakerClipped = 0;     // of them, blocks at full scale
};

class CVoiceGraph {
 public:
  static constexpr size_t kLevelIntervalSamples = 800;  // 100 ms
  static constexpr int kUnityGain = 8192;               // a volume of 1

  // Deferred work from streaming threads goes through pDefer (never runs on a streaming thread).
  using Defer = std::function<void(std::function<void()>)>;
  CVoiceGraph(Defer defer, std::function<void()> onDeviceFailure);
  CVoiceGraph(const CVoiceGraph&) = delete;
  CVoiceGraph& operator=(const CVoiceGraph&) = delete;
  ~CVoiceGraph();

  // Builds the graph and plays it; a graph stopped by Pause with the same settings only plays again.
  bool Start(const SGraphSettings& settings);
  // Stops the graph (no thread of it runs) but keeps it built for the next Start.
  void Pause();
  void Stop();
  // Closes the speaker's recording, which outlives graph restarts.
  void CloseRecording();
  bool IsRunning() const { return m_bPlaying; }
  bool IsBuilt() const { return m_pPipeline != nullptr; }
  GstElement* Pipeline() const { return m_pPipeline; }
  unsigned Generation() const { return m_nGeneration; }
  std::string Name(const std::string& strWhat);  // unique element names
  const Defer& DeferFn() const { return m_defer; }

  // A new branch of the microphone (unlinked) and its release (unlinks first).
  GstPad* RequestMicPad();
  void ReleaseMicPad(GstPad* pPad);
  // The microphone's newest block (a reference), null before the first.
  GstBuffer* LatestMicBlock();
  // A new input of the playout (a sink pad to link to, a reference) and its release (unlinks first).
  GstPad* RequestPlayoutPad();
  void ReleasePlayoutPad(GstPad* pPad);
  // A muted input is not heard.
  static void MutePlayoutPad(GstPad* pPad, bool bMute);

  void SetMicVolume(int nLevel);
  void SetSpeakerVolume(int nLevel);
  int InputLevel() const;  // 0 to 9
  bool SetLoopback(bool bOn);
  EMicInput MicInput() const { return m_eMicInput; }
  // Measuring the microphone and the speaker: started afresh, and what was measured so far (it goes on
  // across a rebuilt graph until the next start).
  void StartMeasuring();
  void StopMeasuring();
  SLoopbackLevels Measured();

 private:
  bool Build(const SGraphSettings& settings);
  bool Play();
  GstElement* MakeMicSource(const SGraphSettings& settings, bool& bConvert);
  GstElement* MakeSpeakerSink(const SGraphSettings& settings);
  static GstBusSyncReply OnBusMessage(GstBus* pBus, GstMessage* pMessage, gpointer pData);
  static GstFlowReturn OnSpeakerSample(GstElement* pSink, gpointer pData);
  // Scales 16-bit blocks by a gain (an std::atomic<int>), as the volume element does.
  static GstPadProbeReturn OnGain(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pData);
  static GstPadProbeReturn OnMicBlock(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pData);
  static GstPadProbeReturn OnSpeakerBlock(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pData);
  void DropMicBlock();
  // A block of the sound server's microphone (on its connection's thread); nLater: samples captured
  // after it that the server has sent already.
  void OnMicCaptured(const int16_t* pSamples, size_t nSamples, size_t nLater);
  void CloseMicrophone();
  void StartMixing();
  // pGoneInput: the mixer pad of an input just removed, released with the others once the mixer stopped.
  void StopMixing(GstPad* pGoneInput);
  bool IsDeviceElement(GstObject* pSource) const;
  void ReportDeviceFailure();

  Defer m_defer;
  std::function<void()> m_onDeviceFailure;
  GstElement* m_pPipeline = nullptr;
  GstElement* m_pMicSource = nullptr;
  GstElement* m_pMicTee = nullptr;
  GstElement* m_pMixer = nullptr;        // only while more than one input plays
  GstElement* m_pPlayoutHead = nullptr;  // what the playout's input or mixer links to
  struct SPlayoutInput {
    GstElement* pGate = nullptr;  // a valve: mutes the input
    GstPad* pMixerPad = nullptr;  // while mixed
  };
  std::vector<SPlayoutInput> m_inputs;
  GstElement* m_pSpeakerSink = nullptr;
  // The sound server's speaker stream, open while the graph plays (fed from m_pSpeakerSink's input).
  CPulseSpeaker m_speaker;
  bool m_bPulseSpeaker = false;
  // The sound server's microphone stream, open while the graph plays (feeding m_pMicSource).
  CPulseMicrophone m_mic;
  bool m_bPulseMic = false;
  GstClock* m_pMicClock = nullptr;  // the pipeline's clock and base time while the stream is open
  GstClockTime m_nMicBase = 0;
  GstClockTime m_nMicNext = GST_CLOCK_TIME_NONE;  // where the next block follows on
  SGraphSettings m_settings;                      // what the built graph was made with
  std::atomic<bool> m_bPlaying{false};
  unsigned m_nGeneration = 0;
  unsigned m_nSerial = 0;
  std::atomic<int> m_nMicGain{kUnityGain};        // the microphone's volume
  std::atomic<int> m_nSpeakerGain{kUnityGain};    // the speaker's volume
  std::atomic<int> m_nPeak{0};                    // microphone peak, 0-32767
  CLevelMeter m_micLevel{kLevelIntervalSamples};  // on the microphone's thread
  std::atomic<bool> m_bFailureReported{false};
  std::mutex m_micBlockLock;
  GstBuffer* m_pMicBlock = nullptr;

  // The speaker recorded to a file.
  std::mutex m_writerLock;
  CWaveWriter m_speakerWriter;
  std::string m_strRecording;

  EMicInput m_eMicInput = EMicInput::Device;
  std::atomic<bool> m_bMeasuring{false};
  std::mutex m_measureLock;
  SLoopbackLevels m_measured;

  // Microphone played over the speaker (tuning wizard).
  std::vector<GstElement*> m_loopback;
  GstPad* m_pLoopbackMicPad = nullptr;
  GstPad* m_pLoopbackPlayoutPad = nullptr;
};

// The sound format inside the graph.
extern const char* const kGraphCaps;

}  // namespace voice
