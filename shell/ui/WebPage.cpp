/*
 * Keeps its own copy of the attached document and calls the page's functions through that copy's
 * view. Every failure returns false and leaves a text in m_strError that starts with "JSCall
 * Error:".
 */
#include "shell/ui/WebPage.h"

bool CWebPage::AttachDocument(IHTMLDocument2* pDocument)
{
  // A null document leaves any earlier attachment in place.
  if (!pDocument) {
    SetError("NULL pointer");
    return false;
  }
  m_document = *pDocument;
  m_bAttached = true;
  return true;
}

bool CWebPage::GetScriptDispatch(IHTMLDocument2** ppScript)
{
  if (!m_bAttached || !ppScript) {
    SetError("NULL pointer");
    return false;
  }
  *ppScript = &m_document;
  return true;
}

bool CWebPage::CallScript(const std::string& strFunction)
{
  return CallScriptArgs(strFunction, {}, nullptr);
}

bool CWebPage::CallScript(const std::string& strFunction, const std::string& strArg1)
{
  return CallScriptArgs(strFunction, {strArg1}, nullptr);
}

bool CWebPage::CallScript(const std::string& strFunction, const std::string& strArg1, const std::string& strArg2)
{
  return CallScriptArgs(strFunction, {strArg1, strArg2}, nullptr);
}

bool CWebPage::CallScriptArgs(const std::string& strFunction, const std::vector<std::string>& args,
                              std::string* pResult)
{
  IHTMLDocument2* pScript = nullptr;
  if (!GetScriptDispatch(&pScript)) return false;
  // Calls run only once the view reports the document ready. Before that they fail with "Cannot
  // GetScript".
  auto view = pScript->View();
  if (!view || !view->IsDocumentReady()) {
    SetError("Cannot GetScript");
    return false;
  }
  std::string result;
  const HRESULT hr = view->CallScript(strFunction, args, pResult ? &result : nullptr);
  if (FAILED(hr)) {
    SetError(FormatSystemError(hr));
    return false;
  }
  // The caller's string is written only on success, so it stays unchanged when the call fails.
  if (pResult) *pResult = result;
  return true;
}

void CWebPage::SetError(const std::string& strText)
{
  m_strError = "JSCall Error:\n" + strText;
}

// Only five codes get their own text, and every other code gives the fixed default.
std::string FormatSystemError(HRESULT nCode)
{
  switch (nCode) {
    case DISP_E_UNKNOWNNAME:
      return "Unknown name.\r\n";
    case DISP_E_EXCEPTION:
      return "Exception occurred.\r\n";
    case E_PENDING:
      return "The data necessary to complete this operation is not yet available.\r\n";
    case E_FAIL:
      return "Unspecified error\r\n";
    case E_POINTER:
      return "Invalid pointer\r\n";
    default:
      return "FormatMessage Netive Error";
  }
}
