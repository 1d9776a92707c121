/*
 * Finds the resources folder from the running executable's real path, read through Linux's /proc.
 */
#include "kit/base/Resources.h"

#include <system_error>

namespace trellmoor::Resources {

std::optional<std::filesystem::path> folder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    // An executable at /opt/x/bin/app gives /opt/x/share/trellmoor, whatever the working
    // directory.
    std::filesystem::path candidate = exe.parent_path().parent_path() / "share" / "trellmoor";
    if (!std::filesystem::is_directory(candidate, ec))
        return std::nullopt;
    return candidate;
}

} // namespace trellmoor::Resources
