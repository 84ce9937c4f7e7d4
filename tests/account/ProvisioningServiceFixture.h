// Starts the local provisioning service (tools/provisioning-service) for one test program,
// talks to its control interface and reads back the requests it recorded.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/TestSupport.h"

namespace account_test {

// One request as the service's record reports it, rebuilt by Requests(). Headers are keyed by
// name, so a repeated header keeps only its last value. Parameters keep their order and any
// duplicates, which lets a test check the exact sequence sent.
struct RecordedRequest {
  std::string strOperation;
  std::string strPath;
  std::string strQuery;
  bool bViaProxy = false;
  bool bPasswordOk = false;
  std::map<std::string, std::string> headers;
  std::vector<std::pair<std::string, std::string>> params;  // in the order sent
  // Returns the value of the first parameter with that name. When there is none it returns the
  // marker "<absent>", so a test can compare directly without a separate lookup; a parameter whose
  // value really is "<absent>" reads the same.
  std::string Param(const std::string& strName) const
  {
    for (const auto& [name, value] : params) {
      if (name == strName) return value;
    }
    return "<absent>";
  }
};

class ProvisioningService {
 public:
  // Writes the accounts file and removes any old port file, then starts the script with port 0 and
  // waits for the port it writes. The script is looked up under VELORIN_SOURCE_DIR, or under the
  // working directory when that is unset. If the process does not start, m_nPort stays 0 and
  // Running() reports false.
  ProvisioningService(const std::filesystem::path& dir, const std::string& strAccountsJson) : m_dir(dir)
  {
    std::filesystem::create_directories(m_dir);
    const auto accounts = m_dir / "accounts.json";
    std::ofstream(accounts) << strAccountsJson;
    const auto portFile = m_dir / "port";
    // Removing the file first means WaitForPortFile can only read the port written by this run,
    // not one left by an earlier run.
    std::filesystem::remove(portFile);
    const char* pszSource = std::getenv("VELORIN_SOURCE_DIR");
    const std::string strScript =
        std::string(pszSource ? pszSource : ".") + "/tools/provisioning-service/provisioning_service.py";
    std::vector<std::string> args = {"python3", strScript,     "--accounts",      accounts.string(), "--port",
                                     "0",       "--port-file", portFile.string(), "--log-dir",       m_dir.string()};
    if (m_process.Start(args)) m_nPort = testsupport::WaitForPortFile(portFile);
  }
  // Copying is deleted so that one object holds the child process and its port.
  ProvisioningService(const ProvisioningService&) = delete;
  ProvisioningService& operator=(const ProvisioningService&) = delete;

  // Both conditions are needed: the process must still be alive and a port must have been read
  // from the port file.
  bool Running() const { return m_process.Running() && m_nPort != 0; }
  int Port() const { return m_nPort; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }
  std::string Url(const std::string& strPath = "/axis/provision/dialerOrvService.jws") const
  {
    return Base() + strPath;
  }

  // Each control call posts its body to a control path and fails the current test on any status
  // other than 200. Reset posts an empty body.
  void AddRules(const std::string& strJson) { Control("/control/rules", strJson); }
  void SetAccounts(const std::string& strJson) { Control("/control/accounts", strJson); }
  void Reset() { Control("/control/reset", ""); }

  // Fetches the record as XML and turns each child of the root into a RecordedRequest. Children
  // named "header" fill headers; every other child becomes a parameter, in document order. An
  // unreadable document adds a failure and returns an empty list.
  std::vector<RecordedRequest> Requests() const
  {
    std::vector<RecordedRequest> requests;
    const std::string strXml = Control("/control/requests", "");
    // The 64 MiB parse limit matches the response cap set in Control, so a large record that was
    // fetched whole can also be parsed.
    auto doc = platform::xml::Document::Load(strXml, nullptr, 64 * 1024 * 1024);
    if (!doc) {
      ADD_FAILURE() << "unreadable request record";
      return requests;
    }
    for (const auto& node : doc->Root().ChildElements()) {
      RecordedRequest r;
      r.strOperation = node.Attribute("", "operation").value_or("");
      r.strPath = node.Attribute("", "path").value_or("");
      r.strQuery = node.Attribute("", "query").value_or("");
      // Comparing the optional attribute with "1" gives false both when the attribute is missing
      // and when it holds any other value.
      r.bViaProxy = node.Attribute("", "via-proxy") == "1";
      r.bPasswordOk = node.Attribute("", "password-ok") == "1";
      for (const auto& child : node.ChildElements()) {
        const std::string strName = child.Attribute("", "name").value_or("");
        if (child.LocalName() == "header")
          r.headers[strName] = child.Text();
        else
          r.params.emplace_back(strName, child.Text());
      }
      requests.push_back(std::move(r));
    }
    return requests;
  }

 private:
  // Uses EXPECT rather than ASSERT, so a failed status marks the test but still returns whatever
  // body arrived, possibly empty.
  std::string Control(const std::string& strPath, const std::string& strBody) const
  {
    platform::net::HttpRequest request;
    request.strUrl = Base() + strPath;
    request.strBody = strBody;
    request.headers = {"Content-Type: application/json", "Expect:"};
    request.nMaxResponseBytes = 64 * 1024 * 1024;
    const auto response = platform::net::HttpPost(request);
    EXPECT_EQ(response.nStatus, 200) << strPath << ": " << response.strErrorText;
    return response.strBody;
  }

  std::filesystem::path m_dir;
  testsupport::CChildProcess m_process;
  int m_nPort = 0;
};

// A port on 127.0.0.1 that refuses connections: bound for the object's life, never listening.
class RefusingPort {
 public:
  // Binds a loopback socket to port 0 so the system picks a free port, then reads that port back
  // with getsockname. listen is never called, so connections to the port are refused. If any step
  // fails, m_nPort stays 0.
  RefusingPort()
  {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0) {
      m_nPort = ntohs(addr.sin_port);
    }
  }
  // Closing the socket releases the port, after which another process may take it.
  ~RefusingPort()
  {
    if (m_fd >= 0) close(m_fd);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  // Uses the same default path as ProvisioningService::Url, so it can stand in for the service's
  // address in tests.
  std::string Url(const std::string& strPath = "/axis/provision/dialerOrvService.jws") const
  {
    return "http://127.0.0.1:" + std::to_string(m_nPort) + strPath;
  }

 private:
  int m_fd = -1;
  int m_nPort = 0;
};

}  // namespace account_test
