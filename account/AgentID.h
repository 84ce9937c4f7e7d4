// The agent identifier that provisioning replies must carry.
#pragma once

#include <string>

inline constexpr int IDS_AGENT_ID = 145;

// String-table entry 145 unscrambled.
void GetAgentID(std::string& strAgentID);
