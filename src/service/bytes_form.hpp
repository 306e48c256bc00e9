// How fetch_binary's reply carries its bytes.
#pragma once

#include <string_view>

namespace korvanel::service {

// `numbers` is the reply every caller gets unless it asks: a JSON list with one number per byte.
// `base64`, which the app's own bridge asks for, puts the bytes as base64 text under `bytes_base64`
// instead: a text a third larger than the body rather than a list several times its size, which the
// page turns back into the same list far faster than it parses one (a 20 MiB file: seconds).
enum class BytesForm { numbers, base64 };

// The `bytesEncoding` argument's one accepted value.
inline constexpr std::string_view kBase64BytesEncoding = "base64";

}  // namespace korvanel::service
