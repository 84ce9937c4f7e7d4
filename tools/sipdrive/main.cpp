// sipdrive: the SIP call engine on a console. Reads one command a line on stdin and prints every
// event as one line on stdout: the event's name, then its arguments (without the cookie), each
// after a single blank.
//
//   sipdrive --aor alice@127.0.0.1 --proxy 127.0.0.1:5060 --user alice --password secret
//   commands: register, unregister, terminate, quit
#include "sipengine/GipsSipVoiceEngine.h"

#include <getopt.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

// One output line at a time, whatever thread prints it.
std::mutex g_mxOut;

void PrintLine(const std::string& strLine)
{
  std::lock_guard<std::mutex> lock(g_mxOut);
  std::fwrite(strLine.data(), 1, strLine.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A text argument on one line: line ends dropped at the end and blanked inside; null as "-".
std::string Text(const char* psz)
{
  if (!psz)
    return "-";
  std::string str = psz;
  while (!str.empty() && (str.back() == '\r' || str.back() == '\n'))
    str.pop_back();
  for (char& c : str)
    if (c == '\r' || c == '\n')
      c = ' ';
  return str;
}

template <class... A>
void PrintEvent(const char* pszName, const A&... args)
{
  std::ostringstream os;
  os << pszName;
  ((os << ' ' << args), ...);
  PrintLine(os.str());
}

class CConsoleCallback final : public GIPS_callback_handler {
 public:
  bool OnIM(int, const char* pszFrom, const char* pszText) override
  {
    PrintEvent("OnIM", Text(pszFrom), Text(pszText));
    return true;
  }
  void OnBuddyUpdate(int, const char* pszBuddy, int nState) override { PrintEvent("OnBuddyUpdate", Text(pszBuddy), nState); }
  void OnLog(int, int nLevel, const char* pszText) override { PrintEvent("OnLog", nLevel, Text(pszText)); }
  bool OnNewCall(int, int nSessionId, const char* pszCaller, int nVoice, int nVideo, const char* pszDisplay) override
  {
    PrintEvent("OnNewCall", nSessionId, Text(pszCaller), nVoice, nVideo, Text(pszDisplay));
    return true;
  }
  void OnNewParticipant(int, int nSessionId, int nHandleId, int nVoice, int nVideo, const char* pszRemote) override
  {
    PrintEvent("OnNewParticipant", nSessionId, nHandleId, nVoice, nVideo, Text(pszRemote));
  }
  void OnCalling(int, bool bProgress, int nSessionId, int nHandleId, const char* pszRemote, int nStatus) override
  {
    PrintEvent("OnCalling", bProgress ? 1 : 0, nSessionId, nHandleId, Text(pszRemote), nStatus);
  }
  void OnRegistered(int, int bRegistered) override { PrintEvent("OnRegistered", bRegistered); }
  void OnHangUp(int, int nSessionId, int nHandleId, const char* pszUser, int nStatus, int nCallFlag,
                const char* pszReferTo, int nDirection) override
  {
    PrintEvent("OnHangUp", nSessionId, nHandleId, Text(pszUser), nStatus, nCallFlag, Text(pszReferTo), nDirection);
  }
  void OnTerminated(int) override { PrintEvent("OnTerminated"); }
  void OnNewSubscription(int, const char* pszSubscriber) override { PrintEvent("OnNewSubscription", Text(pszSubscriber)); }
  void OnEarlyMedia(int) override { PrintEvent("OnEarlyMedia"); }
  void OnHold(int, int nSessionId, int nHandleId, int nVoice, int nVideo) override
  {
    PrintEvent("OnHold", nSessionId, nHandleId, nVoice, nVideo);
  }
  void OnUnHold(int, int nSessionId, int nHandleId, int nVoice, int nVideo) override
  {
    PrintEvent("OnUnHold", nSessionId, nHandleId, nVoice, nVideo);
  }
  void OnRefer(int, int nSessionId, int nVoice, int nVideo, const char* pszReferTo) override
  {
    PrintEvent("OnRefer", nSessionId, nVoice, nVideo, Text(pszReferTo));
  }
  void OnSentHoldComplete(int, int nSessionId, int nVoice, int nVideo) override
  {
    PrintEvent("OnSentHoldComplete", nSessionId, nVoice, nVideo);
  }
  void OnSentUnHoldComplete(int, int nSessionId, int nVoice, int nVideo) override
  {
    PrintEvent("OnSentUnHoldComplete", nSessionId, nVoice, nVideo);
  }
  void OnMessagesWaiting(int bWaiting) override { PrintEvent("OnMessagesWaiting", bWaiting); }
};

struct COptions {
  std::string strAor;
  std::string strDisplay;
  std::string strProxy;  // HOST:PORT
  std::string strUser;
  std::string strPassword;
  bool bPassword = false;
  std::string strLocalIp;
  int nLocalPort = 5060;
  std::string strPublic;  // HOST:PORT
  std::string strUserAgent = "sipdrive";
  std::string strSipLog;
};

void Usage()
{
  std::fprintf(stderr,
               "usage: sipdrive --aor USER@HOST [--display NAME] [--proxy HOST:PORT] [--user NAME]\n"
               "                [--password TEXT] [--local-ip IP] [--local-port PORT] [--public HOST:PORT]\n"
               "                [--user-agent TEXT] [--sip-log FILE]\n"
               "commands on stdin: register, unregister, terminate, quit\n");
}

bool ParseOptions(int argc, char** argv, COptions& o)
{
  enum { kAor = 1, kDisplay, kProxy, kUser, kPassword, kLocalIp, kLocalPort, kPublic, kUserAgent, kSipLog, kHelp };
  static const option kLong[] = {
      {"aor", required_argument, nullptr, kAor},
      {"display", required_argument, nullptr, kDisplay},
      {"proxy", required_argument, nullptr, kProxy},
      {"user", required_argument, nullptr, kUser},
      {"password", required_argument, nullptr, kPassword},
      {"local-ip", required_argument, nullptr, kLocalIp},
      {"local-port", required_argument, nullptr, kLocalPort},
      {"public", required_argument, nullptr, kPublic},
      {"user-agent", required_argument, nullptr, kUserAgent},
      {"sip-log", required_argument, nullptr, kSipLog},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "", kLong, nullptr)) != -1) {
    switch (c) {
    case kAor: o.strAor = optarg; break;
    case kDisplay: o.strDisplay = optarg; break;
    case kProxy: o.strProxy = optarg; break;
    case kUser: o.strUser = optarg; break;
    case kPassword: o.strPassword = optarg; o.bPassword = true; break;
    case kLocalIp: o.strLocalIp = optarg; break;
    case kLocalPort: o.nLocalPort = std::atoi(optarg); break;
    case kPublic: o.strPublic = optarg; break;
    case kUserAgent: o.strUserAgent = optarg; break;
    case kSipLog: o.strSipLog = optarg; break;
    default: return false;
    }
  }
  return !o.strAor.empty() && optind == argc;
}

