// What the connection-test page asks of the main window, which implements it, so account/ does
// not link it.
#pragma once

#include <string>

class CConnectionTest;

class CConnectWizardHost {
 public:
  // The connection tests, run on the page's test object.
  virtual bool RunSignalTest(CConnectionTest& test) = 0;
  virtual bool RunStunTest(CConnectionTest& test, std::string& strPublicIp) = 0;
  virtual bool RunTimeTest(CConnectionTest& test, const std::string& strServers) = 0;
  // Runs the audio tuning wizard; false when it was refused or did not end by Finish or Cancel.
  virtual bool OnTuning() = 0;

 protected:
  ~CConnectWizardHost() = default;
};
