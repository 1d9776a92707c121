#pragma once

#include "support/Media.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace trellmoor::test {

// Sets (or, with nullptr, removes) an environment variable for the life of the object and puts the
// old value back afterwards; `afterChange` runs after each change (tzset for TZ, for instance).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value, std::function<void()> afterChange = {})
        : name_(name), afterChange_(std::move(afterChange)) {
        if (const char* old = std::getenv(name))
            previous_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(previous_ ? previous_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const char* value) {
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
        if (afterChange_)
            afterChange_();
    }
    std::string name_;
    std::optional<std::string> previous_;
    std::function<void()> afterChange_;
};

// Points the temporary folder at a fresh folder for the life of the object, so whatever a step
// leaves behind there can be seen.
class TemporaryFolder {
public:
    bool empty() const { return std::filesystem::is_empty(folder_); }

private:
    std::filesystem::path folder_ = scratchFolder("tmp");
    ScopedEnv env_{"TMPDIR", folder_.c_str()};
};

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace trellmoor::test
