// Small edits of an SDP text that keep every other byte: the session-level connection address and
// the session version of the origin line.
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
