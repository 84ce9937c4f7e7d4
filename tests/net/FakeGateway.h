// An Internet gateway device of our own on 127.0.0.1: device and service descriptions,
// SOAP control of WANIPConnection and GENA subscriptions over HTTP, with scripted answers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

struct SoapCall {
  std::string strAction;                    // from the SOAPAction header
  std::map<std::string, std::string> args;  // argument elements of the body
  std::chrono::steady_clock::time_point at;
};

class FakeGateway {
 public:
  struct Options {
    std::string strFriendlyName = "Test Gateway";
    bool bIpConnection = true;  // else the connection device offers WANPPPConnection only
  };
  // An answer to one control request: an error code (0 = success), given after the silence;
  // a silence with code 0 ends with the connection closed and no answer.
  struct Answer {
    int nErrorCode = 0;
    std::chrono::milliseconds silence{0};
  };

  FakeGateway();
  explicit FakeGateway(Options options);
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  std::string DescriptionUrl() const;
  // Answers for the coming control requests, in order; when they run out, success.
  void QueueAnswers(const std::vector<Answer>& answers);
  // While down, the description is not found (404).
  void SetDown(bool bDown) { m_bDown = bDown; }
  std::vector<SoapCall> Calls();
  std::vector<std::string> Subscriptions();  // CALLBACK header of each SUBSCRIBE
  // Sends an event to the first subscriber; its status line.
  std::string Notify();
  // Ends every held silence at once.
  void ReleaseSilences();

 private:
  void Accept();
  void Serve(int nSocket);

  Options m_options;
  int m_listener = -1;
  uint16_t m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bDown{false};
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_bReleased = false;
  std::deque<Answer> m_answers;
  std::vector<SoapCall> m_calls;
  std::vector<std::string> m_subscriptions;
  std::thread m_acceptThread;
  std::vector<std::thread> m_connections;
};

}  // namespace nettest
