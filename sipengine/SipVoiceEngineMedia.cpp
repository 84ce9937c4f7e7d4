// Media operations, passed on to the voice engine and the video wrapper. Not built yet: every
// operation fails until the voice engine is wired in.
#include "sipengine/SipVoiceEngine.h"

int SipVoiceEngine::GIPSSipVoice_GetCurrentSendCodec(GIPSChannel, GIPSAudioCodecInst&) { return -1; }
int SipVoiceEngine::GIPSSipVoice_GetRecPort(GIPSChannel) { return -1; }
int SipVoiceEngine::GIPSSipVoice_GetRecCodec(GIPSChannel, GIPSAudioCodecInst&) { return -1; }
int SipVoiceEngine::GIPSSipVoice_SetSendCodec(GIPSChannel, const GIPSAudioCodecInst&) { return -1; }
int SipVoiceEngine::GIPSSipVoice_StartPlayout(GIPSChannel) { return -1; }
int SipVoiceEngine::GIPSSipVoice_StartSend(GIPSChannel) { return -1; }
int SipVoiceEngine::GIPSSipVoice_StopPlayout(GIPSChannel) { return -1; }
int SipVoiceEngine::GIPSSipVoice_StopListen(GIPSChannel) { return -1; }
int SipVoiceEngine::GIPSSipVoice_StartListen(GIPSChannel) { return -1; }
int SipVoiceEngine::GIPSSipVoice_DeleteChannel(GIPSChannel) { return -1; }
int SipVoiceEngine::GIPSSipVoice_SetRecPort(GIPSChannel, int, int, const char*, int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_StopSend(GIPSChannel) { return -1; }
int SipVoiceEngine::GIPSSipVoice_GetLastError() { return -1; }
int SipVoiceEngine::GIPSSipVoice_GetVersion(char*, int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_SendDTMF(GIPSChannel, int, int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_SetSpeakerVolume(int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_GetSpeakerVolume() { return -1; }
int SipVoiceEngine::GIPSSipVoice_SetMicVolume(int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_GetMicVolume() { return -1; }
int SipVoiceEngine::GIPSSipVoice_SetECStatus(int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_SetECType(int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_SetAGCStatus(int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_SetNRStatus(int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_GetInputLevel() { return -1; }
int SipVoiceEngine::GIPSSipVoice_MuteMic(GIPSChannel, int) { return -1; }
int SipVoiceEngine::GIPSSipVoice_AddToConference(GIPSChannel, int) { return -1; }
