// The HTTPS client of the network commands: one exchange per client, with every behaviour set by us.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/http/roots.hpp"

namespace korvanel::http {

struct Limits {
    // Name lookup, TCP, a proxy's tunnel and the TLS handshake together, for each connection.
    std::chrono::milliseconds connect;
    // From the start of the request to the last byte of the final body, redirects included;
    // none lets the exchange last as long as the server keeps it open.
    std::optional<std::chrono::milliseconds> total;
};

struct Settings {
    Limits limits;
    // The program always trusts its own roots; tests pass a set that also trusts their service.
    std::shared_ptr<const RootStore> roots = RootStore::program();
};

struct Header {
    std::string name;
    std::string value;
};

// A request body made of pieces that the caller keeps alive until the exchange ends; they are sent
// one after the other without being copied together.
using BodyPieces = std::vector<std::span<const std::uint8_t>>;

// A text's bytes as a body piece; the text must outlive the request.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Request {
    std::string method;
    // An absolute https URL, sent as it stands (the commands pass the validated serialisation).
    std::string url;
    // Sent in this order; an "accept" header of our own follows only when none is given.
    std::vector<Header> headers;
    std::optional<BodyPieces> body;
};

struct ResponseHead {
    std::uint16_t status = 0;
    // The value of the first Content-Type header, as received; none when there is no such header.
    std::optional<std::string> content_type;
};

struct Response {
    ResponseHead head;
    std::string body;
};

// What the caller does with the final response (after redirects).
struct Receiver {
    // Called once, before the body; returning false ends the exchange without reading the body.
    std::function<bool(const ResponseHead&)> on_head;
    // Called for every piece of the body as it arrives; an error ends the exchange with that text.
    std::function<Result<void>(std::string_view piece)> on_body;
};

class Client {
public:
    static Result<Client> create(const Settings& settings);

    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    ~Client();

    // Sends `request` once, follows up to 10 redirects over https, and hands the final response to
    // `receiver`. Errors are the client's own texts; every HTTP status is a success here.
    Result<void> exchange(const Request& request, const Receiver& receiver);

    // The same, with the whole body held in memory.
    Result<Response> fetch(const Request& request);

private:
    struct State;
    explicit Client(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The error text for a status that a caller refuses: it names the status, its reason and the URL.
std::string status_error(std::uint16_t status, std::string_view url);

}  // namespace korvanel::http
