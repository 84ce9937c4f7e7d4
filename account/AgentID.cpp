/*
 * Clears the output, then unscrambles the agent-ID string resource into it.
 */
#include "account/AgentID.h"

#include "account/Scrambler.h"
#include "shell/settings/StringTable.h"

void GetAgentID(std::string& strAgentID)
{
  strAgentID.clear();
  UnscrambleFromHex(LoadStringRes(IDS_AGENT_ID), strAgentID);
}
