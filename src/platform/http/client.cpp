// The HTTPS client on libcurl: one easy handle per client, every behaviour the commands rely on set
// explicitly, and redirects followed here so that the method, the body and Authorization are ours.
#include "platform/http/client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>

namespace korvanel::http {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

constexpr int kMaxRedirects = 10;

// TLS 1.2 at least, TLS 1.3 at most.
constexpr long kTlsVersions =
    static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);

bool curl_ready() {
    // libcurl 7.84 and later make this safe from any thread; the static keeps it to one call.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

// A header value may hold any byte but the control characters (horizontal tab excepted); anything
// else could end the header line early and start a header of the sender's choosing.
bool is_header_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
    return std::ranges::any_of(headers, [&](const Header& header) { return iequals(header.name, name); });
}

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 422: return "Unprocessable Content";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 507: return "Insufficient Storage";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

bool is_followed_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The parts of an absolute URL that decide where a request goes, as libcurl itself reads them.
struct Target {
    std::string url;
    std::string scheme;
    std::string host;
    std::string port;
};

Result<Target> read_target(CURLU* handle) {
    Target target;
    const std::pair<CURLUPart, std::string*> parts[] = {
        {CURLUPART_URL, &target.url},
        {CURLUPART_SCHEME, &target.scheme},
        {CURLUPART_HOST, &target.host},
        {CURLUPART_PORT, &target.port},
    };
    for (const auto& [part, out] : parts) {
        char* text = nullptr;
        const CURLUcode code = curl_url_get(handle, part, &text, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0);
        const CurlText owner(text);
        if (code != CURLUE_OK) return fail(curl_url_strerror(code));
        *out = text;
    }
    return target;
}

Result<Target> parse_target(const std::string& url) {
    const UrlHandle handle(curl_url());
    if (!handle) return fail("out of memory");
    if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
        return fail(curl_url_strerror(code));
    }
    return read_target(handle.get());
}

// The absolute URL that a Location value names, resolved against the URL that answered with it.
Result<Target> resolve_location(const std::string& base, const std::string& location) {
    const UrlHandle handle(curl_url());
    if (!handle) return fail("out of memory");
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0);
    if (code == CURLUE_OK) {
        code = curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    }
    if (code != CURLUE_OK) return fail(curl_url_strerror(code));
    return read_target(handle.get());
}

}  // namespace

struct Client::State {
    EasyHandle easy;
    Limits limits;
    std::shared_ptr<const RootStore> roots;
    std::array<char, CURL_ERROR_SIZE> error{};

    // The hop under way: what was read of its response head and where the body being sent stands.
    enum class Stop { none, redirect, by_receiver, receiver_failed };
    struct Hop {
        const Receiver* receiver = nullptr;
        std::optional<std::uint16_t> status;
        std::optional<std::string> content_type;
        std::optional<std::string> location;
        bool head_done = false;
        Stop stop = Stop::none;
        std::string receiver_error;
        const BodyPieces* body = nullptr;
        std::size_t body_position = 0;
    } hop;

    std::string curl_text(CURLcode code) const {
        return error[0] != '\0' ? std::string(error.data()) : std::string(curl_easy_strerror(code));
    }

    size_t on_header(std::string_view line);
    size_t on_body(std::string_view piece);
    size_t read_body(char* buffer, size_t capacity);
    bool seek_body(curl_off_t offset);

