// stream_events: holds the service's event stream open for one page and turns it into the two
// application events; one invocation is one connection, never retried.
#include "platform/http/client.hpp"
#include "service/event_stream_parser.hpp"
#include "service/network_commands.hpp"
#include "service/url_rules.hpp"

namespace korvanel::service {

namespace {

// A listener that cannot be reached is no reason to drop the stream.
void emit_quietly(const EmitFn& emit, std::string_view event, Json payload) {
    // emit runs inside the receiver's callbacks, so an exception that got past here would unwind
    // through the HTTP exchange and end the stream.
    try {
        emit(event, std::move(payload));
    } catch (...) {
    }
}

// Both payloads carry run_id, so a listener can tell the events of one invocation from those of
// another.
Json sync_state(const std::string& run_id, bool connected) {
    Json payload = Json::object();
    payload["run_id"] = run_id;
    payload["connected"] = connected;
    return payload;
}

Json sync_event(const std::string& run_id) {
    Json payload = Json::object();
    payload["run_id"] = run_id;
    payload["event"] = "sync";
    return payload;
}

}  // namespace

// Connected is announced as true once a 2xx head arrives and as false only after the exchange has
// ended without an error. An exchange that fails returns its error instead, with no closing event.
Result<Json> stream_events(const std::string& url, const std::string& token, const std::string& run_id,
                           const EmitFn& emit, const http::Settings& settings) {
    auto target = validate_api_url(url, kStreamEventsPrefixes);
    if (!target) return fail(std::move(target.error()));
    auto client = http::Client::create(settings);
    if (!client) return fail(std::move(client.error()));

    // Written by the head callback and read again after the exchange. It stays 0 if no head was
    // delivered, and 0 fails the same range test as a bad status.
    std::uint16_t status = 0;
    EventStreamParser parser;
    const http::Receiver receiver{
        [&](const http::ResponseHead& head) {
            status = head.status;
            if (status < 200 || status > 299) return false;
            emit_quietly(emit, kSyncStateEvent, sync_state(run_id, true));
            return true;
        },
        [&](std::string_view piece) -> Result<void> {
            auto dispatched = parser.feed(piece);
            if (!dispatched) return fail(std::move(dispatched.error()));
            // One piece can complete several dispatches: "event: sync", a blank line and the same
            // again count 2, so two events go out. A piece that ends mid-line may count 0.
            for (std::size_t i = 0; i < *dispatched; ++i) emit_quietly(emit, kSyncEventEvent, sync_event(run_id));
            return {};
        },
    };
    const http::Request request{
        "GET",
        target->href(),
        {{"accept", "text/event-stream"}, {"authorization", "Bearer " + token}},
        std::nullopt,
    };
    if (auto done = client->exchange(request, receiver); !done) return fail(std::move(done.error()));
    // A status refused by the head callback becomes the error text here, for example
    // event_stream_http_401.
    if (status < 200 || status > 299) return fail("event_stream_http_" + std::to_string(status));
    emit_quietly(emit, kSyncStateEvent, sync_state(run_id, false));
    return Json(nullptr);
}

Result<Json> stream_events(const std::string& url, const std::string& token, const std::string& run_id,
                           const EmitFn& emit) {
    return stream_events(url, token, run_id, emit, http::Settings{kStreamEventsLimits});
}

}  // namespace korvanel::service
