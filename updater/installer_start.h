// Starting the verified installer at the end of an update: the program is
// started by its path alone (no shell, no arguments), in a session of its own
// so that it outlives Quandrel, which exits right after.
#pragma once

#include <filesystem>
#include <string>

namespace quandrel {

// Starts `installer` when it is an absolute path to a regular file its owner
// may execute. False, with `error` saying why, when it is not or the start
// failed; the program then stays open.
[[nodiscard]] bool StartInstaller(const std::filesystem::path& installer, std::string& error);

}  // namespace quandrel
