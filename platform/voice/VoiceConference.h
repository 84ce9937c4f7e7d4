// Conference: each member channel sends the microphone mixed with what the other members receive.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <vector>

namespace voice {

class CChannelBin;
class CVoiceGraph;

class CVoiceConference {
 public:
  explicit CVoiceConference(CVoiceGraph& graph) : m_graph(graph) {}
  CVoiceConference(const CVoiceConference&) = delete;
  CVoiceConference& operator=(const CVoiceConference&) = delete;
  ~CVoiceConference() = default;

  // Rebuilds the mixes for these members (fewer than two: each channel sends its microphone).
  void Set(const std::vector<CChannelBin*>& members);
  // Takes every mix out of the running graph and gives the members their microphone back.
  void Clear();
  // The graph stopped: forget the mixes without touching elements.
  void Forget();
  // Mutes or unmutes the microphone in the member's mix (the other members stay heard).
  void SetMute(const CChannelBin* pMember, bool bOn);
  size_t Size() const { return m_mixes.size(); }

 private:
  struct SMix {
    CChannelBin* pMember = nullptr;
    std::vector<GstElement*> elements;                    // mixer first
    std::vector<std::pair<GstElement*, GstPad*>> inputs;  // tee and its pad feeding a queue
    GstPad* pMicInput = nullptr;                          // the mixer's pad for the microphone
  };
  bool BuildMix(SMix& mix, const std::vector<CChannelBin*>& members);
  void RemoveMix(SMix& mix);
  static void DropMicInput(SMix& mix);

  CVoiceGraph& m_graph;
  std::vector<std::unique_ptr<SMix>> m_mixes;
};

}  // namespace voice
