// Last-error codes of the voice engine (GIPSVE_GetLastError).
#pragma once

enum EVoiceError : int {
  VE_NO_ERROR = 0,
  VE_NOT_INITED = 8001,           // GIPSVE_Init has not run
  VE_INVALID_CHANNEL = 8002,      // no such channel
  VE_INVALID_ARGUMENT = 8003,     // an argument is out of range
  VE_SOCKET_ERROR = 8004,         // the RTP or RTCP socket cannot be opened
  VE_PORT_NOT_SET = 8005,         // no receive port yet
  VE_DESTINATION_NOT_SET = 8006,  // no send address or port yet
  VE_UNKNOWN_CODEC = 8007,        // the codec is not one of the engine's
  VE_NOT_SENDING = 8008,          // telephone events need a sending channel
  VE_MEDIA_ERROR = 8009,          // the media framework refused
  VE_CHANNEL_LIMIT = 8010,        // every channel is taken
  VE_NOT_SUPPORTED = 8011,        // the operation does not exist in this engine
  VE_BUFFER_TOO_SMALL = 8012,     // the text does not fit
  VE_BAD_FILE = 12101,            // the stream is not a readable WAVE file
  VE_FILE_PLAYING = 12102,        // a file already plays on the channel
  VE_UNSUPPORTED_FILE = 12103,    // the WAVE format cannot be played
  VE_WRONG_ORDER = 12301,         // calls in the wrong order
};
