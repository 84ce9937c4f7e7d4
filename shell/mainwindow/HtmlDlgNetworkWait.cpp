// Network work of the main window (provisioning, account queries, name lookup, STUN, UPnP) runs
// off the user-interface thread; the window keeps painting and its timers and posted messages
// keep running meanwhile. The service's queries and alarm mails leave the window its input too.
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/ui/OffThreadWait.h"

void CHtmlDlg::WaitForNetwork(const std::function<void()>& fnWork)
{
  WaitOffUiThread(fnWork);
  ReleaseHeldComRequests();
}

void CHtmlDlg::WaitForService(const std::function<void()>& fnWork)
{
  WaitOffUiThreadLive(fnWork);
  ReleaseHeldComRequests();
}
