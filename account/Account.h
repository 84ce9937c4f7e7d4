// CAccount: the account page (template 453, page 422, skin 347) on which the user types the
// account name and password: sign in at start, change of account, and after the service refused
// the account. OK sets the current account of the run; it is stored once provisioning accepted it
// (SaveAcceptedAccount). The page itself never asks the service. Set m_nType, DoModal, read m_bOK.
#pragma once

#include <functional>
#include <string>

#include "shell/ui/DHtmlDlgRgn.h"

class CAccount : public CDHtmlDlgRgn {
 public:
  enum { IDD = 453, IDR_HTML = 422, IDR_SKIN = 347 };
  enum Type { TypeSignIn = 0, TypeAccount = 1, TypeChangeAccount = 2 };

  explicit CAccount(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  // The sign-up link asks for a new window: the page opens in the user's web browser instead.
  void OnNewWindow2(const std::string& strUrl, BOOL* pbCancel) override;

  void ReadData();
  // Sets the current account of the run from the page; what is stored waits for the service.
  void SaveData();
  // Stores the account last confirmed on the page (name, password, "Remember"), once the service
  // accepted it; nothing when none waits.
  static void SaveAcceptedAccount();
  // Forgets the account last confirmed on the page without storing it (the service refused it,
  // or could not be asked); the stored account stays as it was.
  static void DiscardTypedAccount();
  static bool HasTypedAccount();
  // Puts the account the service accepted last in this run (the stored one) back in use when the
  // run uses one the service refused; false, and nothing changed, otherwise.
  static bool UseAcceptedAccount();
  // Forgets the typed, refused and accepted accounts of the run, as at the start of a run.
  static void ForgetRunAccounts();
  // Runs fnWrite, a writer of the settings from memory, so that it writes the stored account and
  // not one the run uses that the service has not accepted (typed, or refused).
  static void WriteKeepingStoredAccount(const std::function<void()>& fnWrite);

  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnFocusPwd(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  // The page's option "type" and the placement names of a mode.
  static const char* TypeOption(int nType);
  static const char* PlacementSaveName(int nType);
  static const char* PlacementRestoreName(int nType);

  bool m_bOK = false;
  int m_nType = TypeSignIn;
  std::string m_strUser;
  std::string m_strPassword;
  int m_bRememberPassword = 0;

  DECLARE_DHTML_EVENT_MAP()

 private:
  void Close(int nResult);
};
