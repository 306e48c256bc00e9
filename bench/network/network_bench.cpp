// Times http_request round trips and a large fetch_binary as command bodies, next to the curl program
// making the same requests over the same proxy. Started by page.mjs, which runs the service double.
//   bench_network CA_FILE CURL_BUNDLE TOKEN FILE_URL ROUNDS_SMALL ROUNDS_LARGE   (HTTPS_PROXY: the proxy)
// curl is given CURL_BUNDLE, the same roots the commands trust, so that both load as many.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/http/roots.hpp"
#include "service/network_commands.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using korvanel::Json;

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the one and the other in turns, so that a busy moment of the machine weighs on both alike.
std::pair<double, double> alternate(int rounds, const std::function<void()>& one, const std::function<void()>& other) {
    one();
    other();
    std::vector<double> first;
    std::vector<double> second;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        one();
        first.push_back(millis_since(start));
        start = Clock::now();
        other();
        second.push_back(millis_since(start));
    }
    return {median(first), median(second)};
}

void run_curl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "could not start curl\n");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
}

void check(const korvanel::Result<Json>& reply, const char* what) {
    if (!reply || reply->at("status") != 200) {
        std::fprintf(stderr, "%s failed: %s\n", what,
                     reply ? reply->dump().substr(0, 200).c_str() : reply.error().c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: bench_network CA_FILE CURL_BUNDLE TOKEN FILE_URL ROUNDS_SMALL ROUNDS_LARGE\n");
        return 2;
    }
    const std::string ca_file = argv[1];
    const std::string curl_bundle = argv[2];
    const std::string token = argv[3];
    const std::string file_url = argv[4];
    const int small_rounds = std::atoi(argv[5]);
    const int large_rounds = std::atoi(argv[6]);
    std::stringstream ca;
    ca << std::ifstream(ca_file).rdbuf();
    // What a test build trusts: the built-in roots and the double's authority.
    const auto roots =
        korvanel::http::RootStore::from_pem(std::string(korvanel::http::release_roots()) + "\n" + ca.str());
    if (!roots) {
        std::fprintf(stderr, "%s\n", roots.error().c_str());
        return 1;
    }
    const korvanel::http::Settings request_settings{korvanel::service::kRequestLimits, *roots};
    const std::string health = "https://api.korvanel.app/healthz";
    const char* proxy = std::getenv("HTTPS_PROXY");
    const std::vector<std::string> curl = {"curl",     "-sS",      "-o", "/dev/null", "--proxy", proxy ? proxy : "",
                                           "--cacert", curl_bundle};

    const auto [request_ms, curl_request_ms] = alternate(
        small_rounds,
        [&] {
            check(korvanel::service::http_request("GET", health, {}, std::nullopt, request_settings), "http_request");
        },
        [&] {
            auto args = curl;
            args.push_back(health);
            run_curl(args);
        });

    // Each form against curl, the rounds alternating; the list form's time also holds the writing of its reply
    // as JSON text, which the page then parses.
    std::vector<double> exchange;
    std::vector<double> serialise;
    const auto fetch = [&](korvanel::service::BytesForm form) {
        const auto start = Clock::now();
        const auto reply =
            korvanel::service::fetch_binary(file_url, {{"authorization", "Bearer " + token}}, request_settings, form);
        exchange.push_back(millis_since(start));
        check(reply, "fetch_binary");
        // The host sends a large base64 reply to the page as a script value of its own, never as JSON text.
        if (form == korvanel::service::BytesForm::base64) return;
        const auto dumped = Clock::now();
        const std::string text = reply->dump();
        serialise.push_back(millis_since(dumped));
    };
    const auto curl_fetch = [&] {
        auto args = curl;
        args.insert(args.end(), {"-H", "authorization: Bearer " + token, file_url});
        run_curl(args);
    };
    const auto [fetch_ms, curl_fetch_ms] = alternate(
        large_rounds, [&] { fetch(korvanel::service::BytesForm::numbers); }, curl_fetch);
    const double list_body_ms = median(exchange);
    const double list_text_ms = median(serialise);
    exchange.clear();
    serialise.clear();
    const auto [compact_ms, curl_compact_ms] = alternate(
        large_rounds, [&] { fetch(korvanel::service::BytesForm::base64); }, curl_fetch);

    std::printf("native http_request round trip              %8.2f ms   curl %8.2f ms   ratio %.2f\n", request_ms,
                curl_request_ms, request_ms / curl_request_ms);
    std::printf("native fetch_binary 20 MiB, list of numbers %8.2f ms   curl %8.2f ms   ratio %.2f\n", fetch_ms,
                curl_fetch_ms, fetch_ms / curl_fetch_ms);
    std::printf("  of which the command body %8.2f ms, and writing its reply as JSON text %.2f ms\n", list_body_ms,
                list_text_ms);
    std::printf("native fetch_binary 20 MiB, base64          %8.2f ms   curl %8.2f ms   ratio %.2f\n", compact_ms,
                curl_compact_ms, compact_ms / curl_compact_ms);
    const auto bench = [](const char* figure, double ms, double curl_ms) {
        std::printf(
            "BENCH {\"figure\": \"%s\", \"value\": \"%.0f ms / curl %.0f ms = %.2f \u00d7 curl (medians)\", "
            "\"goal\": \"\"}\n",
            figure, ms, curl_ms, ms / curl_ms);
    };
    bench("20 MiB fetch_binary, the command alone (base64 form, no page) vs curl", compact_ms, curl_compact_ms);
    bench("20 MiB fetch_binary, the command alone (list form, reply written as JSON text) vs curl", fetch_ms,
          curl_fetch_ms);
    return 0;
}
