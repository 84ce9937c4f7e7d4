// Small edits of an SDP text that keep every other byte: the session-level connection address, the
// session version of the origin line and the direction lines; and the audio direction of an SDP.
#pragma once

#include <cstdint>
#include <string>

// The address of the session-level c= line (before the first m= line); empty when there is none.
std::string SdpSessionConnection(const std::string& strSdp);
// The text with the session-level c= line's address replaced (one blank before it).
std::string SdpWithSessionConnection(const std::string& strSdp, const std::string& strAddress);
// The session version of the o= line; 0 when it cannot be read.
uint64_t SdpSessionVersion(const std::string& strSdp);
// The text with the o= line's session version replaced.
std::string SdpWithSessionVersion(const std::string& strSdp, uint64_t nVersion);

// The direction of the first audio stream: its own direction attribute, else the session-level
// one, else "sendrecv".
std::string SdpAudioDirection(const std::string& strSdp);
// The direction an answer gives to an offered one (RFC 3264 6.1): sendonly and recvonly swap,
// inactive stays; anything else is sendrecv.
std::string SdpMirrorDirection(const std::string& strOffered);
// The text with every direction line (a=sendrecv, sendonly, recvonly, inactive) set to the
// direction; without one, the direction is added after each audio stream's other lines.
std::string SdpWithDirection(const std::string& strSdp, const std::string& strDirection);
// The text with its o= line taken from another SDP (when both have one).
std::string SdpWithOrigin(const std::string& strSdp, const std::string& strFrom);
