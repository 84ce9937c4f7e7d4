// The open-file dialog: one existing file chosen by the user.
#pragma once

#include <functional>
#include <string>

namespace platform::ui {

// Shows the dialog (a nested loop runs meanwhile); false when the user cancels.
// strFilterName names the one filter, which shows every file.
bool ChooseFileToOpen(const std::string& strFilterName, std::string& strPath);
// Ends the dialog shown now, if one is, as cancelled (the program is ending).
void CancelFileDialog();

// A chooser used instead of the GTK dialog (tests); an empty one restores the dialog.
using FileChooser = std::function<bool(const std::string& strFilterName, std::string& strPath)>;
void SetFileChooser(FileChooser chooser);

}  // namespace platform::ui
