#pragma once

#include <filesystem>
#include <memory>
#include <string>

class QTemporaryDir;

namespace trellmoor {

// A private working folder in the temporary folder, named "<prefix>-" and a random part, open to its
// owner only, and removed with everything in it when the object goes. Frames of a picture being
// checked are nobody else's business, and a name nobody can guess cannot be planted beforehand.
class ScratchDir {
public:
    // Throws Error when the folder cannot be made.
    explicit ScratchDir(const std::string& prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::filesystem::path path_;
};

} // namespace trellmoor
