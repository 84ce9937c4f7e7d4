#include "sipengine/CallVideo.h"

bool CallVideoIsStarted(VideoEngineWrapper* /*pVideoEngine*/)
{
  return false;
}

bool CallVideoCanSend(VideoEngineWrapper* /*pVideoEngine*/, int /*nPayload*/)
{
  return false;
}

int CallVideoSetSendDestination(VideoEngineWrapper* /*pVideoEngine*/, int /*nVideoChannel*/,
                                const std::string& /*strAddress*/, int /*nPort*/, int /*nPayload*/)
{
  return -1;
}

int CallVideoDeleteChannel(VideoEngineWrapper* /*pVideoEngine*/, int /*nVideoChannel*/)
{
  return -1;
}

int CallVideoStartReceive(VideoEngineWrapper* /*pVideoEngine*/, int /*nVideoChannel*/)
{
  return -1;
}

int CallVideoStopChannel(VideoEngineWrapper* /*pVideoEngine*/, int /*nVideoChannel*/)
{
  return -1;
}

int CallVideoSetupChannel(VideoEngineWrapper* /*pVideoEngine*/, int /*nVideoChannel*/, int /*nPort*/)
{
  return -1;
}
