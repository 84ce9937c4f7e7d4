// C3WayCall: asks for the number of the third party of a three-way call (page 619).
#pragma once

#include "shell/dialogs/CallNumberDlg.h"

class C3WayCall : public CCallNumberDlg {
 public:
  enum { IDR_HTML = 619 };

  explicit C3WayCall(CWnd* pParent = nullptr)
      : CCallNumberDlg({IDR_HTML, "C3WayCall", "3 Way Call", "3_way_call_number", true}, pParent)
  {
  }
};
