// From the other side's SDP to a call's media: what the SDP asks of the call's sending and
// receiving, read once, and the voice and video channels pointed at it. TakeRemoteSdp (RemoteSdp.h)
// runs these for every SDP that reaches a call. Runs without the call table's lock.
#pragma once

#include "platform/voice/GipsVoiceEngineLib.h"

#include <string>
#include <utility>
#include <vector>

class CSdp;
class VideoEngineWrapper;

using CLogLines = std::vector<std::pair<int, std::string>>;

struct CRemoteMedia {
  bool bCodec = false;
  GIPSAudioCodecInst codec;  // the first payload of the SDP a codec of the engine sends
  std::string strAddress;    // where audio goes: the audio line's own address, else the session's
  int nPort = 0;
  int nTelephoneEvent = -1;  // the other side's telephone-event number (8000 Hz), or -1
  // Every payload of the SDP the engine decodes, under the other side's number.
  std::vector<GIPSAudioCodecInst> receive;
  std::vector<int> payloads;  // every audio payload number of the SDP
  bool bVideo = false;        // the SDP has video the call can take
  std::string strVideoAddress;
  int nVideoPort = 0;
  int nVideoPayload = -1;
};

// Reads a parsed SDP (its codec list built). bVideoChannel: the call has a video channel.
CRemoteMedia RemoteMediaFromSdp(CSdp& sdp, GipsVoiceEngineLib* pVoiceEngine, bool bVideoChannel);

// Whether the SDP still lists the payload with the codec's name and clock rate.
bool RemoteMediaLists(const CRemoteMedia& media, const GIPSAudioCodecInst& codec);

// Decodes the SDP's payloads under its numbers.
void FollowRemoteReceive(GipsVoiceEngineLib* pVoiceEngine, int nVoiceChannel, const CRemoteMedia& media);

// Points the voice channel's sending at the other side (codec, address, port, telephone events), its
// receive map at the other side's numbers, and the video channel's sending when the SDP has video.
// A failed send step is logged as "ERROR! <where>: GIPSVE_...() GIPS Error %d" at nLevel; false
// when one failed.
bool FollowRemoteMedia(GipsVoiceEngineLib* pVoiceEngine, VideoEngineWrapper* pVideoEngine, int nVoiceChannel,
                       int nVideoChannel, const GIPSAudioCodecInst& codec, const CRemoteMedia& media,
                       const char* pszWhere, int nLevel, CLogLines& logs);
