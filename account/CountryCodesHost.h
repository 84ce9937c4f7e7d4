// What the country-code picker asks of the main window, which implements it, so account/ does
// not link it.
#pragma once

#include <list>
#include <string>

class CCountryCodesHost {
 public:
  // The preferences page's country list (empty when there is none).
  virtual const std::list<std::string>& PreferencesCountries() const = 0;
  // A dialling code chosen in the picker goes to the main window's dial string.
  virtual void SetToDial(const std::string& strCode) = 0;

 protected:
  ~CCountryCodesHost() = default;
};
