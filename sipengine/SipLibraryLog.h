// The SIP library's own log, sent to a file when the application asks for one.
#pragma once

// Sends the library's log (every part of it, debug level, with each message on the wire) to the
// file, appending. Process-wide: the last file asked for stays in use. When the file passes 1 MiB
// it is renamed to the same name with ".old" added (replacing an older one) and started afresh.
bool SipOpenLibraryLog(const char* pszFileName);
bool SipLibraryLogIsOpen();
