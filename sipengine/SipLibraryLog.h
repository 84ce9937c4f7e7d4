// The SIP library's own log, sent to a file when the application asks for one. No credential is
// ever written: the digest computation's lines and the lines that carry a text given to
// SipLibraryLogHide are dropped, the response value of an Authorization or Proxy-Authorization
// header is masked. Other text is written whole, even where it happens to hold the password.
#pragma once

#include <set>
#include <string>

// Sends the library's log (every part of it, debug level, with each message on the wire) to the
// file, appending. Process-wide: the last file asked for stays in use. When the file passes 1 MiB
// it is renamed to the same name with ".old" added (replacing an older one) and started afresh.
// Past a burst of 10,000 lines (a flood) it takes 100 lines a second and writes how many it left
// out before the next line it takes; opening a file starts a new burst.
bool SipOpenLibraryLog(const char* pszFileName);
bool SipLibraryLogIsOpen();
// The credential given to the library ("user:password"): a line that carries it is dropped.
void SipLibraryLogHide(const std::string& strSecret);
// One line of the log as it may be written: empty when it must be dropped.
std::string SipLogLineSafe(const std::string& strLine, const std::set<std::string>& secrets);