    // The C edges: nothing may be thrown through libcurl, so a failure here stops the transfer.
    static size_t header_callback(char* data, size_t size, size_t count, void* user) {
        try {
            return static_cast<State*>(user)->on_header(std::string_view(data, size * count));
        } catch (...) {
            return 0;
        }
    }
    static size_t write_callback(char* data, size_t size, size_t count, void* user) {
        try {
            return static_cast<State*>(user)->on_body(std::string_view(data, size * count));
        } catch (...) {
            return 0;
        }
    }
    static size_t read_callback(char* buffer, size_t size, size_t count, void* user) {
        return static_cast<State*>(user)->read_body(buffer, size * count);
    }
    // Every connection's TLS context gets the parsed roots in its own certificate store; libcurl
    // has no CA file, folder or blob of its own to add to them.
    static CURLcode ssl_context_callback(CURL*, void* context, void* user) {
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
        if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
        static_cast<State*>(user)->roots->add_to(store);
        return CURLE_OK;
    }
    static int seek_callback(void* user, curl_off_t offset, int origin) {
        if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
        return static_cast<State*>(user)->seek_body(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }
};

size_t Client::State::on_header(std::string_view line) {
    const size_t taken = line.size();
    if (hop.head_done) return taken;  // trailers after a chunked body
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (!hop.status) {
        // The status line: "HTTP/1.1 200 OK". The proxy's own reply to CONNECT never comes here.
        const auto space = line.find(' ');
        if (!line.starts_with("HTTP/") || space == std::string_view::npos || line.size() < space + 4) return 0;
        unsigned value = 0;
        const auto* first = line.data() + space + 1;
        if (std::from_chars(first, first + 3, value).ptr != first + 3) return 0;
        hop.status = static_cast<std::uint16_t>(value);
        hop.content_type.reset();
        hop.location.reset();
        return taken;
    }

    if (line.empty()) {
        if (*hop.status >= 100 && *hop.status < 200) {
            hop.status.reset();  // an interim response; the real one follows
            return taken;
        }
        if (is_followed_redirect(*hop.status) && hop.location) {
            hop.stop = Stop::redirect;  // its body is of no use: stop and go on from the loop
            return 0;
        }
        hop.head_done = true;
        if (!hop.receiver->on_head(ResponseHead{*hop.status, hop.content_type})) {
            hop.stop = Stop::by_receiver;
            return 0;
        }
        return taken;
    }

    if (line.front() == ' ' || line.front() == '\t') return taken;  // folded line of an old server
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return taken;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_ows(line.substr(colon + 1));
    if (!hop.content_type && iequals(name, "content-type")) hop.content_type = std::string(value);
    if (!hop.location && iequals(name, "location")) hop.location = std::string(value);
    return taken;
}

size_t Client::State::on_body(std::string_view piece) {
    if (!hop.head_done || hop.stop != Stop::none) return 0;
    auto accepted = hop.receiver->on_body(piece);
    if (!accepted) {
        hop.stop = Stop::receiver_failed;
        hop.receiver_error = std::move(accepted.error());
        return 0;
    }
    return piece.size();
}

size_t Client::State::read_body(char* buffer, size_t capacity) {
    size_t written = 0;
    size_t skip = hop.body_position;
    for (const auto& piece : *hop.body) {
        if (written == capacity) break;
        if (skip >= piece.size()) {
            skip -= piece.size();
            continue;
        }
        const size_t count = std::min(piece.size() - skip, capacity - written);
        std::memcpy(buffer + written, piece.data() + skip, count);
        written += count;
        skip = 0;
    }
    hop.body_position += written;
    return written;
}

bool Client::State::seek_body(curl_off_t offset) {
    size_t total = 0;
    for (const auto& piece : *hop.body) total += piece.size();
    if (offset < 0 || static_cast<size_t>(offset) > total) return false;
    hop.body_position = static_cast<size_t>(offset);
    return true;
}

namespace {

long millis(std::chrono::milliseconds value) { return static_cast<long>(std::max<std::int64_t>(value.count(), 1)); }

}  // namespace

Client::Client(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create(const Settings& settings) {
    if (!curl_ready()) return fail("could not build the HTTPS client: libcurl did not start");
    if (!settings.roots) return fail("could not build the HTTPS client: the built-in roots cannot be read");
    auto state = std::make_unique<State>();
    state->easy.reset(curl_easy_init());
    if (!state->easy) return fail("could not build the HTTPS client: out of memory");
    state->limits = settings.limits;
    state->roots = settings.roots;
    CURL* easy = state->easy.get();

    // An HTTPS proxy (rare) is checked against the same roots, parsed by libcurl when it is used.
    curl_blob proxy_roots{};
    proxy_roots.data = const_cast<char*>(settings.roots->pem().data());
    proxy_roots.len = settings.roots->pem().size();
    proxy_roots.flags = CURL_BLOB_NOCOPY;

    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, state->error.data());
    set(CURLOPT_NOSIGNAL, 1L);
    // https only, also for every redirect; HTTP/1.1 is the one protocol offered in ALPN.
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTP09_ALLOWED, 0L);
    set(CURLOPT_SSLVERSION, kTlsVersions);
    set(CURLOPT_PROXY_SSLVERSION, kTlsVersions);
    // Only the built-in roots: no CA file or folder of the system is left for libcurl or OpenSSL.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    set(CURLOPT_SSL_CTX_FUNCTION, &State::ssl_context_callback);
    set(CURLOPT_SSL_CTX_DATA, state.get());
    set(CURLOPT_PROXY_CAINFO_BLOB, &proxy_roots);
    // Bodies exactly as received; no state kept beyond this client.
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    set(CURLOPT_TRANSFER_ENCODING, 0L);
    // No HSTS cache; alt-svc stays off as long as no CURLOPT_ALTSVC file is given (libcurl 7.88
    // refuses an explicit 0 for CURLOPT_ALTSVC_CTRL).
    set(CURLOPT_HSTS_CTRL, 0L);
    set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    // Our headers go to the server only, never to the proxy; the proxy's answer is not a response.
    set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The validated path goes out as it is; libcurl would otherwise fold dot segments its own way.
    set(CURLOPT_PATH_AS_IS, 1L);
    // A stream may sit idle for hours; keep-alive probes notice a peer that has gone away.
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, 60L);
    set(CURLOPT_TCP_KEEPINTVL, 30L);
    set(CURLOPT_CONNECTTIMEOUT_MS, millis(settings.limits.connect));
    set(CURLOPT_HEADERFUNCTION, &State::header_callback);
    set(CURLOPT_HEADERDATA, state.get());
    set(CURLOPT_WRITEFUNCTION, &State::write_callback);
    set(CURLOPT_WRITEDATA, state.get());
    set(CURLOPT_READFUNCTION, &State::read_callback);
    set(CURLOPT_READDATA, state.get());
    set(CURLOPT_SEEKFUNCTION, &State::seek_callback);
    set(CURLOPT_SEEKDATA, state.get());
    if (code != CURLE_OK) return fail("could not build the HTTPS client: " + std::string(curl_easy_strerror(code)));
    return Client(std::move(state));
}

