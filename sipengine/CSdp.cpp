/*
 * Builds and reads the SDP text for the engine's calls. BuildCodecList turns the priority text
 * into indices of the voice engine's codecs. MakeOffer writes those codecs onto an audio m-line,
 * and MakeAnswer writes one m-line for each parsed m-line. Parse fills the session fields, the
 * m-line table and the audio and video payload lists, sending each a= line to the m-line held in
 * m_nCurrent, then fills in static payloads from the engine. Offer, choice and answer all read
 * m_codecList, so BuildCodecList must run before them, and Parse must run before ChooseAudioCodec
 * and MakeAnswer.
 */
#include "sipengine/CSdp.h"

#include "sipengine/CallVideo.h"
#include "sipengine/SipFormat.h"
#include "sipengine/SipHostHooks.h"
#include "sipengine/VideoPayloadTable.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Added as the last name of the codec list; MakeOffer compares engine codec names against this
// full text, case ignored.
constexpr const char* kTelephoneEvent = "audio/telephone-event";
constexpr int kG729Payload = 18;
// The number every offer gives telephone events, whatever number the engine gives its own
// telephone-event codec.
constexpr int kTelephoneEventPayload = 101;
constexpr const char* kRtpAvp = "RTP/AVP";

// Asked anew on each use, so each list, offer, parse and answer reads the host setting as it is at
// that moment.
bool G729Enabled()
{
  return SipHostHooks().IsG729Enabled();
}

// Splits on runs of whitespace, so leading or trailing blanks give no empty fields, and an empty
// or all-blank text gives an empty vector.
std::vector<std::string> Split(const std::string& str)
{
  std::vector<std::string> fields;
  std::istringstream in(str);
  std::string strField;
  while (in >> strField) fields.push_back(strField);
  return fields;
}

