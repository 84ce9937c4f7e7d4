// CWebPage: the script bridge of an HTML window. Calls a function of the page by name with 0,
// 1 or 2 string arguments (each passed as a JSON-escaped string, in the order given).
#pragma once

#include <string>
#include <vector>

#include "shell/ui/HtmlElement.h"

class CWebPage {
 public:
  CWebPage() = default;
  virtual ~CWebPage() = default;

  bool AttachDocument(IHTMLDocument2* pDocument);
  // The document's script side; false (error "NULL pointer") without a document.
  bool GetScriptDispatch(IHTMLDocument2** ppScript);
  bool CallScript(const std::string& strFunction);
  bool CallScript(const std::string& strFunction, const std::string& strArg1);
  bool CallScript(const std::string& strFunction, const std::string& strArg1, const std::string& strArg2);
  // Waits for the function's result when pResult is given (see platform/ui/HtmlView.h).
  bool CallScriptArgs(const std::string& strFunction, const std::vector<std::string>& args, std::string* pResult);
  void SetError(const std::string& strText);

  std::string m_strError;

 private:
  IHTMLDocument2 m_document;
  bool m_bAttached = false;
};

// The system's text for an error code of a script call, or "FormatMessage Netive Error".
std::string FormatSystemError(HRESULT nCode);
