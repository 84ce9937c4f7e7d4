// The open-file dialog for tests: answers with a set path (or a cancel) and counts its runs.
#pragma once

#include <string>

#include "platform/ui/FileDialog.h"

namespace platform::ui {

class FakeFileDialog {
 public:
  FakeFileDialog()
  {
    SetFileChooser([this](const std::string& strFilter, std::string& strPath) {
      ++m_nRuns;
      m_strFilter = strFilter;
      if (!m_bChoose) return false;
      strPath = m_strPath;
      return true;
    });
  }
  ~FakeFileDialog() { SetFileChooser(nullptr); }
  FakeFileDialog(const FakeFileDialog&) = delete;
  FakeFileDialog& operator=(const FakeFileDialog&) = delete;

  bool m_bChoose = false;  // false: the user cancels
  std::string m_strPath;
  std::string m_strFilter;
  int m_nRuns = 0;
};

}  // namespace platform::ui
