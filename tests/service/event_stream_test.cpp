// stream_events on the wire: the events it emits for what the service streams, and how it ends.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "service/network_commands.hpp"
#include "support/service_double.hpp"

namespace korvanel::service {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// What the command emitted, as "event payload" lines; emit may be called from any thread.
class Emitted {
public:
    // The returned function keeps a pointer to this object, so the object must outlive whatever
    // may still emit.
    EmitFn sink() {
        return [this](std::string_view event, Json payload) {
            const std::lock_guard lock(m_mutex);
            m_lines.push_back(std::string(event) + " " + payload.dump());
        };
    }
    // Returns a copy made under the lock, so a test can look at the lines while the stream's
    // thread is still adding to them.
    std::vector<std::string> lines() const {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Lines are compared as text, so the order of the keys and the lack of spaces in these constants
// matter.
const std::string kConnected = R"(korvanel-sync-state {"run_id":"run-1","connected":true})";
const std::string kEnded = R"(korvanel-sync-state {"run_id":"run-1","connected":false})";
const std::string kSync = R"(korvanel-sync-event {"run_id":"run-1","event":"sync"})";

class EventStream : public testing::WireTest {
protected:
    // The second limit stays unset here; the live test below keeps its stream open and idle for a
    // while with the same settings.
    static Result<Json> run(Emitted& emitted, const std::string& run_id = "run-1") {
        return stream_events("https://api.korvanel.app/v1/events", "tok", run_id, emitted.sink(),
                             settings({8s, std::nullopt}));
    }
};

TEST_F(EventStream, TurnsEachSyncDispatchIntoOneEventBetweenTheTwoStates) {
    struct Case {
        const char* what;
        const char* reply;
        std::vector<std::string> events;
    };
    // In the first case the CR LF pair and the last piece each complete a sync, while the comment
    // and "other" add nothing. In the second, the U+00A0 inside "sy nc" breaks the name, but the
    // U+3000 before "sync" is trimmed, so two of its three events count.
    const std::vector<Case> cases = {
        {"CR LF lines, a comment, another name",
         R"({"headers":[["Content-Type","text/event-stream"]],"chunks":["event: sync\r\n","\r\n",": comment\n","event: other\n\n","event:sync\ndata: {}\nid: 3\n\n"]})",
         {kConnected, kSync, kSync, kEnded}},
        {"pieces cut inside Cyrillic text and inside the name",
         R"({"body":"data: \u043f\u0440\u0438\u0432\u0435\u0442\nevent: sy\u00a0nc\n\nevent: sync\n\nevent: \u3000sync\n\n","splitAt":[7,8,9,23,24,30,55,56,57]})",
         {kConnected, kSync, kSync, kEnded}},
        {"two dispatches in one piece",
         R"({"body":"event: sync\n\nevent: sync\n\n"})",
         {kConnected, kSync, kSync, kEnded}},
        {"an event whose blank line never comes", R"({"chunks":["event: sync\n"]})", {kConnected, kEnded}},
        {"an empty stream", R"({"status":200})", {kConnected, kEnded}},
        {"204 is a stream that ends at once", R"({"status":204})", {kConnected, kEnded}},
    };
    for (const auto& c : cases) {
        service().reset();
        service().script({{"method", "GET"}, {"path", "/v1/events"}, {"replies", {Json::parse(c.reply)}}});
        Emitted emitted;
        const auto result = run(emitted);
        ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error();
        // Success carries no data: the command answers with JSON null once the stream has ended.
        EXPECT_EQ(*result, Json(nullptr)) << c.what;
        EXPECT_EQ(emitted.lines(), c.events) << c.what;
    }
}

TEST_F(EventStream, SendsItsTwoHeadersAndNothingElse) {
    service().script(Json::parse(R"({"method":"GET","path":"/v1/events","replies":[{"status":200}]})"));
    Emitted emitted;
    ASSERT_TRUE(run(emitted).has_value());
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /v1/events");
    // The whole list is compared, so one more header, such as a user agent, would fail the test.
    EXPECT_EQ(requests[0].header_names(), (Names{"Host", "accept", "authorization"}));
    EXPECT_EQ(requests[0].values_of("accept"), Names{"text/event-stream"});
    EXPECT_EQ(requests[0].values_of("authorization"), Names{"Bearer tok"});
}

TEST_F(EventStream, TurnsAStatusOutside2xxIntoItsErrorWithoutEvents) {
    // 304 is no client or server error, but it lies outside 2xx and must fail like the others.
    for (const int status : {401, 403, 500, 304}) {
        service().reset();
        service().script({{"method", "GET"},
                          {"path", "/v1/events"},
                          {"replies", {{{"status", status}, {"json", {{"error", "x"}}}}}}});
        Emitted emitted;
        const auto result = run(emitted);
        ASSERT_FALSE(result.has_value()) << status;
        EXPECT_EQ(result.error(), "event_stream_http_" + std::to_string(status));
        // Not even the connected state may be sent, because the status is judged before the first
        // event goes out.
        EXPECT_TRUE(emitted.lines().empty()) << status;
    }
}

TEST_F(EventStream, JudgesTheStatusAfterRedirects) {
    // The 307 leads to a second path that answers with the stream. Had the first status been
    // judged, the result would be event_stream_http_307 and no events.
    service().script(
        Json::parse(R"([{"method":"GET","path":"/v1/events","replies":[{"status":307,"location":"/v1/events/moved"}]},
        {"method":"GET","path":"/v1/events/moved","replies":[{"body":"event: sync\n\n"}]}])"));
    Emitted emitted;
    ASSERT_TRUE(run(emitted).has_value());
    EXPECT_EQ(emitted.lines(), (std::vector<std::string>{kConnected, kSync, kEnded}));
}

TEST_F(EventStream, ABrokenStreamEndsWithTheClientErrorAndNoEndEvent) {
    // The first piece holds a complete event. The second lacks its blank line when the connection
    // drops, so it must not be emitted.
    service().script(Json::parse(
        R"({"method":"GET","path":"/v1/events","replies":[{"chunks":["event: sync\n\n","event: sync\n"],"drop":"after-body"}]})"));
    Emitted emitted;
    const auto result = run(emitted);
    ASSERT_FALSE(result.has_value());
    // Only the beginning is compared, as the rest of the text is the client's own account of the
    // failure.
    EXPECT_TRUE(
        result.error().starts_with("could not read the response body from https://api.korvanel.app/v1/events: "))
        << result.error();
    EXPECT_EQ(emitted.lines(), (std::vector<std::string>{kConnected, kSync}));
}

TEST_F(EventStream, CarriesTheRunIdentifierUnchangedEvenWhenEmpty) {
    for (const std::string run_id : {"", "\xD0\xB9 \"q\""}) {
        service().reset();
        service().script(Json::parse(R"({"method":"GET","path":"/v1/events","replies":[{"body":"event: sync\n\n"}]})"));
        Emitted emitted;
        ASSERT_TRUE(run(emitted, run_id).has_value());
        // The expected lines are built with the same JSON writer, so the quotes and the Cyrillic
        // letter in the identifier are escaped the way the command writes them.
        Json state = Json::object();
        state["run_id"] = run_id;
        state["connected"] = true;
        Json event = Json::object();
        event["run_id"] = run_id;
        event["event"] = "sync";
        const auto lines = emitted.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "korvanel-sync-state " + state.dump());
        EXPECT_EQ(lines[1], "korvanel-sync-event " + event.dump());
    }
}

TEST_F(EventStream, AListenerThatThrowsDoesNotStopTheStream) {
    service().script(
        Json::parse(R"({"method":"GET","path":"/v1/events","replies":[{"body":"event: sync\n\nevent: sync\n\n"}]})"));
    int calls = 0;
    const auto result = stream_events(
        "https://api.korvanel.app/v1/events", "tok", "r",
        [&](std::string_view, Json) {
            // Counts before throwing, so a call that fails is still seen. The four calls are the
            // connected state, two syncs and the end state.
            ++calls;
            throw std::runtime_error("page gone");
        },
        settings({8s, std::nullopt}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(calls, 4);
}

// The service's own stream: events leave as soon as their blank line arrives, and the stream stays
// open between them for as long as the service keeps it.
TEST_F(EventStream, EmitsLiveEventsAsTheyArrive) {
    const std::string token =
        service().control("POST", "/sessions", R"({"email":"live@example.test"})").at("access_token");
    Emitted emitted;
    // Starts as a failure, so the check at the end cannot pass on a value the thread never wrote.
    // The thread assigns it, and the test reads it only after the join.
    Result<Json> result = fail("not run");
    std::thread stream([&] {
        result = stream_events("https://api.korvanel.app/v1/events", token, "run-1", emitted.sink(),
                               settings({8s, std::nullopt}));
    });
    // Sleeps at most 400 times 10 ms, about 4 seconds, and returns the count it found, so a
    // timeout shows up as a wrong number in the caller's check.
    const auto wait_for = [&](std::size_t count) {
        for (int i = 0; i < 400 && emitted.lines().size() < count; ++i) std::this_thread::sleep_for(10ms);
        return emitted.lines().size();
    };
    ASSERT_EQ(wait_for(1), 1u);
    // The connected state reaches the page on its own path, so this also waits, for about 2
    // seconds at most, until the service lists an open stream to post events to.
    for (int i = 0; i < 200 && service().control("GET", "/events").at("streams").empty(); ++i)
        std::this_thread::sleep_for(10ms);

    std::this_thread::sleep_for(1500ms);  // an idle stream is no failure
    // The name and its blank line are posted apart, so the parser has to keep the name between two
    // arrivals. The second post completes the event, which makes two lines with the connected
    // state.
    service().control("POST", "/events", R"({"text":"event: sync\n"})");
    service().control("POST", "/events", R"({"text":"\n"})");
    EXPECT_EQ(wait_for(2), 2u);
    // The end flag closes the stream after this last event, which lets stream_events return and
    // the join finish.
    service().control("POST", "/events", R"({"text":"event: sync\n\n","end":true})");
    stream.join();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(emitted.lines(), (std::vector<std::string>{kConnected, kSync, kSync, kEnded}));
}

}  // namespace
}  // namespace korvanel::service
