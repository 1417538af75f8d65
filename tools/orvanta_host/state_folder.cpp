#include "state_folder.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace console {

std::filesystem::path stateFolder() {
    // A relative value is to be ignored, as the XDG base directory rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return std::filesystem::path(state) / "orvanta";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::filesystem::path(home) / ".local" / "state" / "orvanta";
    throw std::runtime_error("neither XDG_STATE_HOME nor HOME names a folder for the console's state");
}

void makeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());
    // Logs hold what devices reported: the user's own.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
}

}  // namespace console
