// VPN mode: the VPN service's start and stop commands and the wait for its address; and the
// local address given to the engines.
#include <cstdio>
#include <optional>

#include "shell/mainwindow/HtmlDlg.h"
#include "shell/mainwindow/MainWindowServices.h"
#include "shell/settings/DialerSettings.h"
#include "shell/settings/RegistryAccess.h"
#include "shell/settings/SystemUtils.h"
#include "shell/settings/Trace.h"

namespace {

constexpr const char* kDefaultVpnStart = "systemctl start openvpn-client@velorin";
constexpr const char* kDefaultVpnStop = "systemctl stop openvpn-client@velorin";
constexpr int kVpnAttempts = 6;
constexpr int kVpnWaitMs = 5000;
constexpr size_t kAddressListBytes = 4095;

// The command stored under Config, or its default when none is stored.
std::string VpnCommand(const char* pszValue, const char* pszDefault)
{
  std::string strCommand;
  if (!RegGetString(kRegSoftware, kRegCompany, kRegConfig, pszValue, strCommand) || strCommand.empty())
    strCommand = pszDefault;
  return strCommand;
}

}  // namespace

bool CHtmlDlg::StartVpnService()
{
  std::string strError;
  const std::string strCommand = VpnCommand("VPN Start Command", kDefaultVpnStart);
  if (MainWindowServices().StartProcess(strCommand, strError)) return true;
  DialerTrace("StartVpnService() %s: %s\r\n", strCommand, strError);
  return false;
}

void CHtmlDlg::StopVpnService()
{
  std::string strError;
  const std::string strCommand = VpnCommand("VPN Stop Command", kDefaultVpnStop);
  if (!MainWindowServices().StartProcess(strCommand, strError))
    DialerTrace("StopVpnService() %s: %s\r\n", strCommand, strError);
}

int CHtmlDlg::WaitForVpnAddress()
{
  if (g_strVPNIPAddress.empty()) return 0;
  const std::string strFile = g_strAppDir + "IPAddresses.txt";
  // the address as the listing shows it, so that 10.8.0.6 is not found in 10.8.0.61
  const std::string strWanted = ": " + g_strVPNIPAddress + "/";
  for (int nAttempt = 0; nAttempt < kVpnAttempts; ++nAttempt) {
    MainWindowServices().Sleep(kVpnWaitMs);
    if (std::FILE* pList = std::fopen(strFile.c_str(), "we")) {
      const std::string strListing = MainWindowServices().InterfaceListing();
      std::fwrite(strListing.data(), 1, strListing.size(), pList);
      std::fclose(pList);
    } else {
      break;
    }
    std::FILE* pFile = std::fopen(strFile.c_str(), "r+e");
    if (!pFile) {
      DialerTrace("Failed to open IP Addresses File\r\n");
      break;
    }
    char buffer[kAddressListBytes + 1] = {};
    const size_t nRead = std::fread(buffer, 1, kAddressListBytes, pFile);
    std::fclose(pFile);
    if (std::string(buffer, nRead).find(strWanted) != std::string::npos) {
      std::remove(strFile.c_str());
      return 0;
    }
    MainWindowServices().Sleep(kVpnWaitMs);
  }
  DialerTrace("IP Address not found\r\n");
  std::remove(strFile.c_str());
  return -1;
}

void CHtmlDlg::SetLocalIp()
{
  if (g_strProxyAddressInUse.empty()) return;
  // the address of the interface that routes to the proxy; on failure the previous one stays
  // (the proxy's name may need a lookup: it runs off the user-interface thread)
  std::optional<std::string> address;
  WaitForNetwork([&address] {
    address =
        MainWindowServices().LocalAddressTowards(g_strProxyAddressInUse, static_cast<uint16_t>(g_nProxyPortInUse));
  });
  if (!address) return;
  m_strLocalIp = *address;
  DialerTrace("Set local IP to %s\r\n", m_strLocalIp);
}
