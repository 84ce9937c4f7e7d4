// SIP status code to the user's message and the service error code.
#include <gtest/gtest.h>

#include "shell/mainwindow/HtmlDlg.h"
#include "shell/settings/StringTable.h"

TEST(SipErrorText, TableOfCodes)
{
  // Each row pairs a SIP status with the string-table id and service error code it must produce;
  // 486 and 600 share one entry, and 480, 500, 0 and -1 all expect id 194 with QJ108.
  const struct {
    int nCode;
    int nId;
    const char* pszErrorCode;
  } table[] = {{484, 187, "QJ101"}, {403, 188, "QJ102"}, {404, 189, "QJ103"}, {415, 191, "QJ105"},
               {603, 193, "QJ107"}, {486, 195, "QJ109"}, {600, 195, "QJ109"}, {480, 194, "QJ108"},
               {500, 194, "QJ108"}, {0, 194, "QJ108"},   {-1, 194, "QJ108"}};
  for (const auto& row : table) {
    std::string strErrorCode, strMessage;
    CHtmlDlg::GetSipErrorText(row.nCode, strErrorCode, strMessage);
    EXPECT_EQ(strErrorCode, row.pszErrorCode) << row.nCode;
    EXPECT_EQ(strMessage, LoadStringRes(row.nId)) << row.nCode;
    EXPECT_FALSE(strMessage.empty()) << row.nCode;
  }
  // Beyond the table, the 486 text is checked against its literal wording, so a change in the
  // string table itself shows up here and not only a changed id.
  std::string strErrorCode, strMessage;
  CHtmlDlg::GetSipErrorText(486, strErrorCode, strMessage);
  EXPECT_EQ(strMessage, "您所拨打的用户忙，请稍后 \n再试.");
}
