// The engine's codec table: exactly what it can encode and decode.
#pragma once

#include <array>
#include <cstring>
#include <strings.h>

#include "platform/voice/GipsVoiceEngineLib.h"

namespace voice {

enum class ECodec {
  PCMU,
  PCMA,
  G729,
  CN,
  TelephoneEvent,
};

struct SCodecEntry {
  ECodec eCodec;
  int nPayload;
  const char* pszName;
  int nClockRate;
  int nPacSize;
  int nRate;
};

// Order is the index of GIPSVE_GetCodec.
inline constexpr std::array<SCodecEntry, 5> g_aCodecs = {{
    {ECodec::PCMU, 0, "PCMU", 8000, 160, 64000},
    {ECodec::PCMA, 8, "PCMA", 8000, 160, 64000},
    {ECodec::G729, 18, "G729", 8000, 160, 8000},
    {ECodec::CN, 13, "CN", 8000, 240, 0},
    {ECodec::TelephoneEvent, 101, "telephone-event", 8000, 160, 0},
}};

inline constexpr int kDefaultDtmfPayload = 101;

inline GIPSAudioCodecInst ToCodecInst(const SCodecEntry& e)
{
  GIPSAudioCodecInst c;
  c.pltype = e.nPayload;
  std::strncpy(c.plname, e.pszName, sizeof(c.plname) - 1);
  c.plfreq = e.nClockRate;
  c.pacsize = e.nPacSize;
  c.channels = 1;
  c.rate = e.nRate;
  return c;
}

// The table entry a codec record names (by name, without regard to case, and clock rate).
inline const SCodecEntry* FindCodec(const GIPSAudioCodecInst& c)
{
  for (const auto& e : g_aCodecs)
    if (strncasecmp(c.plname, e.pszName, sizeof(c.plname)) == 0 && c.plfreq == e.nClockRate) return &e;
  return nullptr;
}

inline const SCodecEntry& CodecEntry(ECodec eCodec)
{
  for (const auto& e : g_aCodecs)
    if (e.eCodec == eCodec) return e;
  return g_aCodecs[0];
}

// Codecs the channel can send audio with.
inline bool IsSendCodec(ECodec e)
{
  return e == ECodec::PCMU || e == ECodec::PCMA || e == ECodec::G729;
}

}  // namespace voice