Result<void> Client::exchange(const Request& request, const Receiver& receiver) {
    for (const auto& header : request.headers) {
        if (!is_token(header.name)) return fail("could not build the request: invalid header name");
        if (!is_header_value(header.value)) {
            // The value itself is never quoted: it may be a token.
            return fail("could not build the request: the value of header " + header.name +
                        " holds a control character");
        }
    }
    if (!is_token(request.method)) return fail("could not build the request: invalid method");

    State& state = *m_state;
    CURL* easy = state.easy.get();
    const auto started = std::chrono::steady_clock::now();

    std::string url = request.url;
    std::string method = request.method;
    std::vector<Header> headers = request.headers;
    const BodyPieces* body = request.body ? &*request.body : nullptr;

    for (int redirects = 0;; ++redirects) {
        long timeout = 0;
        if (state.limits.total) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            const auto left = *state.limits.total - spent;
            if (left.count() <= 0) return fail("could not send the request to " + url + ": the time limit passed");
            timeout = millis(left);
        }

        HeaderList list;
        const auto add = [&](const std::string& line) {
            curl_slist* grown = curl_slist_append(list.get(), line.c_str());
            if (grown == nullptr) return false;
            static_cast<void>(list.release());
            list.reset(grown);
            return true;
        };
        bool listed = true;
        for (const auto& header : headers) {
            // libcurl drops "name:" with nothing after it; "name;" is its way of sending it empty.
            const bool blank = trim_ows(header.value).empty();
            listed = listed && add(blank ? header.name + ";" : header.name + ": " + header.value);
        }
        if (!has_header(headers, "accept")) listed = listed && add("accept: */*");
        // Take away what libcurl would add of its own: a form content type and Expect: 100-continue.
        if (!has_header(headers, "content-type")) listed = listed && add("Content-Type:");
        listed = listed && add("Expect:");
        if (!listed) return fail("could not build the request: out of memory");

        state.hop = State::Hop{};
        state.hop.receiver = &receiver;
        state.hop.body = body;
        state.error[0] = '\0';

        CURLcode code = CURLE_OK;
        const auto set = [&](CURLoption option, auto value) {
            if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
        };
        set(CURLOPT_URL, url.c_str());
        if (body != nullptr) {
            curl_off_t size = 0;
            for (const auto& piece : *body) size += static_cast<curl_off_t>(piece.size());
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
            set(CURLOPT_POSTFIELDSIZE_LARGE, size);
        } else {
            set(CURLOPT_HTTPGET, 1L);
        }
        set(CURLOPT_CUSTOMREQUEST, method.c_str());
        set(CURLOPT_HTTPHEADER, list.get());
        set(CURLOPT_TIMEOUT_MS, timeout);
        if (code != CURLE_OK) return fail("could not build the request: " + std::string(curl_easy_strerror(code)));

        code = curl_easy_perform(easy);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));

        switch (state.hop.stop) {
            case State::Stop::by_receiver: return {};
            case State::Stop::receiver_failed: return fail(std::move(state.hop.receiver_error));
            case State::Stop::redirect: break;
            case State::Stop::none:
                if (code != CURLE_OK) {
                    const std::string kind = state.hop.head_done ? "could not read the response body from "
                                                                 : "could not send the request to ";
                    return fail(kind + url + ": " + state.curl_text(code));
                }
                if (!state.hop.head_done) return fail("could not send the request to " + url + ": no response");
                return {};
        }

        const std::string from = "could not follow the redirect from " + url + ": ";
        if (redirects == kMaxRedirects) return fail(from + "more than 10 redirects in a row");
        const auto here = parse_target(url);
        const auto next = resolve_location(url, *state.hop.location);
        if (!here || !next) return fail(from + "invalid Location " + (next ? here.error() : next.error()));
        if (!iequals(next->scheme, "https")) return fail(from + "the target " + next->url + " is not https");

        const std::uint16_t status = *state.hop.status;
        const bool to_get = (status == 303 && method != "GET" && method != "HEAD") ||
                            ((status == 301 || status == 302) && method == "POST");
        if (to_get) {
            method = "GET";
            body = nullptr;
            std::erase_if(headers, [](const Header& header) { return iequals(header.name, "content-type"); });
        }
        // Credentials stay with the origin they were given for.
        if (!iequals(here->host, next->host) || here->port != next->port) {
            std::erase_if(headers, [](const Header& header) { return iequals(header.name, "authorization"); });
        }
        url = next->url;
    }
}

Result<Response> Client::fetch(const Request& request) {
    Response response;
    const Receiver receiver{
        [&](const ResponseHead& head) {
            response.head = head;
            return true;
        },
        [&](std::string_view piece) -> Result<void> {
            response.body.append(piece);
            return {};
        },
    };
    if (auto done = exchange(request, receiver); !done) return fail(std::move(done.error()));
    return response;
}

std::string status_error(std::uint16_t status, std::string_view url) {
    std::string text = "the server answered " + std::to_string(status);
    if (const auto reason = reason_phrase(status); !reason.empty()) text += " " + std::string(reason);
    return text + " for " + std::string(url);
}

}  // namespace korvanel::http
