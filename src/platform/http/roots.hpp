// The root certificates that the HTTPS client trusts, built into the program at build time.
#pragma once

#include <string_view>

namespace korvanel::http {

// The public roots of the Mozilla programme as Debian shipped them when the program was built (PEM).
std::string_view release_roots();

// What the program's own clients trust: the release roots, plus the test authority of a test build.
// Nothing at run time (environment, system store) adds to or replaces this set.
std::string_view program_roots();

}  // namespace korvanel::http
