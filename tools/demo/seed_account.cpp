// velorin-demo-account: stores a signed-in account in the user's registry store, as the account
// page does when "remember password" is on, so that the next start signs in without the page.
//   velorin-demo-account ACCOUNT PASSWORD
// The store is the one the program uses ($VELORIN_CONFIG, else $XDG_CONFIG_HOME/velorin).
#include <cstdio>
#include <string>

#include "account/StoredPassword.h"
#include "shell/settings/RegistryAccess.h"

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ACCOUNT PASSWORD\n", argv[0]);
    return 2;
  }
  const std::string strAccount = argv[1], strPassword = argv[2];
  if (!IsStorablePassword(strPassword)) {
    std::fprintf(stderr, "the password is longer than %d characters and cannot be stored\n",
                 static_cast<int>(kMaxStoredPasswordChars));
    return 1;
  }
  const bool bOk = RegSetStringValue(kRegSoftware, kRegCompany, kRegAccount, "User Account", strAccount) &&
                   RegSetDWORDValue(kRegSoftware, kRegCompany, kRegConfig, "Remember User Password", 1) &&
                   CLoginDlg::SaveUserPassword(strPassword);
  if (!bOk) {
    std::fprintf(stderr, "the registry store could not be written\n");
    return 1;
  }
  return 0;
}
