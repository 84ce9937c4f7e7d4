// CPreferences: the preferences page (template 358, page 351, skin 355): incoming calls, the
// sound devices, window and privacy options. It edits copies of the settings; the main window
// runs it modally and applies the copies afterwards (SaveData). It also holds the country list
// read from "country_list.db", which the country-code picker shows.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "account/PreferencesAdv.h"
#include "account/PreferencesHost.h"
#include "shell/ui/DHtmlDlgRgn.h"

class VideoEngineWrapper;

// One sound device of the pages: its name as shown (cut to 35 characters and "..."), its full
// name and its id (all zero for the sound server's default device).
class CDeviceData {
 public:
  std::string m_strName;
  std::string m_strFullName;
  std::array<uint8_t, 16> m_guid{};

  bool IsDefault() const;
};

class CPreferences : public CDHtmlDlgRgn {
 public:
  enum { IDD = 358, IDR_HTML = 351, IDR_SKIN = 355 };

  // Without a host no sound device can be listed.
  explicit CPreferences(CWnd* pParent = nullptr, CPreferencesHost* pHost = nullptr);

  BOOL OnInitDialog() override;
  void OnDocumentComplete(const std::string& strUrl) override;
  void DoDataExchange(CDataExchange* pDX) override;

  void ReadDataFromFile();
  void ReadData();
  void SaveData();

  HRESULT OnButtonOK(IHTMLElement* pElement);
  HRESULT OnButtonCancel(IHTMLElement* pElement);
  HRESULT OnButtonClose(IHTMLElement* pElement);
  HRESULT OnButtonAdvanced(IHTMLElement* pElement);
  HRESULT OnHtmlMouseDown(IHTMLElement* pElement);

  // The markup of a device select: the device equal to strChosen (without regard to case)
  // selected, or the default device when strChosen is empty, which then takes its name.
  static std::string DeviceSelectHtml(const char* pszOpenTag, const std::vector<std::unique_ptr<CDeviceData>>& devices,
                                      std::string& strChosen);
  // The device's name as the page shows it: 35 characters and "..." for longer names.
  static std::string ShownDeviceName(const std::string& strName);

  CPreferencesAdv m_advanced;
  bool m_bOK = false;
  std::string m_strCountry;
  int m_nDenyIncomingCall = 0;
  int m_bAlwaysOnTop = 0;
  int m_bRememberPassword = 0;
  int m_bClearCallLogNoPrompt = 0;
  int m_bStoreConfiguration = 0;
  int m_bAccountCallCheck = 0;
  int m_bActivateOnCall = 0;
  int m_bTrayIcon = 0;
  std::string m_strSpeaker;
  std::string m_strCamera;
  std::string m_strMicrophone;
  std::list<std::string> m_lstCountries;
  std::string m_strCountryFile;  // a file path, or "res:/data/..." for the compiled-in list
  std::vector<std::unique_ptr<CDeviceData>> m_lstSpeakers;
  std::vector<std::unique_ptr<CDeviceData>> m_lstMicrophones;
  // The video engine that takes the camera name (not owned; none without video).
  VideoEngineWrapper* m_pVideoEngine = nullptr;

  DECLARE_DHTML_EVENT_MAP()

 private:
  void RebuildDevices(bool bCapture);
  void Close(int nResult);

  CPreferencesHost* m_pHost;
};
