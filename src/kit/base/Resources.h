#pragma once

#include <filesystem>
#include <optional>

namespace trellmoor::Resources {

// The application's resources folder: "../share/trellmoor" beside the running executable, which is
// where the build tree copies them and where an installation puts them. Absent when it does not exist.
std::optional<std::filesystem::path> folder();

} // namespace trellmoor::Resources
