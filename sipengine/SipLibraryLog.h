// The SIP library's own log, sent to a file when the application asks for one.
#pragma once

// Sends the library's log (every part of it, debug level, with each message on the wire) to the
// file, appending. Process-wide: the last file asked for stays in use.
bool SipOpenLibraryLog(const char* pszFileName);
bool SipLibraryLogIsOpen();
