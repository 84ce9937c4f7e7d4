// Text of other parties (names, numbers, messages) put beside the program's own text in a page.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// The text as a directional isolate (U+2068 ... U+2069, each line by itself), so that neither its
// direction controls nor its right-to-left letters can reorder the text around it: embedding, override
// and isolate controls without their partner inside the line are removed first, and empty lines stay
// empty. Text with neither (Latin, CJK, digits) cannot reorder the program's left-to-right pages and
// is returned as it is.
std::string BidiIsolate(std::string_view text);

}  // namespace platform::ui
