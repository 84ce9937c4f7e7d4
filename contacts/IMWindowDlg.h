// CIMWindowDlg: a conversation with one contact (template 641, page 648, skin 426). Enter
// sends the typed text; received messages are added by the contact list; closing hides it.
#pragma once

#include <string>
#include <vector>

#include "contacts/IMText.h"
#include "shell/ui/DHtmlDlgRgn.h"

class CIMAppDlg;

// Saving the conversation to "im_log.db"; nothing turns it on.
extern bool g_bIMLogging;

class CIMWindowDlg : public CDHtmlDlgRgn {
 public:
  enum { IDD = 641, IDR_HTML = 648, IDR_SKIN = 426 };
  static constexpr size_t MAX_LINES = 200;

  CIMWindowDlg(CIMAppDlg* pList, platform::im::IMContactPtr pContact);

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void OnNewWindow2(const std::string& strUrl, BOOL* pbCancel) override;
  void OnBeforeNavigate2(const std::string& strUrl, BOOL* pbCancel) override;

  HRESULT AddReceivedMessage(const platform::im::IMContactPtr& pContact, const std::string& strText, bool bFlag,
                             platform::im::TimePoint tWhen);
  void AddEntry(const char* pszLine, bool bRefresh, bool bOwn = false);
  void IsTypingReceived(const platform::im::IMContactPtr& pContact, bool bTyping);
  void Refresh(bool bClearInput);
  // Adds a message's lines: the oldest lines go first so that at most MAX_LINES are held, and
  // the page appends the new rows instead of drawing the whole conversation again.
  void AddLines(const std::vector<IMConversationLine>& lines);

  HRESULT OnButtonExit(IHTMLElement* pElement);
  HRESULT OnButtonFileTransfer(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT SaveToFile(IHTMLElement* pElement);
  HRESULT OnButtonDebugMessage(IHTMLElement* pElement);
  HRESULT OnKeyDownToInputData(IHTMLElement* pElement);
  HRESULT OnChangeToInstantMessage(IHTMLElement* pElement);
  HRESULT OnButtonRefresh(IHTMLElement* pElement);
  HRESULT OnButtonBold(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  bool m_bOK = false;
  bool m_bSend = false;
  bool m_bBold = true;
  std::string m_strInput;  // "input_data_msg"
  std::string m_strSecond;
  platform::im::IMContactPtr m_pContact;
  std::vector<IMConversationLine> m_lines;
  std::string m_strLogPath;

  DECLARE_DHTML_EVENT_MAP()

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus) override;

 private:
  void Send();
  // Ends a modal run or hides the window, then saves its placement.
  void EndAndSavePlacement();
  CIMAppDlg* m_pList;
};
