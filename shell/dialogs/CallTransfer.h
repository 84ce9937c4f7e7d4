// CCallTransfer: asks for the number the current call is transferred to (page 580).
#pragma once

#include "shell/dialogs/CallNumberDlg.h"

class CCallTransfer : public CCallNumberDlg {
 public:
  enum { IDR_HTML = 580 };

  explicit CCallTransfer(CWnd* pParent = nullptr)
      : CCallNumberDlg({IDR_HTML, "CCallTransfer", "Transfer Call", "call_transfer_number", false}, pParent)
  {
  }
};
