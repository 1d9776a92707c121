#pragma once

#include "kit/base/Error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace trellmoor {

// A file could not be written whole; `reason` is the system's text, for the caller's own message.
class SaveFileError : public Error {
public:
    SaveFileError(std::filesystem::path file, std::string reason);
    std::filesystem::path file;
    std::string reason;
};

namespace SaveFile {

// Replaces `file` with `bytes` whole: they go to a temporary file in the same folder, which is renamed
// over the old file only once everything is written, so a crash never leaves half a file. Never falls
// back to writing in place. Throws SaveFileError (what(): "<path>: <reason>").
void write(const std::filesystem::path& file, std::string_view bytes);

} // namespace SaveFile

} // namespace trellmoor
