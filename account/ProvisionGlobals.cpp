/*
 * Defines the provisioning values shared across the run, with starting values that a provisioning
 * exchange overwrites.
 */
#include "account/ProvisionGlobals.h"

#include "account/dialerOrvServiceService.h"

std::string g_strDefaultProvisionURL = std::string(kProvisionServiceBuiltInUrl) + "?wsdl";
int g_nAccountStatus = 0;
std::string g_strWebServiceURL;
std::string g_strNumberToCheck;

std::string g_strHelpURL = kServiceWebSite;
std::string g_strFAQURL = kServiceWebSite;
std::string g_strMemberAreaURL = kServiceWebSite;
// Starts empty, unlike the other page addresses.
std::string g_strRatesURL;
std::string g_strSignUpURL = std::string(kServiceWebSite) + "/reg/";
