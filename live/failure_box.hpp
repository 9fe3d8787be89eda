// A failure shown in a message box, for a show started where nobody reads
// its console (from a desktop menu).
#pragma once

#include <string>

namespace qelth::live {

// Shows `line` in a message box titled "qelth" and waits until it is
// closed. Returns false when no box could be shown (no display).
bool ShowFailureBox(const std::string& line);

}  // namespace qelth::live
