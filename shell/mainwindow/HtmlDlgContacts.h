// The main window's openers of the call log and the phone book: the bodies of its commands
// "call_log"/"call_history", "address_book", "add_address_book" and "clear_history".
#pragma once

class CHtmlDlg;

// Makes the call-log views when missing; then shows the strip that hid itself, destroys a shown
// one, or creates and shows it.
void ToggleCallLog(CHtmlDlg& dlg);
// Runs the phone book modally, the main window busy meanwhile.
void RunPhoneBook(CHtmlDlg& dlg);
// Stores the dial field's text (as the current call type) as a new contact through the editor.
void AddDialStringToPhoneBook(CHtmlDlg& dlg);
// Asks and clears the call log, when there is one.
void ClearCallLog(CHtmlDlg& dlg);
