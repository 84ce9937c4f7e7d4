/*
 * Answers a 401 or 407 by giving the account's one credential to nua_authenticate once for each
 * Digest realm challenged. m_answered keeps each scheme and realm answered across calls. Meeting a
 * realm again returns false, so the caller fails the request. Reset must clear the set after a
 * final answer that is not a challenge.
 */
#include "sipengine/SipAuth.h"

#include <sofia-sip/msg_header.h>

#include <strings.h>

#include <vector>

bool CSipChallenges::Answer(const CNuaEvent& ev, const CSipCredential& credential)
{
  const sip_t* pSip = ev.pSip;
  if (!pSip || !credential.bValid) return false;
  // A 401 carries WWW-Authenticate; any other status is read as a 407 with Proxy-Authenticate.
  const msg_auth_t* pChallenges = ev.nStatus == 401 ? pSip->sip_www_authenticate : pSip->sip_proxy_authenticate;
  if (!pChallenges) return false;

  std::vector<std::string> auths;
  for (const msg_auth_t* pAuth = pChallenges; pAuth; pAuth = pAuth->au_next) {
    if (!pAuth->au_scheme || strcasecmp(pAuth->au_scheme, "Digest") != 0) continue;
    const char* pszRealm = msg_params_find(pAuth->au_params, "realm=");
    if (!pszRealm) continue;
    std::string strKey = std::string(pAuth->au_scheme) + " " + pszRealm;
    if (!m_answered.insert(strKey).second) return false;  // the same realm again: the credential was refused
    // The library's credential text: scheme:"realm":user:password
    auths.push_back(std::string(pAuth->au_scheme) + ":" + pszRealm + ":" + credential.strUser + ":" +
                    credential.strPassword);
  }
  if (auths.empty()) return false;

  // The tags point into the strings of auths, which live until this method returns.
  std::vector<tagi_t> tags;
  for (const std::string& strAuth : auths)
    tags.push_back(tagi_t{nutag_auth, reinterpret_cast<tag_value_t>(strAuth.c_str())});
  tags.push_back(tagi_t{nullptr, 0});
  nua_authenticate(ev.pHandle, TAG_NEXT(tags.data()));
  return true;
}