// "host:port" split at the last colon; port 0 when there is none.
void SplitHostPort(const std::string& str, std::string& strHost, int& nPort)
{
  size_t nColon = str.rfind(':');
  if (nColon == std::string::npos) {
    strHost = str;
    nPort = 0;
    return;
  }
  strHost = str.substr(0, nColon);
  nPort = std::atoi(str.c_str() + nColon + 1);
}

bool WaitTerminated(GipsSipVoiceEngine* pEngine)
{
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pEngine->GIPSSipVoice_IsTerminated()) {
    if (std::chrono::steady_clock::now() > tEnd)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  PrintEvent("GIPSSipVoice_IsTerminated", 1);
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  COptions o;
  if (!ParseOptions(argc, argv, o)) {
    Usage();
    return 2;
  }

  CConsoleCallback callback;
  // A voice engine that does nothing: the engine gets none.
  GipsSipVoiceEngine* pEngine =
      CreateSipVoiceEngine(nullptr, nullptr, o.strSipLog.empty() ? nullptr : o.strSipLog.c_str());
  if (!pEngine)
    return 1;
  pEngine->GIPSSipVoice_SetCallback(0, &callback);
  std::string strProxyHost;
  int nProxyPort = 0;
  SplitHostPort(o.strProxy, strProxyHost, nProxyPort);
  if (!o.strProxy.empty()) {
    pEngine->GIPSSipVoice_SetProxy(o.strProxy.c_str());
    pEngine->GIPSSipVoice_SetProxyPort(nProxyPort);
  }
  pEngine->GIPSSipVoice_SetCredentials(o.strUser.c_str(), o.bPassword ? o.strPassword.c_str() : nullptr, "");
  std::string strPublicHost;
  int nPublicPort = 0;
  SplitHostPort(o.strPublic, strPublicHost, nPublicPort);
  pEngine->GIPSSipVoice_SetPublicAddress(nPublicPort, o.strPublic.empty() ? nullptr : strPublicHost.c_str());
  pEngine->GIPSSipVoice_SetLocalPorts(o.nLocalPort, 58024, 65534, o.strLocalIp.c_str());
  if (pEngine->GIPSSipVoice_Init(o.strAor.c_str(), o.strDisplay.c_str(), 0, o.strUserAgent.c_str()) != 0) {
    pEngine->GIPSSipVoice_Delete();
    return 1;
  }

  bool bTerminating = false;
  std::string strLine;
  while (std::getline(std::cin, strLine)) {
    std::istringstream is(strLine);
    std::string strCommand;
    if (!(is >> strCommand) || strCommand[0] == '#')
      continue;
    if (strCommand == "register") {
      pEngine->GIPSSipVoice_RegisterWithProxy();
    } else if (strCommand == "unregister") {
      pEngine->GIPSSipVoice_UnRegisterWithProxy();
    } else if (strCommand == "terminate") {
      if (!bTerminating) {
        bTerminating = true;
        PrintEvent("GIPSSipVoice_Terminate", pEngine->GIPSSipVoice_Terminate());
        WaitTerminated(pEngine);
      }
    } else if (strCommand == "quit") {
      break;
    } else {
      std::fprintf(stderr, "sipdrive: unknown command '%s'\n", strCommand.c_str());
    }
  }

  if (!bTerminating) {
    pEngine->GIPSSipVoice_Terminate();
    if (!WaitTerminated(pEngine))
      return 1;  // the engine did not end: leave it to the process exit
  }
  pEngine->GIPSSipVoice_Delete();
  return 0;
}
