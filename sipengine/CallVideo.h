// What the calls ask of the video wrapper; without a wrapper (null) a call is audio-only and these
// steps fail or answer no.
#pragma once

#include <string>

class VideoEngineWrapper;

bool CallVideoIsStarted(VideoEngineWrapper* pVideoEngine);
// Whether the wrapper can build a send codec for the payload.
bool CallVideoCanSend(VideoEngineWrapper* pVideoEngine, int nPayload);
int CallVideoSetSendDestination(VideoEngineWrapper* pVideoEngine, int nVideoChannel, const std::string& strAddress,
                                int nPort, int nPayload);
int CallVideoDeleteChannel(VideoEngineWrapper* pVideoEngine, int nVideoChannel);
int CallVideoStartReceive(VideoEngineWrapper* pVideoEngine, int nVideoChannel);
int CallVideoStopChannel(VideoEngineWrapper* pVideoEngine, int nVideoChannel);
int CallVideoSetupChannel(VideoEngineWrapper* pVideoEngine, int nVideoChannel, int nPort);
