/*
 * Builds the top Via value from the public host and port given at construction.
 */
#include "sipengine/CMyMessageDecorator.h"

CMyMessageDecorator::CMyMessageDecorator(std::string strPublicHost, int nPublicPort)
    : m_strPublicHost(std::move(strPublicHost)), m_nPublicPort(nPublicPort)
{
}

CMyMessageDecorator::~CMyMessageDecorator() = default;

std::string CMyMessageDecorator::decorateMessage() const
{
  std::string strHost = m_strPublicHost;
  // A host containing a colon is bracketed: 2001:db8::1 with 5060 gives "SIP/2.0/UDP
  // [2001:db8::1]:5060;rport".
  if (strHost.find(':') != std::string::npos && strHost.front() != '[')
    strHost = "[" + strHost + "]";  // an IPv6 address as sent-by
  return "SIP/2.0/UDP " + strHost + ":" + std::to_string(m_nPublicPort) + ";rport";
}
