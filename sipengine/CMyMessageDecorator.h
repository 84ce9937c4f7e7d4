// The public (NAT) address in the top Via of every request the engine sends. The stack is told to
// take the Via of each request from the engine, and every request is given this one; the library
// still adds the branch. Responses keep the requester's Via.
#pragma once

#include <string>

class CMyMessageDecorator {
 public:
  CMyMessageDecorator(std::string strPublicHost, int nPublicPort);
  virtual ~CMyMessageDecorator();

  // The Via header value with the public host and port as sent-by.
  virtual std::string decorateMessage() const;

 private:
  std::string m_strPublicHost;
  int m_nPublicPort;
};
