// The engine's SDP, written and read as text: the codec list from the codec priority text, the
// offer, the parse of the other side's SDP, the answer to an offer, and the choice of the codecs a
// call sends with. The SIP library only carries the text.
#pragma once

#include "platform/video/GipsVideoEngine.h"
#include "platform/voice/GipsVoiceEngineLib.h"

#include <string>
#include <vector>

class VideoEngineWrapper;

// One m-line of a parsed SDP, with what the engine reads of it.
struct CSdpMedia {
  std::string strMedia;  // "audio", "video", ...
  int nPort = 0;
  std::string strTransport;  // "RTP/AVP"
  std::vector<std::string> formats;
  std::string strAddress;  // its own c= address; empty when it has none
};

// One video payload of a parsed SDP.
struct CSdpVideoPayload {
  int nPayload = 0;
  std::string strName;
  int nClockRate = 0;
};

class CSdp {
 public:
  static constexpr int kMaxPayloads = 20;
  static constexpr int kMaxCodecNames = 23;
  static constexpr int kMaxCodecs = 21;
  static constexpr int kMaxMedia = 64;  // m-lines of an SDP the engine reads

  CSdp(bool bVideo, VideoEngineWrapper* pVideoEngine);
  virtual ~CSdp() = default;

  // Fills the codec list from the priority text (blank-separated names), telephone-event last.
  void BuildCodecList(GipsVoiceEngineLib* pVoiceEngine, const std::string& strCodecPriority);
  // Writes the offer: the codec list's codecs on the audio line, telephone-event always, and the
  // video block on the port plus 2 with bVideo.
  void MakeOffer(GipsVoiceEngineLib* pVoiceEngine, std::string& strBody, int nLocalRtpPort,
                 const std::string& strLocalIp, bool bVideo);
  // Reads an SDP; false for an empty text, for more than kMaxMedia m-lines and for an m-line
  // holding a control character. Lines end with CRLF, LF or CR; other values holding a control
  // character and payload numbers above 127 are left out.
  bool Parse(GipsVoiceEngineLib* pVoiceEngine, const std::string& strText);
  // Answers the parsed offer with at most nMaxAudioCodecs audio codecs (telephone-event does not
  // count), one m-line per offered m-line; streams not taken (also every stream that is not
  // RTP/AVP) get port 0. True when an audio codec
  // was answered. The chosen video payload is written out, -1 when none.
  bool MakeAnswer(GipsVoiceEngineLib* pVoiceEngine, std::string& strBody, int nLocalRtpPort,
                  const std::string& strLocalIp, int nMaxAudioCodecs, int& nVideoPayload);
  // The index of the first parsed audio payload that a codec of the list sends, or -1. That
  // payload keeps its number and takes the engine codec's packet size, channels and rate.
  int ChooseAudioCodec(GipsVoiceEngineLib* pVoiceEngine);
  // The parsed audio payload at nIndex as a codec record; false when there is none.
  bool GetGIPSAudioCodecInst(int nIndex, GIPSAudioCodecInst& codec) const;
  // The parsed video payload at nIndex as a codec record (payload and name); false when there is none.
  bool GetGIPSVideoCodecInst(int nIndex, GIPSVideoCodecInst& codec) const;
  // The first parsed video payload the video wrapper can send with, or -1.
  int ChooseVideoPayload() const;

  // What the parse found.
  const std::string& ConnectionAddress() const { return m_strConnAddress; }  // session-level c=
  bool HasAudio() const { return m_nAudio >= 0; }                            // an RTP/AVP audio stream with a port
  int AudioPort() const;
  std::string AudioAddress() const;  // the audio line's own c=, else the session's
  bool HasRemoteVideo() const { return m_bRemoteVideo; }
  int VideoPort() const;
  std::string VideoAddress() const;
  // The payload the other side numbers telephone-event with (8000 Hz), or -1.
  int TelephoneEventPayload() const;
  const std::vector<GIPSAudioCodecInst>& AudioPayloads() const { return m_audioPayloads; }
  const std::vector<CSdpVideoPayload>& VideoPayloads() const { return m_videoPayloads; }
  const std::vector<CSdpMedia>& Media() const { return m_media; }
  const std::vector<int>& CodecList() const { return m_codecList; }

  // The video codec a payload number stands for ("H264", "H263", "VP71", "I420", "LSVX"), or null.
  static const char* VideoCodecName(int nPayload);

 private:
  struct CFmtp {
    std::string strPayload;
    std::string strParameters;
  };
  void ParseMediaLine(const std::vector<std::string>& fields);
  void ParseAttribute(const std::string& strValue);
  void ResolveStaticPayloads(GipsVoiceEngineLib* pVoiceEngine);
  // The index of the first parsed video payload the video wrapper can send with, or -1.
  int ChooseVideoIndex() const;
  void WriteAudioAnswer(GipsVoiceEngineLib* pVoiceEngine, std::string& strBody, int nMaxAudioCodecs, int& nAnswered);

  std::string m_strText;
  bool m_bVideo;
  bool m_bRemoteVideo = false;
  VideoEngineWrapper* m_pVideoEngine;

  // Session fields.
  std::string m_strVersion;
  std::string m_strOriginUser, m_strSessionId, m_strSessionVersion, m_strOriginNetType, m_strOriginAddrType,
      m_strOriginAddress;
  std::string m_strSessionName;
  std::string m_strConnNetType, m_strConnAddrType, m_strConnAddress;
  std::string m_strStartTime, m_strStopTime;

  // Media: every m-line, and which of them are the audio and the video stream (the first of each
  // kind with a port), or -1.
  std::vector<CSdpMedia> m_media;
  int m_nAudio = -1;
  int m_nVideo = -1;
  int m_nCurrent = -1;  // the m-line the attributes belong to
  std::vector<GIPSAudioCodecInst> m_audioPayloads;
  std::vector<bool> m_audioHasRtpmap;
  std::vector<CSdpVideoPayload> m_videoPayloads;
  std::vector<CFmtp> m_audioFmtp;
  std::vector<std::string> m_otherAttributes;  // direction and informational attributes

  std::vector<std::string> m_codecNames;
  std::vector<int> m_codecList;  // indices into the voice engine's codecs, in priority order
};
