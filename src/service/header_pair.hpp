// One request header as a page sends it.
#pragma once

#include <string>

namespace korvanel::service {

struct HeaderPair {
    std::string name;
    std::string value;
};

}  // namespace korvanel::service
