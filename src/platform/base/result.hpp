// The one result type of the host: a value, or the plain error text the page will see.
#pragma once

#include <expected>
#include <string>

namespace korvanel {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace korvanel
