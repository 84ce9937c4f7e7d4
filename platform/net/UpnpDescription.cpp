/*
 * Turns UPnP device description XML into a tree of immutable UpnpDevice nodes, and reads action
 * names from service descriptions (SCPD), using libxml2. ParseDeviceDescription checks the
 * document and picks the base URL. It then hands that URL to ReadDevice, which recurses through
 * deviceList and resolves each service URL with ResolveUpnpUrl. When a ScpdReader is given,
 * ReadDevice calls it once per service. FindUpnpDevices and CollectUpnpServices walk a finished
 * tree depth first.
 */
#include "platform/net/UpnpDescription.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstring>

namespace velorin::net {
namespace {

struct XmlDocDeleter {
  void operator()(xmlDoc* pDoc) const { xmlFreeDoc(pDoc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

XmlDocPtr ReadXml(std::string_view xml)
{
  // Empty text, or text above 1 MiB (1048576 bytes), gives null without calling libxml2; the bound
  // also keeps the length within the int that xmlReadMemory takes.
  if (xml.empty() || xml.size() > 1024 * 1024) return nullptr;
  // No network, no entity expansion, no DTD loading; quiet on errors.
  const int nOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // The unique_ptr frees the document with xmlFreeDoc on every return path of the callers;
  // libxml2's null for malformed XML passes through as null.
  return XmlDocPtr(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, nOptions));
}

bool IsElement(const xmlNode* pNode, const char* pszName)
{
  // Only the node's name is compared; its namespace is never looked at.
  return pNode->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(pNode->name), pszName) == 0;
}

const xmlNode* Child(const xmlNode* pNode, const char* pszName)
{
  for (const xmlNode* p = pNode->children; p; p = p->next)
    if (IsElement(p, pszName)) return p;
  return nullptr;
}

std::string Text(const xmlNode* pNode)
{
  if (!pNode) return {};
  // xmlNodeGetContent joins the text of all descendants, so an element that has child elements
  // yields their text run together.
  xmlChar* pText = xmlNodeGetContent(pNode);
  std::string str = pText ? reinterpret_cast<const char*>(pText) : "";
  xmlFree(pText);
  // Trim the white space that pretty-printed descriptions carry.
  const auto nFirst = str.find_first_not_of(" \t\r\n");
  // Content made only of blanks gives an empty string, as does a null node, which is what a
  // missing child reaches here as.
  if (nFirst == std::string::npos) return {};
  const auto nLast = str.find_last_not_of(" \t\r\n");
  return str.substr(nFirst, nLast - nFirst + 1);
}

std::string ChildText(const xmlNode* pNode, const char* pszName)
{
  return Text(Child(pNode, pszName));
}

std::shared_ptr<UpnpDevice> ReadDevice(const xmlNode* pDeviceNode, const std::string& strBase,
                                       const ScpdReader& readActions)
{
  auto pDevice = std::make_shared<UpnpDevice>();
  pDevice->strDeviceType = ChildText(pDeviceNode, "deviceType");
  pDevice->strFriendlyName = ChildText(pDeviceNode, "friendlyName");
  pDevice->strUdn = ChildText(pDeviceNode, "UDN");
  if (const xmlNode* pList = Child(pDeviceNode, "serviceList")) {
    for (const xmlNode* p = pList->children; p; p = p->next) {
      if (!IsElement(p, "service")) continue;
      UpnpService service;
      service.strServiceType = ChildText(p, "serviceType");
      service.strServiceId = ChildText(p, "serviceId");
      service.strControlUrl = ResolveUpnpUrl(strBase, ChildText(p, "controlURL"));
      const std::string strEvent = ChildText(p, "eventSubURL");
      service.strEventSubUrl = strEvent.empty() ? std::string() : ResolveUpnpUrl(strBase, strEvent);
      service.strScpdUrl = ResolveUpnpUrl(strBase, ChildText(p, "SCPDURL"));
      // The reader runs synchronously here, once per service, so parsing lasts as long as all its
      // fetches; without a reader, actions stays empty.
      if (readActions) service.actions = readActions(service.strScpdUrl);
      pDevice->services.push_back(std::move(service));
    }
  }
  if (const xmlNode* pList = Child(pDeviceNode, "deviceList")) {
    std::vector<std::shared_ptr<UpnpDevice>> children;
    for (const xmlNode* p = pList->children; p; p = p->next)
      if (IsElement(p, "device")) children.push_back(ReadDevice(p, strBase, readActions));
    // Children are held as mutable pointers so their pNext links can be set before they are stored
    // as const in embedded: for A, B, C this links A to B and B to C, and C keeps a null pNext.
    for (size_t i = 0; i + 1 < children.size(); ++i) children[i]->pNext = children[i + 1];
    pDevice->embedded.assign(children.begin(), children.end());
  }
  return pDevice;
}

// "scheme://host...": a scheme of letters, digits, '+', '-' or '.', then a host.
bool IsAbsoluteUrl(const std::string& strUrl)
{
  const auto nScheme = strUrl.find("://");
  if (nScheme == std::string::npos || nScheme == 0 || nScheme + 3 >= strUrl.size() || strUrl[nScheme + 3] == '/')
    return false;
  if (!std::isalpha(static_cast<unsigned char>(strUrl[0]))) return false;
  for (size_t n = 1; n < nScheme; ++n) {
    const unsigned char c = static_cast<unsigned char>(strUrl[n]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string ResolveUpnpUrl(const std::string& strBase, const std::string& strRef)
{
  if (strRef.empty()) return {};
  // A reference containing "://" anywhere is returned unchanged, as is any reference when the base
  // has no scheme.
  if (strRef.find("://") != std::string::npos) return strRef;
  const auto nScheme = strBase.find("://");
  if (nScheme == std::string::npos) return strRef;
  const auto nPath = strBase.find('/', nScheme + 3);
  // The origin is the scheme and host (with port) up to the first slash after "://", or the whole
  // base when there is no such slash.
  const std::string strOrigin = strBase.substr(0, nPath);
  if (strRef[0] == '/') return strOrigin + strRef;
  if (nPath == std::string::npos) return strOrigin + "/" + strRef;
  // Relative to the base's folder (query and fragment of the base dropped).
  std::string strPath = strBase.substr(nPath, strBase.find_first_of("?#", nPath) - nPath);
  strPath.erase(strPath.rfind('/') + 1);
  return strOrigin + strPath + strRef;
}

UpnpDevicePtr ParseDeviceDescription(std::string_view xml, const std::string& strDescriptionUrl,
                                     const ScpdReader& readActions)
{
  const XmlDocPtr pDoc = ReadXml(xml);
  if (!pDoc) return nullptr;
  const xmlNode* pRoot = xmlDocGetRootElement(pDoc.get());
  // The root element must be named root, and only its first device child is read.
  if (!pRoot || !IsElement(pRoot, "root")) return nullptr;
  const xmlNode* pDeviceNode = Child(pRoot, "device");
  if (!pDeviceNode) return nullptr;
  // A URLBase that is no absolute URL is of no use: the description's own address stands for it.
  std::string strBase = ChildText(pRoot, "URLBase");
  if (!IsAbsoluteUrl(strBase)) strBase = strDescriptionUrl;
  return ReadDevice(pDeviceNode, strBase, readActions);
}

std::vector<std::string> ParseActionNames(std::string_view xml)
{
  std::vector<std::string> names;
  const XmlDocPtr pDoc = ReadXml(xml);
  if (!pDoc) return names;
  const xmlNode* pRoot = xmlDocGetRootElement(pDoc.get());
  if (!pRoot || !IsElement(pRoot, "scpd")) return names;
  if (const xmlNode* pList = Child(pRoot, "actionList"))
    for (const xmlNode* p = pList->children; p; p = p->next)
      if (IsElement(p, "action")) names.push_back(ChildText(p, "name"));
  return names;
}

void FindUpnpDevices(const UpnpDevicePtr& pDevice, const std::string& strDeviceType, std::vector<UpnpDevicePtr>& found)
{
  if (!pDevice) return;
  // Preorder: a device is listed before its embedded devices, the root itself counts, and found is
  // appended to, never cleared.
  if (pDevice->strDeviceType == strDeviceType) found.push_back(pDevice);
  for (const auto& pChild : pDevice->embedded) FindUpnpDevices(pChild, strDeviceType, found);
}

void CollectUpnpServices(const UpnpDevice& device, std::vector<const UpnpService*>& services)
{
  // Stores pointers into the devices' service vectors, valid only while that tree lives; services
  // is appended to.
  for (const auto& service : device.services) services.push_back(&service);
  for (const auto& pChild : device.embedded) CollectUpnpServices(*pChild, services);
}

}  // namespace velorin::net
