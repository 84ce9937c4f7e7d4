/*
 * Wraps libxml2 for parsing documents and looking up nodes. Load initializes the library once and
 * refuses oversized text or any "<!DOCTYPE" before parsing. It then parses with network access and
 * error output off, and the Document owns the resulting xmlDoc until it is destroyed. Node holds a
 * raw xmlNode pointer into that document and reads names, namespaces, text and attributes from it,
 * while SelectSingleNode evaluates XPath against the same document.
 */
#include "platform/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <mutex>

namespace platform::xml {
namespace {

void InitLibrary()
{
  // call_once lets several threads reach Load without running xmlInitParser twice.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

xmlNodePtr AsNode(void* p)
{
  return static_cast<xmlNodePtr>(p);
}
xmlDocPtr AsDoc(void* p)
{
  return static_cast<xmlDocPtr>(p);
}

std::string FromXmlChar(const xmlChar* p)
{
  return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
}

// Installed as the XPath context's error callback so that invalid expressions produce no output.
void IgnoreXPathError(void*, xmlErrorPtr) {}

void SetError(std::string* pError, std::string strText)
{
  if (pError) {
    *pError = std::move(strText);
  }
}

}  // namespace

std::string Node::LocalName() const
{
  return FromXmlChar(AsNode(m_p)->name);
}

std::string Node::NamespaceUri() const
{
  const xmlNode* p = AsNode(m_p);
  if ((p->type == XML_ELEMENT_NODE || p->type == XML_ATTRIBUTE_NODE) && p->ns) {
    return FromXmlChar(p->ns->href);
  }
  return {};
}

std::string Node::Text() const
{
  // xmlNodeGetContent allocates the string, which is copied and then released with xmlFree.
  xmlChar* p = xmlNodeGetContent(AsNode(m_p));
  std::string str = FromXmlChar(p);
  xmlFree(p);
  return str;
}

std::vector<Node> Node::ChildElements() const
{
  std::vector<Node> children;
  for (xmlNodePtr p = AsNode(m_p)->children; p; p = p->next) {
    if (p->type == XML_ELEMENT_NODE) {
      children.push_back(Node(p));
    }
  }
  return children;
}

std::optional<std::string> Node::Attribute(std::string_view strNamespaceUri, std::string_view strName) const
{
  xmlNodePtr p = AsNode(m_p);
  if (p->type != XML_ELEMENT_NODE) {
    return std::nullopt;
  }
  for (xmlAttrPtr a = p->properties; a; a = a->next) {
    const std::string strNs = a->ns ? FromXmlChar(a->ns->href) : std::string();
    // Both the local name and the namespace href must match; an attribute without a namespace
    // matches only an empty URI.
    if (FromXmlChar(a->name) == strName && strNs == strNamespaceUri) {
      // An attribute's value may be split over several child nodes, and this joins them into one
      // string.
      xmlChar* v = xmlNodeListGetString(p->doc, a->children, 1);
      std::string str = FromXmlChar(v);
      xmlFree(v);
      return str;
    }
  }
  return std::nullopt;
}

std::unique_ptr<Document> Document::Load(std::string_view strText, std::string* pError, std::size_t nMaxBytes)
{
  InitLibrary();
  if (strText.size() > nMaxBytes) {
    SetError(pError, "document of " + std::to_string(strText.size()) + " bytes exceeds the limit of " +
                         std::to_string(nMaxBytes));
    return nullptr;
  }
  // Replies never need a DTD; refusing it up front keeps entity expansion and DTD loading out.
  if (strText.find("<!DOCTYPE") != std::string_view::npos) {
    SetError(pError, "document type declarations are not accepted");
    return nullptr;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    SetError(pError, "out of memory");
    return nullptr;
  }
  // NONET forbids network fetches, NOERROR and NOWARNING keep libxml from printing, and NOCDATA
  // merges CDATA sections into text nodes.
  const int nOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlDocPtr pDoc =
      xmlCtxtReadMemory(ctxt, strText.data(), static_cast<int>(strText.size()), nullptr, "UTF-8", nOptions);
  // Well-formedness and the last error are read before the context is freed.
  const bool bWellFormed = ctxt->wellFormed != 0;
  std::string strError;
  if (const xmlError* pErr = xmlCtxtGetLastError(ctxt); pErr && pErr->message) {
    strError = pErr->message;
    while (!strError.empty() && (strError.back() == '\n' || strError.back() == '\r')) {
      strError.pop_back();
    }
    strError = "line " + std::to_string(pErr->line) + ": " + strError;
  }
  xmlFreeParserCtxt(ctxt);
  // A document is refused even when one was produced if it is not well-formed, has no root
  // element, or carries an internal or external subset.
  if (!pDoc || !bWellFormed || !xmlDocGetRootElement(pDoc) || pDoc->intSubset || pDoc->extSubset) {
    if (pDoc) {
      xmlFreeDoc(pDoc);
    }
    SetError(pError, strError.empty() ? std::string("not a well-formed document") : strError);
    return nullptr;
  }
  return std::unique_ptr<Document>(new Document(pDoc));
}

Document::~Document()
{
  xmlFreeDoc(AsDoc(m_pDoc));
}

Node Document::Root() const
{
  return Node(xmlDocGetRootElement(AsDoc(m_pDoc)));
}

std::optional<Node> Document::SelectSingleNode(const std::string& strXPath) const
{
  xmlXPathContextPtr ctx = xmlXPathNewContext(AsDoc(m_pDoc));
  if (!ctx) {
    return std::nullopt;
  }
  ctx->error = IgnoreXPathError;
  std::optional<Node> result;
  xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(strXPath.c_str()), ctx);
  // Only node-set results count; a number, string or boolean result, or an empty set, gives
  // nullopt.
  if (obj && obj->type == XPATH_NODESET && obj->nodesetval && obj->nodesetval->nodeNr > 0) {
    result = Node(obj->nodesetval->nodeTab[0]);
  }
  xmlXPathFreeObject(obj);
  xmlXPathFreeContext(ctx);
  return result;
}

}  // namespace platform::xml
