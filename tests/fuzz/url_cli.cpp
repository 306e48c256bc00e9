// The URL parser as a filter for tests/fuzz/url-differential.mjs: each line of standard input is a JSON
// array [input, base or null]; each line of output the href, null on failure (also of the base).
#include <iostream>
#include <string>

#include "platform/base/json.hpp"
#include "platform/url/url.hpp"

int main() {
    namespace url = korvanel::url;
    std::string line;
    while (std::getline(std::cin, line)) {
        const korvanel::Json request = korvanel::Json::parse(line, nullptr, false);
        korvanel::Json answer = nullptr;
        if (request.is_array() && request.size() == 2 && request[0].is_string()) {
            std::optional<url::Url> base;
            if (request[1].is_string()) base = url::parse(request[1].get<std::string>());
            if (request[1].is_null() || base) {
                const auto parsed = url::parse(request[0].get<std::string>(), base ? &*base : nullptr);
                if (parsed) answer = parsed->href();
            }
        }
        std::cout << answer.dump(-1, ' ', false, korvanel::Json::error_handler_t::replace) << "\n";
    }
    return 0;
}
