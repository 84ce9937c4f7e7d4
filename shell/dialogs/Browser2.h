// Browser2, the install browser (template 590, "Velorin Signup"): one web page in a browser
// control that closes the dialog when it navigates to the service's close page.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/HtmlView.h"
#include "shell/ui/Dialog.h"

// The browser control of the dialog: remote pages allowed, its navigations reported.
class CExplorer1 {
 public:
  CExplorer1();
  ~CExplorer1();
  bool Create(CDialog& dlg, std::function<void(const std::string&)> onBeforeNavigate);
  void Navigate(const std::string& strUrl);
  platform::ui::IHtmlView* View() const { return m_pView; }

 private:
  class Events;
  std::unique_ptr<Events> m_pEvents;
  platform::ui::IHtmlView* m_pView = nullptr;  // owned by the dialog
};

class Browser2 : public CDialog {
 public:
  enum { IDD = 590, IDC_EXPLORER = 1142 };

  explicit Browser2(CWnd* pParent = nullptr);
  BOOL OnInitDialog() override;
  void OnBeforeNavigate2(const std::string& strUrl);
  // The close page, compared without regard to case, with each "%20" of the address a blank.
  static bool IsCloseUrl(const std::string& strUrl, const std::string& strCloseUrl);

  std::string m_strCloseUrl;
  std::string m_strUrl;
  CExplorer1 m_wndBrowser;
};
