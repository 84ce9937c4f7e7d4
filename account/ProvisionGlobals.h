// Process-wide values that only provisioning and the account queries write.
#pragma once

#include <string>

// The address used when a caller has none: the built-in address with "?wsdl".
extern std::string g_strDefaultProvisionURL;
// The reply's account-status (11 when a provisioning reply lacks it).
extern int g_nAccountStatus;
// The reply's web-service-url as last read (kept between provisionings).
extern std::string g_strWebServiceURL;
// The number the call-length query asks about (set by the call-length dialog).
extern std::string g_strNumberToCheck;

// Service web pages, set to fixed pages of the service's web host by provisioning.
extern std::string g_strHelpURL;        // help and help topics
extern std::string g_strFAQURL;         // questions and answers
extern std::string g_strMemberAreaURL;  // member area ("$ACC" and "$PWD" placeholders allowed)
extern std::string g_strRatesURL;       // rates
extern std::string g_strSignUpURL;      // sign-up

inline constexpr const char* kServiceWebSite = "http://www.velorin.example";

// Error codes of provisioning in g_nProvisionError (string-table ids of their messages).
inline constexpr int kProvisionErrorConnect = 162;
inline constexpr int kProvisionErrorXml = 163;
inline constexpr int kProvisionErrorAgent = 164;
inline constexpr int kProvisionErrorSignInAgain = 165;
inline constexpr int kProvisionErrorAccount = 166;

// Most redirects one provisioning follows.
inline constexpr int kMaxProvisionRedirects = 5;
