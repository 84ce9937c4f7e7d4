/*
 * Builds, for each member of a conference, a mixer of that member's microphone and the audio the
 * other members receive, and links the mix into the member's send input in place of the
 * microphone. Each SMix owns its mixer, caps filter and queues, and keeps the upstream pads it
 * requested so that RemoveMix can hand them back. Set always clears before it builds. Clear is for
 * a running graph and gives every member its microphone link back. Forget is for a stopped graph
 * and only drops the references the mixes held.
 */
#include "platform/voice/VoiceConference.h"

#include "platform/voice/ChannelBin.h"
#include "platform/voice/GstUtil.h"
#include "platform/voice/VoiceGraph.h"

namespace voice {

void CVoiceConference::Set(const std::vector<CChannelBin*>& members)
{
  // Every old mix goes first, so each member starts the rebuild on its microphone link.
  Clear();
  // A lone member has nobody to mix with; Clear has already relinked its microphone.
  if (members.size() < 2) return;
  for (CChannelBin* pMember : members) {
    auto mix = std::make_unique<SMix>();
    mix->pMember = pMember;
    // A failed mix is undone on its own and that member sends its microphone, while the other
    // members keep their mixes.
    if (BuildMix(*mix, members))
      m_mixes.push_back(std::move(mix));
    else {
      RemoveMix(*mix);
      pMember->LinkMicrophone();
    }
  }
}

void CVoiceConference::Clear()
{
  for (auto& mix : m_mixes) {
    RemoveMix(*mix);
    mix->pMember->LinkMicrophone();
  }
  m_mixes.clear();
}

void CVoiceConference::Forget()
{
  for (auto& mix : m_mixes) {
    // Only the references are dropped; the request pads are not released, because the graph
    // holding them has stopped.
    for (auto& input : mix->inputs) gst_object_unref(input.second);
    DropMicInput(*mix);
  }
  m_mixes.clear();
}

void CVoiceConference::SetMute(const CChannelBin* pMember, bool bOn)
{
  // Only the microphone pad's mute changes, so the other members' audio keeps flowing into the
  // mix.
  for (auto& mix : m_mixes)
    if (mix->pMember == pMember && mix->pMicInput != nullptr)
      g_object_set(mix->pMicInput, "mute", gboolean(bOn), nullptr);
}

void CVoiceConference::DropMicInput(SMix& mix)
{
  // This is the reference BuildMix kept on the mixer's microphone pad so that SetMute can reach it
  // later.
  if (mix.pMicInput != nullptr) gst_object_unref(mix.pMicInput);
  mix.pMicInput = nullptr;
}

bool CVoiceConference::BuildMix(SMix& mix, const std::vector<CChannelBin*>& members)
{
  GstElement* pPipeline = m_graph.Pipeline();
  // A member with no send input has nothing to feed, so no elements are made for it.
  if (pPipeline == nullptr || mix.pMember->SendInput() == nullptr) return false;
  GstElement* pMixer = MakeLiveMixer(m_graph.Name("confmix"));
  GstElement* pCaps = MakeElement("capsfilter", m_graph.Name("confcaps"));
  if (pMixer == nullptr || pCaps == nullptr) {
    for (GstElement* p : {pMixer, pCaps})
      if (p != nullptr) gst_object_unref(gst_object_ref_sink(p));
    return false;
  }
  // The mix is held to the graph's caps, so its output has the format the member's send input
  // links with.
  GstCaps* pGraphCaps = gst_caps_from_string(kGraphCaps);
  g_object_set(pCaps, "caps", pGraphCaps, nullptr);
  gst_caps_unref(pGraphCaps);
  gst_bin_add_many(GST_BIN(pPipeline), pMixer, pCaps, nullptr);
  // The mixer comes first in this list, which is the removal order RemoveMix relies on.
  mix.elements = {pMixer, pCaps};
  bool bOk = gst_element_link(pMixer, pCaps);

  // Inputs: the microphone and every other member's received audio, each through a queue.
  std::vector<GstElement*> tees;
  std::vector<GstElement*> queues;
  // In a three-member conference each mix gets two tees plus the microphone, so three queues and
  // three mixer pads.
  for (CChannelBin* pOther : members)
    if (pOther != mix.pMember && pOther->DecodedTee() != nullptr) tees.push_back(pOther->DecodedTee());
  tees.push_back(nullptr);  // the microphone
  for (size_t i = 0; i < tees.size(); ++i) {
    // A failure here returns with the elements made so far already in mix.elements, so the
    // caller's RemoveMix can take them out.
    GstElement* pQueue = MakeElement("queue", m_graph.Name("confq"));
    if (pQueue == nullptr) return false;
    // Each queue holds at most 200 ms and drops its oldest data when full, so one late input
    // cannot hold up the whole mix.
    g_object_set(pQueue, "max-size-time", guint64(200 * GST_MSECOND), "max-size-buffers", 0, "max-size-bytes", 0,
                 "leaky", 2 /* downstream */, nullptr);
    gst_bin_add(GST_BIN(pPipeline), pQueue);
    mix.elements.push_back(pQueue);
    queues.push_back(pQueue);
    GstPad* pMixerPad = gst_element_request_pad_simple(pMixer, "sink_%u");
    GstPad* pQueueSrc = gst_element_get_static_pad(pQueue, "src");
    bOk = bOk && gst_pad_link(pQueueSrc, pMixerPad) == GST_PAD_LINK_OK;
    gst_object_unref(pQueueSrc);
    if (tees[i] == nullptr) {
      // The microphone, muted here while the member is: the mix goes on with the others.
      g_object_set(pMixerPad, "mute", gboolean(mix.pMember->IsMuted()), nullptr);
      mix.pMicInput = pMixerPad;
    } else {
      // The other members' mixer pads are not needed again: the mixer keeps them.
      gst_object_unref(pMixerPad);
    }
  }

  // The member's send input now takes the mix instead of the microphone.
  mix.pMember->UnlinkMicrophone();
  GstPad* pOut = gst_element_get_static_pad(pCaps, "src");
  // Downstream is linked and brought to the pipeline's state before any tee is linked, so no data
  // reaches an element that is unlinked or not yet running.
  bOk = bOk && gst_pad_link(pOut, mix.pMember->SendInput()) == GST_PAD_LINK_OK;
  gst_object_unref(pOut);
  bOk = bOk && SyncElements(mix.elements);

  // Upstream last, once everything runs.
  for (size_t i = 0; bOk && i < tees.size(); ++i) {
    GstPad* pTeePad = tees[i] != nullptr ? gst_element_request_pad_simple(tees[i], "src_%u") : m_graph.RequestMicPad();
    // A null pad returns before it is recorded; pads that are recorded stay recorded even when
    // their link fails, so RemoveMix can release them.
    if (pTeePad == nullptr) return false;
    mix.inputs.emplace_back(tees[i], pTeePad);
    GstPad* pQueueSink = gst_element_get_static_pad(queues[i], "sink");
    // This overwrites bOk rather than combining it, and the loop condition stops at the first link
    // that fails.
    bOk = gst_pad_link(pTeePad, pQueueSink) == GST_PAD_LINK_OK;
    gst_object_unref(pQueueSink);
  }
  return bOk;
}

void CVoiceConference::RemoveMix(SMix& mix)
{
  for (auto& input : mix.inputs) {
    // A null tee marks the microphone, whose pad the graph handed out and takes back itself.
    if (input.first == nullptr)
      m_graph.ReleaseMicPad(input.second);
    else {
      // The pad is unlinked only once no data is passing through it, then released to its tee and
      // the reference from the request dropped.
      UnlinkWhenIdle(input.second);
      gst_element_release_request_pad(input.first, input.second);
      gst_object_unref(input.second);
    }
  }
  mix.inputs.clear();
  DropMicInput(mix);
  if (m_graph.Pipeline() != nullptr)
    RemoveElements(m_graph.Pipeline(), mix.elements);  // the mixer first: it unblocks the queues
}

}  // namespace voice
