// Where the console keeps what outlives a session (its logs, the history of typed lines):
// $XDG_STATE_HOME/orvanta, else ~/.local/state/orvanta.
#pragma once

#include <filesystem>

namespace console {

// The folder, not created. Throws std::runtime_error when neither XDG_STATE_HOME nor HOME
// names an absolute folder.
std::filesystem::path stateFolder();

// Creates `folder` and its parents (only the user may read what is made); throws
// std::runtime_error when it cannot.
void makeFolder(const std::filesystem::path& folder);

}  // namespace console
