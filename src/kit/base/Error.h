#pragma once

#include <stdexcept>
#include <string>

namespace trellmoor {

// Base of every error the library throws; what() is the user-facing description.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace trellmoor
