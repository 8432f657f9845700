#pragma once

#include <string>

namespace quernix::testing {

// A label made fit to name a parameterised test: letters and digits kept, the rest '_'.
inline std::string testName(std::string label) {
    for (char& c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return label;
}

} // namespace quernix::testing
