#pragma once

#include <stdexcept>

namespace quernix {

// A source that cannot be opened at all: the message names the file and the reason, ready to
// show the user.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quernix
