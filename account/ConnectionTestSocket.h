// A socket of the connection test, closed when it goes out of scope.
#pragma once

#include <unistd.h>

class CTestSocket {
 public:
  explicit CTestSocket(int nSocket) : m_nSocket(nSocket) {}
  ~CTestSocket()
  {
    if (m_nSocket >= 0) close(m_nSocket);
  }
  CTestSocket(const CTestSocket&) = delete;
  CTestSocket& operator=(const CTestSocket&) = delete;
  int Get() const { return m_nSocket; }
  bool IsOpen() const { return m_nSocket >= 0; }

 private:
  int m_nSocket;
};
