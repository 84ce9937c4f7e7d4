// A parsed XML document with XPath look-ups (stands in for the MSXML DOM).
//
// Loading never touches the network, never loads a DTD or an external entity: a document
// that declares a DOCTYPE is refused, as is one larger than the size limit.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xml {

inline constexpr std::size_t kDefaultMaxDocumentBytes = 1024 * 1024;

// A node inside a Document; valid while its Document lives.
class Node {
 public:
  std::string LocalName() const;
  std::string NamespaceUri() const;  // "" when the node has no namespace
  // The text of the node and all its descendants, in document order.
  std::string Text() const;
  std::vector<Node> ChildElements() const;
  // Attribute by namespace URI ("" for none) and local name.
  std::optional<std::string> Attribute(std::string_view strNamespaceUri, std::string_view strName) const;

 private:
  friend class Document;
  explicit Node(void* p) : m_p(p) {}
  void* m_p;
};

class Document {
 public:
  // Parses UTF-8 text (an encoding declaration is ignored: the text is already decoded).
  // Null on a document that is not well-formed, declares a DOCTYPE, or exceeds nMaxBytes;
  // pError (optional) then says why.
  static std::unique_ptr<Document> Load(std::string_view strText, std::string* pError = nullptr,
                                        std::size_t nMaxBytes = kDefaultMaxDocumentBytes);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  Node Root() const;
  // The first node, in document order, that the XPath expression selects; nullopt when none
  // or when the expression is not valid.
  std::optional<Node> SelectSingleNode(const std::string& strXPath) const;

 private:
  explicit Document(void* pDoc) : m_pDoc(pDoc) {}
  void* m_pDoc;
};

// Text escaped for element content: & < > and CR as character references. Invalid UTF-8 and
// characters that XML 1.0 cannot carry become U+FFFD.
std::string EscapeText(std::string_view strUtf8);

}  // namespace platform::xml
