// IHtmlView over a WebKitWebView (webkit2gtk-4.1) with the injected bridge.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/ui/HtmlView.h"

namespace platform::ui::gtk {

class CGtkWindow;

class CGtkHtmlView final : public IHtmlView {
 public:
  CGtkHtmlView(CGtkWindow& host, IHtmlEvents* pEvents, bool bAutomation);
  ~CGtkHtmlView() override;

  void SetSubscriptions(const HtmlSubscriptions& subs) override;
  void BeginWriteBatch() override;
  void EndWriteBatch() override;
  void LoadUrl(const std::string& strUrl) override;
  void AllowRemotePages(bool bAllow) override;
  void SetDropTarget(bool bAccept) override;
  std::string GetUrl() const override;
  std::string GetTitle() const override;
  bool IsDocumentReady() const override { return m_bReady; }

  bool HasElement(const std::string& strId) const override;
  std::optional<std::string> GetValue(const std::string& strId) const override;
  void SetValue(const std::string& strId, const std::string& strValue) override;
  std::optional<bool> GetChecked(const std::string& strId) const override;
  void SetChecked(const std::string& strId, bool bChecked) override;
  std::optional<int> GetSelectedIndex(const std::string& strId) const override;
  void SetSelectedIndex(const std::string& strId, int nIndex) override;
  std::optional<std::string> GetInnerText(const std::string& strId) override;
  void SetInnerText(const std::string& strId, const std::string& strText) override;
  std::optional<std::string> GetInnerHtml(const std::string& strId) override;
  void SetInnerHtml(const std::string& strId, const std::string& strHtml) override;
  void SetOuterHtml(const std::string& strId, const std::string& strHtml) override;
  void FocusElement(const std::string& strId) override;
  HRESULT CallScript(const std::string& strFunction, const std::vector<std::string>& args,
                     std::string* pResult) override;

  WebKitWebView* View() const { return m_pView; }

 private:
  struct Snapshot;
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent e, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                gpointer self);
  static void OnTitle(GObject*, GParamSpec*, gpointer self);
  static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* ev, gpointer self);
  static gboolean OnScroll(GtkWidget*, GdkEventScroll* ev, gpointer self);

  std::string Dispatch(const char* pszJson);
  void HandlePost(const char* pszJson);
  void MaybeComplete();
  void Run(const std::string& strJs);
  void Evaluate(const std::string& strJs, bool bTraceFailure);
  void SendBatch();
  // Waits in a nested loop for a script's result; refused while the page waits for us.
  std::optional<std::string> EvalSync(const std::string& strJs, bool* pbException);
  std::optional<std::string> GetProperty(const std::string& strId, const char* pszProp);
  void Diagnostic(const std::string& strText);

  CGtkWindow& m_host;
  IHtmlEvents* m_pEvents;
  WebKitWebView* m_pView = nullptr;
  WebKitUserContentManager* m_pContent = nullptr;
  HtmlSubscriptions m_subs;
  bool m_bAllowRemote = false;
  bool m_bLoaded = false;       // WebKit finished the load
  bool m_bBridgeReady = false;  // the bridge reported the page
  bool m_bReady = false;        // both: the document is complete
  int m_nSyncDepth = 0;         // the page waits in an event handler of ours
  int m_nBatchDepth = 0;        // writes are gathered into m_strBatch
  std::string m_strBatch;
  std::map<std::string, std::string> m_values;
  std::map<std::string, bool> m_checked;
  std::map<std::string, int> m_selected;
  std::map<std::string, std::string> m_texts;  // inner texts and HTML written by the program
  std::map<std::string, std::string> m_htmls;
  std::set<std::string> m_ids;
  std::set<std::string> m_functions;
  std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};

}  // namespace platform::ui::gtk
