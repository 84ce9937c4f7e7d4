// The SIP library's own log, sent to a file when the application asks for one. No credential is
// ever written: the digest computation's lines are dropped, the response value of an Authorization
// or Proxy-Authorization header and every text given to SipLibraryLogHide are masked.
#pragma once

#include <set>
#include <string>

// Sends the library's log (every part of it, debug level, with each message on the wire) to the
// file, appending. Process-wide: the last file asked for stays in use. When the file passes 1 MiB
// it is renamed to the same name with ".old" added (replacing an older one) and started afresh.
bool SipOpenLibraryLog(const char* pszFileName);
bool SipLibraryLogIsOpen();
// A text (the account's password) that the log never shows.
void SipLibraryLogHide(const std::string& strSecret);
// One line of the log as it may be written: empty when it must be dropped.
std::string SipLogLineSafe(const std::string& strLine, const std::set<std::string>& secrets);