// Also true for an empty string, so callers that need a value check for emptiness themselves.
bool IsDigits(const std::string& str)
{
  return std::all_of(str.begin(), str.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Five digits at most, so the atoi that follows fits an int: the largest is 99999, which ReadPort
// then turns down as above 65535.
bool IsNumber(const std::string& str)
{
  return !str.empty() && str.size() < 6 && IsDigits(str);
}

// An RTP payload type: 0 to 127.
bool IsPayloadNumber(const std::string& str)
{
  // For example, "96" passes, while "128", "-1" and "" fail.
  return IsNumber(str) && std::atoi(str.c_str()) <= 127;
}

// A port the engine can send to: 1 to 65535 ("port/count" reads as the port); 0 otherwise.
int ReadPort(const std::string& str)
{
  // "49170/2" reads as 49170; a text without a slash is taken whole, because find gives npos and
  // substr then keeps everything.
  std::string strPort = str.substr(0, str.find('/'));
  // Empty, signed or over-long texts give 0, and "0" itself also comes out as 0 after the atoi.
  if (!IsNumber(strPort)) return 0;
  int nPort = std::atoi(strPort.c_str());
  return nPort <= 65535 ? nPort : 0;
}

// Control characters (NUL, CR, LF and the rest below blank, and DEL): a value holding one is
// never copied into an answer.
bool HasControl(const std::string& str)
{
  return std::any_of(str.begin(), str.end(), [](char c) {
    // The cast keeps bytes above 0x7f, such as UTF-8, from reading as negative and counting as
    // control characters.
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

bool AnyHasControl(const std::vector<std::string>& fields, size_t nCount)
{
  // Only the first nCount fields are checked, and no more than exist; fields past nCount are
  // neither checked nor read by the callers.
  for (size_t i = 0; i < nCount && i < fields.size(); ++i)
    if (HasControl(fields[i])) return true;
  return false;
}

// Lines end with CRLF, LF or a bare CR.
std::vector<std::string> SplitLines(const std::string& str)
{
  // A CRLF pair leaves an empty line between the CR and the LF, which Parse skips as shorter than
  // two characters; a last line without an ending is kept.
  std::vector<std::string> lines;
  size_t nStart = 0;
  while (nStart < str.size()) {
    size_t nEnd = str.find_first_of("\r\n", nStart);
    if (nEnd == std::string::npos) nEnd = str.size();
    lines.push_back(str.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  return lines;
}

bool ContainsNoCase(const char* pszText, const char* pszPart)
{
  return strcasestr(pszText, pszPart) != nullptr;
}

bool IsTelephoneEvent(const GIPSAudioCodecInst& c)
{
  // Any name containing the text counts, whatever its case, so both "telephone-event" and
  // "audio/telephone-event" match.
  return ContainsNoCase(c.plname, "telephone-event");
}

// Comfort noise and telephone events are never what a call sends its voice with.
bool IsVoiceCodec(const GIPSAudioCodecInst& c)
{
  return !IsTelephoneEvent(c) && strcasecmp(c.plname, "CN") != 0;
}

void SetName(GIPSAudioCodecInst& c, const std::string& strName)
{
  // The whole field is zeroed first and at most its size less one is copied, so the name ends in
  // NUL even when it is cut short.
  std::memset(c.plname, 0, sizeof c.plname);
  std::strncpy(c.plname, strName.c_str(), sizeof c.plname - 1);
}

// A payload of the other side is sent by a codec of the engine: same name and clock rate; payload
// 18 also by the engine's G.729 when its name begins with a letter of the codec's name.
bool Matches(const GIPSAudioCodecInst& payload, const GIPSAudioCodecInst& codec)
{
  if (payload.plfreq != codec.plfreq) return false;
  if (strcasecmp(payload.plname, codec.plname) == 0) return true;
  // For example, an offered 18 "G729"/8000 and an engine codec 18 "G729A"/8000 have different
  // names, but both are payload 18 and 'G' occurs in "G729A", so they match.
  if (payload.pltype != kG729Payload || codec.pltype != kG729Payload || payload.plname[0] == '\0') return false;
  char szLetter[2] = {payload.plname[0], '\0'};
  return ContainsNoCase(codec.plname, szLetter);
}

// Video runs at 90 kHz unless the offer's rtpmap line says otherwise.
int VideoClockRate(const CSdpVideoPayload& payload)
{
  return payload.nClockRate > 0 ? payload.nClockRate : 90000;
}

std::string OrDefault(const std::string& str, const char* pszDefault)
{
  // The default replaces only an empty string, so the answer keeps any value the offer gave.
  return str.empty() ? pszDefault : str;
}

}  // namespace

// m_pVideoEngine may be null; the CallVideo calls then answer no, and no video stream is answered.
CSdp::CSdp(bool bVideo, VideoEngineWrapper* pVideoEngine) : m_bVideo(bVideo), m_pVideoEngine(pVideoEngine) {}

const char* CSdp::VideoCodecName(int nPayload)
{
  return sipengine::VideoCodecForPayload(nPayload);
}

void CSdp::BuildCodecList(GipsVoiceEngineLib* pVoiceEngine, const std::string& strCodecPriority)
{
  // Both lists are cleared, so each call replaces the previous list instead of adding to it.
  m_codecNames.clear();
  m_codecList.clear();
  for (const std::string& strName : Split(strCodecPriority)) {
    // One of the kMaxCodecNames slots is kept for telephone-event: with 23, the priority text
    // gives at most 22 names.
    if (static_cast<int>(m_codecNames.size()) >= kMaxCodecNames - 1) break;
    m_codecNames.push_back(strName);
  }
  m_codecNames.push_back(kTelephoneEvent);

  // A null engine or a failed count leaves m_codecList empty while m_codecNames stays filled.
  int nCodecs = pVoiceEngine ? pVoiceEngine->GIPSVE_GetNofCodecs() : -1;
  if (nCodecs < 0) {
    SipTrace("Get Number of Codecs failed %d\r\n", pVoiceEngine ? pVoiceEngine->GIPSVE_GetLastError() : -1);
    return;
  }
  // The outer loop over names keeps the priority order; the inner loop looks for the engine codec
  // with that name.
  for (const std::string& strName : m_codecNames) {
    for (int i = 0; i < nCodecs; ++i) {
      GIPSAudioCodecInst codec;
      if (pVoiceEngine->GIPSVE_GetCodec(i, &codec) != 0) {
        SipTrace("Get Codec failed %d\r\n", pVoiceEngine->GIPSVE_GetLastError());
        continue;
      }
      // A G.729 codec is passed over while G.729 is off, so the search goes on to later codecs of
      // the same name.
      if (strcasecmp(strName.c_str(), codec.plname) != 0 || (codec.pltype == kG729Payload && !G729Enabled())) continue;
      // A name given twice is listed once.
      if (std::find(m_codecList.begin(), m_codecList.end(), i) == m_codecList.end() &&
          static_cast<int>(m_codecList.size()) < kMaxCodecs)
        m_codecList.push_back(i);
      // Stops at the first codec with the name, even when that codec was already listed or the
      // list was full.
      break;
    }
  }
}

void CSdp::MakeOffer(GipsVoiceEngineLib* pVoiceEngine, std::string& strBody, int nLocalRtpPort,
                     const std::string& strLocalIp, bool bVideo)
{
  // The origin and connection lines both carry the local IP; the session id and version are 0.
  std::string strText =
      SipFormat("v=0\r\no=- 0 0 IN IP4 %s\r\ns=session\r\nc=IN IP4 %s\r\nb=CT:47\r\nt=0 0\r\nm=audio %d RTP/AVP",
                strLocalIp.c_str(), strLocalIp.c_str(), nLocalRtpPort);
  std::string strAttributes;
  bool bTelephoneEvent = false;
  SipTrace("Codec Count is %d\r\n", static_cast<int>(m_codecList.size()));
  for (int nIndex : m_codecList) {
    GIPSAudioCodecInst codec;
    // Each listed codec is read again from the engine by its index; one that cannot be read is
    // left out of the offer.
    if (!pVoiceEngine || pVoiceEngine->GIPSVE_GetCodec(nIndex, &codec) != 0) {
      SipTrace("Get Codec failed %d\r\n", pVoiceEngine ? pVoiceEngine->GIPSVE_GetLastError() : -1);
      continue;
    }
    int nPayload = codec.pltype;
    // Compared with the full text "audio/telephone-event", not with "telephone-event" alone.
    bool bNamedTelephoneEvent = strcasecmp(codec.plname, kTelephoneEvent) == 0;
    if (nPayload == kG729Payload && !G729Enabled()) continue;
    // With video, a set of payload numbers is kept off the audio line; without video a smaller set
    // is kept off, and so is 101 unless it is the named telephone-event, because 101 is kept for
    // events.
    if (bVideo) {
      static const int kSkip[] = {0, 8, 13, 97, 100, 101, 102, 103, 117};
      if (std::find(std::begin(kSkip), std::end(kSkip), nPayload) != std::end(kSkip)) continue;
    } else {
      if (nPayload == 13 || nPayload == 97 || nPayload == 100 || nPayload == 117) continue;
      if (nPayload == kTelephoneEventPayload && !bNamedTelephoneEvent) continue;
    }
    SipTrace("Codec Name is %s/%d\r\n", codec.plname, codec.plfreq);
    if (bNamedTelephoneEvent) {
      strAttributes += SipFormat("a=rtpmap:%d telephone-event/%d\r\n", kTelephoneEventPayload, codec.plfreq);
      // The named telephone-event is offered on 101 whatever its engine number, with the engine's
      // clock rate.
      nPayload = kTelephoneEventPayload;
      bTelephoneEvent = true;
    } else {
      strAttributes += SipFormat("a=rtpmap:%d %s/%d\r\n", codec.pltype, codec.plname, codec.plfreq);
    }
    strText += SipFormat(" %d", nPayload);
  }
  // Every offer offers telephone events on payload 101.
  if (!bTelephoneEvent) {
    strAttributes += "a=rtpmap:101 telephone-event/8000\r\n";
    strText += " 101";
  }
  // Written in every case, because 101 is always on the audio line by this point.
  strAttributes += "a=fmtp:101 0-15\r\n";
  // The payload list of the m-line must be finished before the attributes, so the attributes are
  // gathered apart and added here.
  strText += "\r\n" + strAttributes + "a=sendrecv\r\n";
  if (bVideo) {
    // Video goes on the RTP port plus 2 (8000 gives 8002), with the fixed video payload list and
    // rtpmap lines.
    strText += SipFormat("m=video %d RTP/AVP %s\r\n", nLocalRtpPort + 2, sipengine::g_pszVideoOfferPayloads);
    for (const char* pszRtpmap : sipengine::g_apszVideoOfferRtpmaps) strText += pszRtpmap;
    strText += "a=sendrecv\r\n";
  }
  strBody = strText;
}

bool CSdp::Parse(GipsVoiceEngineLib* pVoiceEngine, const std::string& strText)
{
  // The raw text is kept even when it is empty.
  m_strText = strText;
  if (strText.empty()) return false;
  for (const std::string& strLine : SplitLines(strText)) {
    // Lines without a type letter followed by '=' are ignored, including the empty lines that a
    // CRLF split leaves.
    if (strLine.size() < 2 || strLine[1] != '=') continue;
    std::string strValue = strLine.substr(2);
    std::vector<std::string> fields = Split(strValue);
    switch (strLine[0]) {
      case 'v':
        if (!HasControl(strValue)) m_strVersion = strValue;
        break;
      case 'o':
        // Origin needs six fields, none holding a control character; otherwise the fields keep
        // their earlier values, empty at first, and MakeAnswer's defaults apply.
        if (fields.size() >= 6 && !AnyHasControl(fields, 6)) {
          m_strOriginUser = fields[0];
          m_strSessionId = fields[1];
          m_strSessionVersion = fields[2];
          m_strOriginNetType = fields[3];
          m_strOriginAddrType = fields[4];
          m_strOriginAddress = fields[5];
        }
        break;
      case 's':
        if (!HasControl(strValue)) m_strSessionName = strValue;
        break;
      case 'c':
        if (fields.size() >= 3 && !AnyHasControl(fields, 3)) {
          std::string strAddress = fields[2].substr(0, fields[2].find('/'));  // without a multicast TTL
          // Before the first m-line, c= is the session address; after it, c= belongs to the
          // current m-line.
          if (m_nCurrent < 0) {
            m_strConnNetType = fields[0];
            m_strConnAddrType = fields[1];
            m_strConnAddress = strAddress;
          } else {
            m_media[static_cast<size_t>(m_nCurrent)].strAddress = strAddress;
          }
        }
        break;
      case 't':
        if (fields.size() >= 2 && !AnyHasControl(fields, 2)) {
          m_strStartTime = fields[0];
          m_strStopTime = fields[1];
        }
        break;
      case 'm':
        // Every m-line is answered with one of its own: one that cannot be copied, or more of them
        // than the bound, make the SDP unusable.
        if (AnyHasControl(fields, fields.size()) || static_cast<int>(m_media.size()) >= kMaxMedia) return false;
        ParseMediaLine(fields);
        break;
      case 'a':
        // The attribute goes to whichever m-line is current at this point.
        ParseAttribute(strValue);
        break;
      default:
        break;
    }
  }
  // Runs once after all lines, because an rtpmap may come anywhere after its m-line and only
  // payloads still without one are filled in.
  ResolveStaticPayloads(pVoiceEngine);
  return true;
}

void CSdp::ParseMediaLine(const std::vector<std::string>& fields)
{
  CSdpMedia media;
  // Missing fields stay empty or 0; a bad port reads as 0, so such a stream is never taken.
  if (!fields.empty()) media.strMedia = fields[0];
  if (fields.size() > 1) media.nPort = ReadPort(fields[1]);
  if (fields.size() > 2) media.strTransport = fields[2];
  for (size_t i = 3; i < fields.size(); ++i) media.formats.push_back(fields[i]);
  m_media.push_back(media);
  // Every m-line becomes current, taken or not, so its a= lines never land on an earlier stream.
  m_nCurrent = static_cast<int>(m_media.size()) - 1;

  // Only plain RTP is taken; secure and other profiles are answered with port 0.
  bool bRtp = media.strTransport == kRtpAvp;
  // Only the first audio line with a port and plain RTP becomes the audio stream; any later one is
  // answered with port 0.
  if (media.strMedia == "audio" && m_nAudio < 0 && media.nPort > 0 && bRtp) {
    m_nAudio = m_nCurrent;
    for (const std::string& strFormat : media.formats) {
      if (static_cast<int>(m_audioPayloads.size()) >= kMaxPayloads) break;
      // Entries that are not numbers, or are above 127, are dropped, so formats "0 abc 8" give two
      // payloads and their indices no longer match media.formats.
      if (!IsPayloadNumber(strFormat)) continue;
      GIPSAudioCodecInst payload;
      // Only the number is set here; the name and rate come from an rtpmap line or from
      // ResolveStaticPayloads.
      payload.pltype = std::atoi(strFormat.c_str());
      payload.channels = 1;
      m_audioPayloads.push_back(payload);
      // m_audioHasRtpmap runs in step with m_audioPayloads, index for index.
      m_audioHasRtpmap.push_back(false);
    }
  } else if (media.strMedia == "video" && m_nVideo < 0 && media.nPort > 0 && bRtp) {
    m_nVideo = m_nCurrent;
    for (const std::string& strFormat : media.formats) {
      if (static_cast<int>(m_videoPayloads.size()) >= kMaxPayloads) break;
      if (IsPayloadNumber(strFormat))
        m_videoPayloads.push_back(CSdpVideoPayload{std::atoi(strFormat.c_str()), std::string(), 0});
    }
    // Remote video counts only when this side does video and at least one payload number was
    // valid.
    m_bRemoteVideo = m_bVideo && !m_videoPayloads.empty();
  }
}

void CSdp::ParseAttribute(const std::string& strValue)
{
  size_t nColon = strValue.find(':');
  std::string strName = strValue.substr(0, nColon);
  // An attribute without a colon, such as "sendrecv", has an empty rest.
  std::string strRest = nColon == std::string::npos ? std::string() : strValue.substr(nColon + 1);
  if (strName == "rtpmap") {
    std::vector<std::string> fields = Split(strRest);
    if (fields.size() < 2 || !IsPayloadNumber(fields[0]) || HasControl(fields[1])) return;
    int nPayload = std::atoi(fields[0].c_str());
    std::string strEncoding = fields[1];
    size_t nSlash = strEncoding.find('/');
    // "PCMU/8000" gives codec PCMU at rate 8000; "L16/16000/2" gives rate 16000.
    std::string strCodec = strEncoding.substr(0, nSlash);
    int nClockRate = 0;
    if (nSlash != std::string::npos) {
      std::string strRate = strEncoding.substr(nSlash + 1);
      strRate = strRate.substr(0, strRate.find('/'));  // without the channels
      // Nine digits at most keeps atoi within an int; a bad or missing rate stays 0, which for
      // video later reads as 90000.
      if (!strRate.empty() && strRate.size() < 10 && IsDigits(strRate)) nClockRate = std::atoi(strRate.c_str());
    }
    // An rtpmap counts only while the current m-line is the taken audio or video stream, and it
    // updates only the first payload with that number.
    if (m_nCurrent >= 0 && m_nCurrent == m_nAudio) {
      for (size_t i = 0; i < m_audioPayloads.size(); ++i) {
        if (m_audioPayloads[i].pltype != nPayload) continue;
        GIPSAudioCodecInst& payload = m_audioPayloads[i];
        SetName(payload, strCodec);
        payload.plfreq = nClockRate;
        // The other fields are reset, and the flag stops ResolveStaticPayloads from overwriting
        // what the rtpmap named.
        payload.pacsize = 0;
        payload.channels = 1;
        payload.rate = 0;
        m_audioHasRtpmap[i] = true;
        break;
      }
    } else if (m_nCurrent >= 0 && m_nCurrent == m_nVideo) {
      for (CSdpVideoPayload& payload : m_videoPayloads)
        if (payload.nPayload == nPayload) {
          payload.strName = strCodec;
          payload.nClockRate = nClockRate;
          break;
        }
    }
  } else if (strName == "fmtp") {
    if (m_nCurrent >= 0 && m_nCurrent == m_nAudio) {
      // "18 annexb=no" gives payload "18" and parameters "annexb=no"; with no blank, the whole
      // rest is the payload and the parameters stay empty.
      size_t nBlank = strRest.find(' ');
      size_t nParameters = strRest.find_first_not_of(' ', nBlank);
      CFmtp fmtp;
      fmtp.strPayload = strRest.substr(0, nBlank);
      if (nParameters != std::string::npos) fmtp.strParameters = strRest.substr(nParameters);
      if (!HasControl(fmtp.strPayload) && !HasControl(fmtp.strParameters)) m_audioFmtp.push_back(fmtp);
    }
  } else {
    // Direction and informational attributes are kept as they came; the engine reads none of them.
    m_otherAttributes.push_back(strValue);
  }
}

void CSdp::ResolveStaticPayloads(GipsVoiceEngineLib* pVoiceEngine)
{
  // A null engine gives -1, so the inner loop never runs and the payloads keep only their numbers.
  int nCodecs = pVoiceEngine ? pVoiceEngine->GIPSVE_GetNofCodecs() : -1;
  for (size_t i = 0; i < m_audioPayloads.size(); ++i) {
    GIPSAudioCodecInst& payload = m_audioPayloads[i];
    // Dynamic numbers, 96 and up, and payloads already named by an rtpmap are left as they are.
    if (m_audioHasRtpmap[i] || payload.pltype >= 96) continue;
    if (payload.pltype == kG729Payload && !G729Enabled()) continue;
    for (int n = 0; n < nCodecs; ++n) {
      GIPSAudioCodecInst codec;
      if (pVoiceEngine->GIPSVE_GetCodec(n, &codec) == 0 && codec.pltype == payload.pltype) {
        // The whole engine record is copied, so payload 0 takes the name, rate and sizes of the
        // engine's codec numbered 0.
        payload = codec;
        break;
      }
    }
  }
}

int CSdp::ChooseAudioCodec(GipsVoiceEngineLib* pVoiceEngine)
{
  if (!pVoiceEngine) return -1;
  // Offer order wins: the first voice payload that any listed codec can send is chosen.
  for (size_t i = 0; i < m_audioPayloads.size(); ++i) {
    GIPSAudioCodecInst& payload = m_audioPayloads[i];
    if (!IsVoiceCodec(payload)) continue;
    for (int nIndex : m_codecList) {
      GIPSAudioCodecInst codec;
      if (pVoiceEngine->GIPSVE_GetCodec(nIndex, &codec) != 0 || !IsVoiceCodec(codec)) continue;
      if (codec.pltype == kG729Payload && !G729Enabled()) continue;
      if (!Matches(payload, codec)) continue;
      // The stored payload itself is changed, so a later GetGIPSAudioCodecInst at this index
      // returns the completed record.
      payload.pacsize = codec.pacsize;
      payload.channels = codec.channels;
      payload.rate = codec.rate;
      // For G.729 the engine's name replaces the offer's, because Matches may have paired two
      // different names.
      if (payload.pltype == kG729Payload) SetName(payload, codec.plname);
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool CSdp::GetGIPSAudioCodecInst(int nIndex, GIPSAudioCodecInst& codec) const
{
  if (nIndex < 0 || nIndex >= kMaxPayloads || nIndex >= static_cast<int>(m_audioPayloads.size())) {
    SipTrace("GetGIPSAudioCodecInst(%d) failed\n", nIndex);
    return false;
  }
  codec = m_audioPayloads[static_cast<size_t>(nIndex)];
  SipTrace("GetGIPSAudioCodecInst(%d) returned %d %s/%d\n", nIndex, codec.pltype, codec.plname, codec.plfreq);
  return true;
}

bool CSdp::GetGIPSVideoCodecInst(int nIndex, GIPSVideoCodecInst& codec) const
{
  if (nIndex < 0 || nIndex >= kMaxPayloads || nIndex >= static_cast<int>(m_videoPayloads.size())) {
    SipTrace("GetGIPSVideoCodecInst(%d) failed\n", nIndex);
    return false;
  }
  const CSdpVideoPayload& payload = m_videoPayloads[static_cast<size_t>(nIndex)];
  // a static payload without an rtpmap line is named by the payload table
  const char* pszTableName = VideoCodecName(payload.nPayload);
  // An rtpmap name comes first, then the table's name, then an empty name.
  const std::string strName = !payload.strName.empty() ? payload.strName : pszTableName ? pszTableName : "";
  // The record is reset first, so fields not set here take their defaults, and the copy of at most
  // size less one leaves a NUL from the reset.
  codec = GIPSVideoCodecInst();
  codec.pltype = payload.nPayload;
  std::strncpy(codec.plname, strName.c_str(), sizeof codec.plname - 1);
  SipTrace("GetGIPSVideoCodecInst(%d) returned %d %s/%d\n", nIndex, codec.pltype, codec.plname,
           VideoClockRate(payload));
  return true;
}

int CSdp::ChooseVideoIndex() const
{
  // Follows offer order and asks the wrapper about each payload; a null or stopped wrapper gives
  // -1.
  for (size_t i = 0; i < m_videoPayloads.size(); ++i)
    if (CallVideoCanSend(m_pVideoEngine, m_videoPayloads[i].nPayload)) return static_cast<int>(i);
  return -1;
}

int CSdp::ChooseVideoPayload() const
{
  const int nIndex = ChooseVideoIndex();
  return nIndex < 0 ? -1 : m_videoPayloads[static_cast<size_t>(nIndex)].nPayload;
}

int CSdp::AudioPort() const
{
  // 0 when the offer had no usable audio line.
  return m_nAudio < 0 ? 0 : m_media[static_cast<size_t>(m_nAudio)].nPort;
}

std::string CSdp::AudioAddress() const
{
  // When the session c= and the audio c= differ, the audio line's own address wins.
  if (m_nAudio >= 0 && !m_media[static_cast<size_t>(m_nAudio)].strAddress.empty())
    return m_media[static_cast<size_t>(m_nAudio)].strAddress;
  return m_strConnAddress;
}

int CSdp::VideoPort() const
{
  return m_nVideo < 0 ? 0 : m_media[static_cast<size_t>(m_nVideo)].nPort;
}

std::string CSdp::VideoAddress() const
{
  if (m_nVideo >= 0 && !m_media[static_cast<size_t>(m_nVideo)].strAddress.empty())
    return m_media[static_cast<size_t>(m_nVideo)].strAddress;
  return m_strConnAddress;
}

int CSdp::TelephoneEventPayload() const
{
  // Events go with the 8 kHz voice, so only an 8 kHz telephone-event is taken.
  for (const GIPSAudioCodecInst& payload : m_audioPayloads)
    if (IsTelephoneEvent(payload) && payload.plfreq == 8000) return payload.pltype;
  return -1;
}

bool CSdp::MakeAnswer(GipsVoiceEngineLib* pVoiceEngine, std::string& strBody, int nLocalRtpPort,
                      const std::string& strLocalIp, int nMaxAudioCodecs, int& nVideoPayload)
{
  nVideoPayload = -1;
  // The session fields repeat the offer's, with defaults where it gave none, but the origin and
  // connection addresses are always the local IP.
  std::string strText = SipFormat(
      "v=%s\r\no=%s %s %s %s %s %s\r\ns=%s\r\nc=%s %s %s\r\nt=%s %s\r\n", OrDefault(m_strVersion, "0").c_str(),
      OrDefault(m_strOriginUser, "-").c_str(), OrDefault(m_strSessionId, "0").c_str(),
      OrDefault(m_strSessionVersion, "0").c_str(), OrDefault(m_strOriginNetType, "IN").c_str(),
      OrDefault(m_strOriginAddrType, "IP4").c_str(), strLocalIp.c_str(), OrDefault(m_strSessionName, "-").c_str(),
      OrDefault(m_strConnNetType, "IN").c_str(), OrDefault(m_strConnAddrType, "IP4").c_str(), strLocalIp.c_str(),
      OrDefault(m_strStartTime, "0").c_str(), OrDefault(m_strStopTime, "0").c_str());
  int nAnswered = 0;
  // Walks the m-lines in offer order, so the answer holds the same m-lines in the same order.
  for (size_t k = 0; k < m_media.size(); ++k) {
    const CSdpMedia& media = m_media[k];
    const std::string strTransport = OrDefault(media.strTransport, "RTP/AVP");
    if (static_cast<int>(k) == m_nAudio) {
      strText += SipFormat("m=audio %d %s", nLocalRtpPort, strTransport.c_str());
      WriteAudioAnswer(pVoiceEngine, strText, nMaxAudioCodecs, nAnswered);
      continue;
    }
    // Video is answered only when this side does video, the offer had a usable video line, and the
    // wrapper can send one of its payloads; otherwise the line falls through to port 0.
    if (static_cast<int>(k) == m_nVideo && m_bVideo && m_bRemoteVideo) {
      // answered with a payload the video engine sends, whatever the offer lists before it
      const int nIndex = ChooseVideoIndex();
      GIPSVideoCodecInst codec;
      if (nIndex >= 0 && GetGIPSVideoCodecInst(nIndex, codec)) {
        // A single payload, on the RTP port plus 2 as in the offer.
        strText += SipFormat("m=video %d %s %d\r\n", nLocalRtpPort + 2, strTransport.c_str(), codec.pltype);
        strText += SipFormat("a=rtpmap:%d %s/%d\r\n", codec.pltype, codec.plname,
                             VideoClockRate(m_videoPayloads[static_cast<size_t>(nIndex)]));
        strText += "a=sendrecv\r\n";
        nVideoPayload = codec.pltype;
        continue;
      }
    }
    // A stream not taken: port 0, the offered formats kept.
    std::string strFormats;
    for (const std::string& strFormat : media.formats) strFormats += " " + strFormat;
    strText += SipFormat("m=%s 0 %s%s\r\n", media.strMedia.c_str(), strTransport.c_str(), strFormats.c_str());
  }
  strBody = strText;
  // False when no voice codec matched, even though a full body has been written.
  return nAnswered > 0;
}

void CSdp::WriteAudioAnswer(GipsVoiceEngineLib* pVoiceEngine, std::string& strText, int nMaxAudioCodecs, int& nAnswered)
{
  std::string strAttributes;
  // Only the 8 kHz telephone-event is repeated in the answer; other event payloads are left off
  // the line.
  int nTelephoneEvent = TelephoneEventPayload();
  for (const GIPSAudioCodecInst& payload : m_audioPayloads) {
    if (IsTelephoneEvent(payload)) {
      if (payload.pltype == nTelephoneEvent) {
        strAttributes += SipFormat("a=rtpmap:%d %s/%d\r\n", payload.pltype, payload.plname, payload.plfreq);
        strText += SipFormat(" %d", payload.pltype);
      }
      continue;
    }
    // Once nMaxAudioCodecs voice payloads are written, later ones are left out; with 1, only the
    // first matching offered payload is answered.
    if (nAnswered >= nMaxAudioCodecs || !pVoiceEngine || !IsVoiceCodec(payload)) continue;
    for (int nIndex : m_codecList) {
      GIPSAudioCodecInst codec;
      if (pVoiceEngine->GIPSVE_GetCodec(nIndex, &codec) != 0 || !IsVoiceCodec(codec)) continue;
      if ((codec.pltype == kG729Payload && !G729Enabled()) || !Matches(payload, codec)) continue;
      // The answer keeps the offer's number and rate but writes the engine codec's name.
      strAttributes += SipFormat("a=rtpmap:%d %s/%d\r\n", payload.pltype, codec.plname, payload.plfreq);
      std::string strPayload = std::to_string(payload.pltype);
      // Only the first fmtp line for the payload is repeated.
      for (const CFmtp& fmtp : m_audioFmtp)
        if (fmtp.strPayload == strPayload) {
          strAttributes += SipFormat("a=fmtp:%s %s\r\n", fmtp.strPayload.c_str(), fmtp.strParameters.c_str());
          break;
        }
      strText += SipFormat(" %d", payload.pltype);
      ++nAnswered;
      break;
    }
  }
  // The payload list ends here, which is why the attributes were gathered apart.
  strText += "\r\n" + strAttributes;
  // The event range is given only when a telephone-event payload was answered.
  if (nTelephoneEvent >= 0) strText += SipFormat("a=fmtp:%d 0-15\r\n", nTelephoneEvent);
  strText += "a=sendrecv\r\n";
}
