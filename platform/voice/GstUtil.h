// Small helpers over GStreamer for the engine's graph (internal to platform/voice).
#pragma once

#include <gst/gst.h>

#include <functional>
#include <string>
#include <vector>

namespace voice {

// Initialises GStreamer and the engine's own elements once per process.
bool InitMediaFramework();

// Makes an element; null (and a line on stderr) when the factory is missing.
GstElement* MakeElement(const char* pszFactory, const std::string& strName);

// An audio mixer that always runs on the clock, mixing what has come by each deadline and skipping inputs
// that never had data (construct-time properties).
GstElement* MakeLiveMixer(const std::string& strName);

// Unlinks a source pad from its peer between two buffers (waits at most nTimeoutMs, then unlinks anyway).
void UnlinkWhenIdle(GstPad* pSrc, int nTimeoutMs = 1000);
// The same, and links it to pNewPeer in that very gap.
void RelinkWhenIdle(GstPad* pSrc, GstPad* pNewPeer, int nTimeoutMs = 1000);
// Runs fn between two buffers of a linked source pad (waits at most nTimeoutMs, then runs it anyway).
void RunWhenIdle(GstPad* pSrc, const std::function<void()>& fn, int nTimeoutMs = 1000);

// Releases a request pad of a running mixer from the mixer's own thread, as it hands on a block (waits at
// most nTimeoutMs, then releases it here). The mixer reads its list of pads unlocked while it mixes, so a
// pad released from another thread meanwhile can be freed under it.
void ReleaseMixerPad(GstElement* pMixer, GstPad* pPad, int nTimeoutMs = 500);

// Sets each element to NULL and removes it from the pipeline (in the order given).
void RemoveElements(GstElement* pPipeline, std::vector<GstElement*>& elements);

// Brings elements to the pipeline's state, the last one first (downstream before upstream).
bool SyncElements(const std::vector<GstElement*>& elements);

// Whether a value holds a GValueArray (statistics and level messages use them).
bool IsValueArray(const GValue* pValue);

// The pipeline's running time now.
GstClockTime RunningTime(GstElement* pPipeline);

}  // namespace voice
