// Starts tests/net/smtp_sink.py (aiosmtpd) on 127.0.0.1 for one test and reads back what it saw.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace smtp_test {

class SmtpSink {
 public:
  // strRefuseMail: the reply to every MAIL FROM ("550 ..."), empty to accept.
  SmtpSink(const std::filesystem::path& dir, const std::string& strRefuseMail = {}) : m_dir(dir)
  {
    std::filesystem::create_directories(m_dir);
    m_out = m_dir / "events.txt";
    const auto portFile = m_dir / "port";
    std::filesystem::remove(m_out);
    std::filesystem::remove(portFile);
    const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
    const std::string strScript = std::string(pszSource ? pszSource : ".") + "/tests/net/smtp_sink.py";
    std::vector<std::string> args = {"/usr/bin/python3", strScript,     "--out",
                                     m_out.string(),     "--port-file", portFile.string()};
    if (!strRefuseMail.empty()) {
      args.push_back("--refuse-mail");
      args.push_back(strRefuseMail);
    }
    if (m_process.Start(args)) m_nPort = testsupport::WaitForPortFile(portFile);
  }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int Port() const { return m_nPort; }
  // The text of the n-th message accepted (from 1).
  std::string Mail(int n) const
  {
    std::ifstream in(m_dir / ("mail-" + std::to_string(n) + ".eml"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The event lines written so far ("mail N FROM PEER RCPTS", "quit").
  std::vector<std::string> Events() const
  {
    std::vector<std::string> out;
    std::ifstream in(m_out);
    for (std::string s; std::getline(in, s);)
      if (!s.empty()) out.push_back(s);
    return out;
  }
  // Waits until n events were written (the sink records QUIT after the client may have gone).
  std::vector<std::string> WaitForEvents(size_t n, int nMs = 5000) const
  {
    auto v = Events();
    for (int i = 0; i < nMs / 20 && v.size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      v = Events();
    }
    return v;
  }

 private:
  std::filesystem::path m_dir;
  std::filesystem::path m_out;
  testsupport::CChildProcess m_process;
  int m_nPort = 0;
};

}  // namespace smtp_test
