/*
 * Forwards the calls' video steps to the wrapper, checking for null first: with a null wrapper the
 * int steps return -1 and the queries return false.
 */
#include "sipengine/CallVideo.h"

#include "sipengine/VideoEngineWrapper.h"

bool CallVideoIsStarted(VideoEngineWrapper* pVideoEngine)
{
  return pVideoEngine && pVideoEngine->IsStarted();
}

bool CallVideoCanSend(VideoEngineWrapper* pVideoEngine, int nPayload)
{
  return CallVideoIsStarted(pVideoEngine) && pVideoEngine->CanSendPayload(nPayload);
}

int CallVideoSetSendDestination(VideoEngineWrapper* pVideoEngine, int nVideoChannel, const std::string& strAddress,
                                int nPort, int nPayload)
{
  return pVideoEngine ? pVideoEngine->SetSendDestination(nVideoChannel, strAddress.c_str(), nPort, nPayload) : -1;
}

int CallVideoDeleteChannel(VideoEngineWrapper* pVideoEngine, int nVideoChannel)
{
  return pVideoEngine ? pVideoEngine->DeleteChannel(nVideoChannel) : -1;
}

int CallVideoStartReceive(VideoEngineWrapper* pVideoEngine, int nVideoChannel)
{
  return pVideoEngine ? pVideoEngine->StartReceive(nVideoChannel) : -1;
}

int CallVideoStopChannel(VideoEngineWrapper* pVideoEngine, int nVideoChannel)
{
  if (!pVideoEngine) return -1;
  // The result of StopChannel is not passed on; 0 is returned whenever there is a wrapper.
  pVideoEngine->StopChannel(nVideoChannel);
  return 0;
}

int CallVideoSetupChannel(VideoEngineWrapper* pVideoEngine, int nVideoChannel, int nPort)
{
  return pVideoEngine ? pVideoEngine->SetupChannel(nVideoChannel, nPort) : -1;
}
