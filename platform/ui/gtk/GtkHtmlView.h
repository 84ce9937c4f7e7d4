// IHtmlView over a WebKitWebView (webkit2gtk-4.1) with the injected bridge.
//
// A page whose window stays hidden gives its web process back: the WebKitWebView is released and
// the writes the program made since the page loaded (a journal, the latest write of each element
// and property) and the values the user left in the page are kept. When the window is shown again,
// or the program needs a result only the page can give, the page is loaded anew and the journal
// played back before the program's next write; the program sees the same ready document all along.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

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
  void FocusFirstField() override;
  HRESULT CallScript(const std::string& strFunction, const std::vector<std::string>& args,
                     std::string* pResult) override;

  // Null while the page is released.
  WebKitWebView* View() const { return m_pView; }
  bool IsReleased() const { return m_bReleased; }

  // How long a hidden window keeps its page before it is released.
  static constexpr unsigned kReleaseAfterSeconds = 5;

 private:
  struct Snapshot;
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
  static void OnHostShown(GtkWidget*, gpointer self);
  static gboolean OnHostDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnViewDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static void OnHostHidden(GtkWidget*, gpointer self);

  // Made anew, or the view a closed window left (see SpareWebView.h).
  void CreateWebView();
  // The view draws nothing of its first page (nor of the page a kept view showed last) until the
  // page has drawn a frame with what the program wrote to it once it was complete.
  void DrawAfterFirstFrame();
  void DrawPage();
  void ShowView();  // once its page has committed
  // bKeepProcess: the window closes, and its view may be kept for the next window.
  void DestroyWebView(bool bKeepProcess);
  // Whether the page of a hidden window may go now: nothing needs it.
  bool CanReleasePage() const;
  // Takes the page's last frame, then releases the page if it still may go.
  void ReleasePageAfterFrame();
  void ReleasePage();
  void RestorePage();
  void FinishRestore();
  bool WaitRestored();
  void ArmRelease();
  void DisarmRelease();
  // A write to the page: kept in the journal under its key, then run.
  void Write(const std::string& strKey, const std::string& strJs);
  void ClearJournal();

  // The page's messages are handled from the main loop, in their order, never inside the web
  // engine's own signal: a handler may run a modal loop.
  void QueuePost(const char* pszJson);
  void SchedulePending();
  static gboolean OnPending(gpointer self);
  void HandlePost(const std::string& strJson);
  void DispatchEvent(const HtmlEvent& ev, int nHeld);
  // The user's input to the window waits while its page cannot take it yet (loading, or coming
  // back after a release) and reaches the page in its order afterwards.
  void HoldHostInput();
  void ReleaseHostInput();
  void MaybeComplete();
  void Run(const std::string& strJs);
  void Evaluate(const std::string& strJs, bool bTraceFailure);
  void SendBatch();
  // Waits in a nested loop for a script's result; refused while the page waits for us.
  std::optional<std::string> EvalSync(const std::string& strJs, bool* pbException);
  std::optional<std::string> GetProperty(const std::string& strId, const char* pszProp);
  void Diagnostic(const std::string& strText);

  CGtkWindow& m_host;
  GtkWidget* m_pHostWidget = nullptr;  // held: the window may go before the view
  IHtmlEvents* m_pEvents;
  bool m_bAutomation = false;
  WebKitWebView* m_pView = nullptr;
  WebKitUserContentManager* m_pContent = nullptr;  // the view's; null with it
  HtmlSubscriptions m_subs;
  std::string m_strBridge;  // the bridge script of the page shown
  bool m_bAllowRemote = false;
  bool m_bDropTarget = true;
  bool m_bProcessEnded = false;  // the view's web process ended under it
  // the released page
  bool m_bReleased = false;
  bool m_bRestoring = false;  // loading it again; the journal is played when its bridge is ready
  bool m_bKeepPage = false;   // the journal outgrew its limit: this page is never released
  guint m_nReleaseTimer = 0;
  bool m_bTakingFrame = false;
  struct SurfaceFree {
    void operator()(cairo_surface_t* p) const { cairo_surface_destroy(p); }
  };
  // The page as last drawn: the window shows it while its page comes back.
  std::unique_ptr<cairo_surface_t, SurfaceFree> m_pLastFrame;
  guint m_nFrameTimer = 0;
  std::string m_strReleasedUrl;
  std::string m_strReleasedTitle;
  struct JournalEntry {
    std::string strKey;
    std::string strJs;
  };
  std::list<JournalEntry> m_journal;
  std::unordered_map<std::string, std::list<JournalEntry>::iterator> m_journalByKey;
  size_t m_nJournalBytes = 0;
  bool m_bLoaded = false;             // WebKit finished the load
  bool m_bBridgeReady = false;        // the bridge reported the page
  bool m_bReady = false;              // both: the document is complete
  int m_nSyncDepth = 0;               // one of this view's event handlers runs
  std::deque<std::string> m_pending;  // the page's messages not handled yet
  std::vector<std::string> m_early;   // events posted before the document was complete
  bool m_bHoldingInput = false;
  bool m_bFrameAwaited = true;  // the first page's first frame
  guint m_nFrameWaitTimer = 0;  // draws a page whose frame does not come
  guint m_nFrameIdle = 0;
  GSource* m_pPendingSource = nullptr;
  int m_nBatchDepth = 0;  // writes are gathered into m_strBatch
  int m_nEvalDepth = 0;   // waiting for a script's result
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
