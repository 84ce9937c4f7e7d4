// What the calls ask of the video wrapper. The wrapper does not exist on this platform yet: until
// it does, no wrapper counts as started, so every call is audio-only and these steps do nothing.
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
