// CClass5Menu: the call-features panel docked under the main window (template 553, page 552, skin
// 543, 175 x 120): forward, transfer, hold, three-way call, do-not-disturb, voice mail, member
// area, phone book, video. Features the service did not provision are disabled on its page.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/ui/DHtmlDlgRgn.h"
#include "shell/ui/DockedPanel.h"

class CClass5Menu : public CDHtmlDlgRgn, public CDockedPanel {
 public:
  enum { IDD = 553, IDR_HTML = 552, IDR_SKIN = 543 };
  static constexpr int kWidth = 175, kHeight = 120, kOffsetX = 12, kOverlapY = 5;

  // The main window's operations, by the page element that runs them.
  using Commands = std::map<std::string, std::function<void()>>;
  CClass5Menu(CWnd* pParent, Commands commands);
  ~CClass5Menu();

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  // The keys given to the page's "disableFeature", in order, for the provisioning now.
  static std::vector<std::string> DisabledFeatures();

  HRESULT OnCallForward(IHTMLElement* pElement);
  HRESULT OnCallTransfer(IHTMLElement* pElement);
  HRESULT OnDND(IHTMLElement* pElement);
  HRESULT OnCallHold(IHTMLElement* pElement);
  HRESULT On3WayCall(IHTMLElement* pElement);
  HRESULT OnVoiceMail(IHTMLElement* pElement);
  HRESULT OnMembersArea(IHTMLElement* pElement);
  HRESULT OnButtonAddressBook(IHTMLElement* pElement);
  HRESULT OnVideo(IHTMLElement* pElement);
  HRESULT OnExpand(IHTMLElement* pElement);
  HRESULT OnButtonExit(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  // CDockedPanel: x is the main window's left edge, y the bottom of its normal rectangle.
  bool HasPanelWindow() const override { return GetSafeHwnd() != nullptr; }
  bool IsPanelShown() const override;
  void ShowPanel() override;
  void HidePanel() override;
  void FollowMainWindow(int x, int y) override;

  std::function<void(int x, int y)> m_fnDragged;
  // The panel was closed by its own close button or from outside (the window manager).
  std::function<void()> m_fnClosed;
  bool m_bVoiceMail = false;  // set by voice mail, cleared by do-not-disturb; nothing reads it
  bool m_bBusy = false;

  DECLARE_DHTML_EVENT_MAP()

 protected:
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  void OnMove(int x, int y) override;
  void OnClose() override;

 private:
  HRESULT Run(const char* pszTrace, const char* pszCommand);

  Commands m_commands;
};
