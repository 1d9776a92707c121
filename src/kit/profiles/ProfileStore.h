#pragma once

// Finds the folder of shipped platform profiles and loads every profile in it. Nothing is cached and
// nothing is written: every call reads the files again. Any thread may call these.

#include "kit/base/Error.h"
#include "kit/profiles/Profile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor::ProfileStore {

// No profile folder exists at any of the searched places.
class ProfileError : public Error {
public:
    enum class Kind { profilesMissing };

    explicit ProfileError(std::vector<std::string> searched);

    Kind kind = Kind::profilesMissing;
    std::vector<std::string> searched; // every candidate folder, in search order
};

struct Directory {
    std::optional<std::filesystem::path> url; // the first candidate that is a folder
    std::vector<std::string> searched;
};

// The folders a profile folder is looked for in, in order: the application's resources folder (when it
// exists), then the folder of the executable.
std::vector<std::filesystem::path> defaultRoots();

// The candidates are root / "Profiles" for each root, in order.
Directory profilesDirectory(const std::vector<std::filesystem::path>& roots = defaultRoots());

// Every "*.json" file of the profile folder (not its subfolders), decoded, sorted stably by group in
// declaration order and then by name. One file that cannot be read or decoded fails the whole load.
// Throws ProfileError when there is no profile folder.
std::vector<Profile> loadAll(const std::vector<std::filesystem::path>& roots = defaultRoots());

// The first loaded profile whose id equals `id` exactly.
std::optional<Profile> profile(const std::string& id,
                               const std::vector<std::filesystem::path>& roots = defaultRoots());

} // namespace trellmoor::ProfileStore
