/*
 * Holds the shared phone-book picker; dialogs call it only when set.
 */
#include "shell/dialogs/CallNumberTarget.h"

PhoneBookPicker g_fnPickFromPhoneBook;
