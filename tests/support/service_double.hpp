// Runs the local service double (tests/service-double) for wire tests and talks to its control port.
#pragma once

#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/json.hpp"
#include "platform/http/client.hpp"
#include "platform/http/roots.hpp"

// Starts a node process that plays the remote service, reads one line of JSON from its output to
// learn its URLs and authority file, and then steers it by HTTP calls with curl. Requests that the
// process logged come back as structs, their bodies decoded from base64. The test fixture keeps
// one such process for a whole suite, points HTTPS_PROXY at it and resets it before each test. The
// process must have sent its ready line before any URL, root store or control call can be used,
// which the start function ensures.
extern char** environ;

namespace korvanel::testing {

// Sets an environment variable for the life of the object and puts back what was there.
class ScopedEnv {
public:
    // The old value is copied before the change, as setenv may invalidate the pointer getenv gave.
    // An empty optional removes the variable, while an empty string sets it to empty.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }
    // A copy would put the old value back a second time, perhaps over a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects six bits per digit and emits a byte once eight are there; characters outside the
// alphabet, padding included, are skipped. For "TWE=", T and W give 12 bits, so M goes out and 4
// bits stay; E makes 10, so a goes out and the last 2 bits are dropped.
inline std::string base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    int bits = 0;
    int buffer = 0;
    for (const char c : text) {
        const int v = value(c);
        if (v < 0) continue;
        buffer = (buffer << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

inline std::string base64_encode(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes. Zero, one or two bytes are left afterwards.
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the unsigned casts a byte of 0x80 or more could sign-extend and overwrite the
        // bits of its neighbours.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], kDigits[n & 63]};
    }
    // One byte left: M is 0x4D, whose bits split into 19 and 16, giving "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
    }
    return out;
}

// One request as the double logged it.
struct LoggedRequest {
    std::string scheme;
    std::string method;
    std::string path;
    std::string query;
    std::string host;
    std::string http_version;
    // A list of pairs and not a map, so that the order in the log and repeated names survive for
    // tests that check them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::vector<std::string> header_names() const {
        std::vector<std::string> names;
        for (const auto& [name, value] : headers) names.push_back(name);
        return names;
    }
    // Compares names without regard to case and returns each match in order. The sizes are
    // compared first, since std::equal reads as many characters of the second name as the first
    // one has.
    std::vector<std::string> values_of(std::string_view name) const {
        std::vector<std::string> values;
        for (const auto& [key, value] : headers) {
            if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                })) {
                values.push_back(value);
            }
        }
        return values;
    }
};

// Owns the child process and the parent's two pipe ends. Objects come only from start(), and
// copying is deleted because each destructor closes the descriptors and ends the process.
class ServiceDouble {
public:
    // Starts `node tests/service-double/main.mjs` with a pipe on its stdin, so that it ends with us.
    static std::unique_ptr<ServiceDouble> start() {
        std::array<int, 2> to_child{};
        std::array<int, 2> from_child{};
        if (pipe(to_child.data()) != 0 || pipe(from_child.data()) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions run in the child in the order added. The child must not keep the write end
        // of its own stdin, or it would never see end of file when the parent goes away.
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        const std::string script = std::string(KORVANEL_SOURCE_DIR) + "/tests/service-double/main.mjs";
        std::array<char*, 3> argv = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends. If it kept the write end of the output pipe, a child
        // that died early would not show as end of file, and the wait for the ready line would run
        // to its deadline.
        close(to_child[0]);
        close(from_child[1]);
        if (spawned != 0) throw std::runtime_error("could not start node");
        // Ownership is taken before the ready line is read, so that an exception there still stops
        // and reaps the child. The constructor is private, which rules out make_unique.
        auto double_ = std::unique_ptr<ServiceDouble>(new ServiceDouble(pid, to_child[1], from_child[0]));
        double_->read_ready_line();
        return double_;
    }

    // waitpid reaps the child so that no zombie stays behind; it blocks until the process has
    // really ended.
    ~ServiceDouble() {
        close(m_stdin);
        close(m_stdout);
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    ServiceDouble(const ServiceDouble&) = delete;
    ServiceDouble& operator=(const ServiceDouble&) = delete;

    const Json& info() const { return m_info; }
    std::string proxy_url() const { return m_info.at("proxyUrl").get<std::string>(); }
    // The release roots and the double's throwaway authority: what a test build would trust.
    const std::shared_ptr<const http::RootStore>& test_roots() const { return m_roots; }
    http::Settings settings(http::Limits limits) const { return http::Settings{limits, m_roots}; }

    // One call of the control interface; the reply's JSON (null for an empty one).
    Json control(const std::string& method, const std::string& path, const std::string& body = "",
                 const std::string& content_type = "application/json") const {
        const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
        const std::string url = m_info.at("controlUrl").get<std::string>() + path;
        std::string reply;
        curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str());
        // A header name with no value tells curl to leave that header out, so larger bodies are
        // sent without waiting for a 100 Continue.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
        // An empty proxy string makes curl ignore the proxy variables of the environment, so
        // control calls go straight to the process.
        curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
        curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
        if (method != "GET" && method != "DELETE") {
            // curl does not copy this body, so it must live until the transfer ends. The explicit
            // size lets it contain NUL bytes, and the custom method above replaces the POST that
            // these options imply.
            curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        // The plus turns the lambda into a plain function pointer, which a variadic call needs.
        // Returning fewer bytes than were given would abort the transfer.
        curl_easy_setopt(
            easy.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
                static_cast<std::string*>(out)->append(data, size * count);
                return size * count;
            });
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply);
        const CURLcode code = curl_easy_perform(easy.get());
        // Freed only after the transfer, which still uses the list, and before the throws below.
        curl_slist_free_all(headers);
        if (code != CURLE_OK) throw std::runtime_error("control call failed: " + std::string(curl_easy_strerror(code)));
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        // curl reports an HTTP error status as a successful transfer, so it is checked here.
        if (status >= 400)
            throw std::runtime_error("control call " + path + " answered " + std::to_string(status) + ": " + reply);
        return reply.empty() ? Json(nullptr) : Json::parse(reply);
    }

