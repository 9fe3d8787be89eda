// The files and folder a command line writes, checked together before any
// work: each must be something an output may replace, none may be the song
// the run reads, and no two may end at the same file.
#pragma once

#include <optional>
#include <string>

#include "app/options.hpp"

namespace qelth::app {

// Nothing when every output may be written; otherwise the one line that
// says why not (a bad command line: exit status 2). `song` is the path of
// the module the run opens.
std::optional<std::string> CheckOutputs(const Options& options, const std::string& song);

}  // namespace qelth::app
