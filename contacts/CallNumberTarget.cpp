/*
 * Holds the phone-book picker hook, which stays empty until it is assigned.
 */
#include "contacts/CallNumberTarget.h"

PhoneBookPicker g_fnPickFromPhoneBook;