    void reset() const { control("POST", "/reset", "{}"); }
    void script(const Json& rules) const { control("POST", "/overrides", rules.dump()); }
    std::string put_download(const std::string& name, const std::string& bytes,
                             const std::string& content_type = "application/octet-stream") const {
        return control("PUT", "/downloads/" + name, bytes, content_type).at("url").get<std::string>();
    }

    std::vector<LoggedRequest> requests() const {
        std::vector<LoggedRequest> out;
        const Json log = control("GET", "/requests");
        for (const auto& entry : log.at("requests")) {
            LoggedRequest request;
            request.scheme = entry.at("scheme");
            request.method = entry.at("method");
            request.path = entry.at("path");
            request.query = entry.at("query");
            request.host = entry.at("host");
            request.http_version = entry.at("httpVersion");
            for (const auto& pair : entry.at("headers")) request.headers.emplace_back(pair.at(0), pair.at(1));
            request.body = base64_decode(entry.at("body").get<std::string>());
            out.push_back(std::move(request));
        }
        return out;
    }
    std::vector<std::string> connect_targets() const {
        std::vector<std::string> targets;
        const Json log = control("GET", "/proxy-log");
        for (const auto& entry : log.at("connects")) {
            targets.push_back(entry.at("method").get<std::string>() + " " + entry.at("target").get<std::string>());
        }
        return targets;
    }
    Json tls_log() const { return control("GET", "/tls-log").at("connections"); }

private:
    ServiceDouble(pid_t pid, int stdin_fd, int stdout_fd) : m_pid(pid), m_stdin(stdin_fd), m_stdout(stdout_fd) {}

    void read_ready_line() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The line may arrive in pieces, so chunks are gathered until a newline. A poll that times
        // out or fails goes back to the deadline check, which gives up after 30 seconds in all.
        while (line.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw std::runtime_error("the service double did not get ready");
            pollfd poller{m_stdout, POLLIN, 0};
            if (poll(&poller, 1, static_cast<int>(left.count())) <= 0) continue;
            std::array<char, 4096> buffer{};
            const ssize_t n = read(m_stdout, buffer.data(), buffer.size());
            if (n <= 0) throw std::runtime_error("the service double ended before it was ready");
            line.append(buffer.data(), static_cast<std::size_t>(n));
        }
        m_info = Json::parse(line.substr(0, line.find('\n')));
        // The newline between the two PEM texts keeps the END line of one from running into the
        // BEGIN line of the next.
        auto roots = http::RootStore::from_pem(std::string(http::release_roots()) + "\n" +
                                               read_file(m_info.at("caFile").get<std::string>()));
        if (!roots) throw std::runtime_error("the double's authority cannot be read: " + roots.error());
        m_roots = *roots;
    }

    pid_t m_pid;
    int m_stdin;
    int m_stdout;
    Json m_info;
    std::shared_ptr<const http::RootStore> m_roots;
};

// A suite whose tests talk to one double through its proxy, as the program does: HTTPS_PROXY points
// at it for the whole process, and every test starts from a reset service.
class WireTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        s_double = ServiceDouble::start().release();
        // Cleared so that HTTPS_PROXY alone decides the route; a NO_PROXY entry, for one, could
        // send requests around the proxy.
        for (const char* name :
             {"https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy", "HTTP_PROXY", "http_proxy"}) {
            unsetenv(name);
        }
        setenv("HTTPS_PROXY", s_double->proxy_url().c_str(), 1);
    }
    static void TearDownTestSuite() {
        // Ends the child process. The proxy variables cleared during set-up are not put back.
        delete s_double;
        s_double = nullptr;
        unsetenv("HTTPS_PROXY");
    }
    void SetUp() override { service().reset(); }

    static const ServiceDouble& service() { return *s_double; }
    static http::Settings settings(http::Limits limits = {std::chrono::seconds(8), std::chrono::seconds(35)}) {
        return s_double->settings(limits);
    }

private:
    // Raw and static because the fixture object is created anew for each test while the process
    // lasts for the suite; it is null outside set-up and tear-down, so service() and settings()
    // are valid only between them.
    static inline ServiceDouble* s_double = nullptr;
};

}  // namespace korvanel::testing
