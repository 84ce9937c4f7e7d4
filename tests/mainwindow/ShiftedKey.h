// A key typed with Shift held (Shift+Tab), through XTest, on a display of the tests.
#pragma once

#include <string>

namespace velorin_e2e {

void TypeShiftedKey(const std::string& strDisplay, const std::string& strKeysym);

}  // namespace velorin_e2e
