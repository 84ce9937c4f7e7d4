// SIP status code to the user's message and the service error code.
#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/StringTable.h"
#include "shell/settings/Trace.h"

// Maps a SIP status code to a string-table message and a service code made of "QJ1" and two
// digits, the message's id less 186: 404 gives id 189 and "QJ103"; 486 and 600 share id 195
// ("QJ109"); any unlisted code gives id 194 and "QJ108".
void CHtmlDlg::GetSipErrorText(int nStatusCode, std::string& strErrorCode, std::string& strMessage)
{
  int nId;
  switch (nStatusCode) {
    case 484:
      nId = 187;
      break;
    case 403:
      nId = 188;
      break;
    case 404:
      nId = 189;
      break;
    case 415:
      nId = 191;
      break;
    case 603:
      nId = 193;
      break;
    case 486:
    case 600:
      nId = 195;
      break;
    default:
      nId = 194;
      break;
  }
  strMessage = LoadStringRes(nId);
  const int n = (nId >= 187 && nId <= 196) ? nId - 187 : 7;
  strErrorCode = FormatWin("QJ1%02d", n + 1);
}
