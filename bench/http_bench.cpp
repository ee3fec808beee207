// Throughput and latency of GET /api/app/get-version under concurrent keep-alive clients, beside
// a minimal responder on the same stack (Beast coroutines, the same threading, one fixed answer)
// measured in the same run: the ratio is what the frame costs (access checks, cross-origin headers,
// router, state copy, handler coroutine, JSON writing).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.hpp"
#include "load_client.hpp"
#include "local_api/local_server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Measures the API server's version endpoint against a bare responder started in the same process
// with as many threads. load() turns a target into one raw GET and hands it to the shared load
// client, which warms up and then counts for kPhase. The benchmark visits the two servers
// alternately, twice each, averages the pairs and reports the ratio of their request rates.
constexpr auto kPhase = std::chrono::milliseconds(2000);
constexpr auto kWarmUp = std::chrono::milliseconds(300);

// The same session shape and threading as the API's server (one single-threaded io_context per
// thread, connections dealt to them in turn), with one fixed answer and nothing else.
class MinimalResponder {
  public:
    // The accept loop is only queued here and starts once the first context's thread calls run().
    // The first context must exist, so threads has to be at least 1.
    explicit MinimalResponder(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            // The hint of 1 tells Asio that one thread runs this context, which lets it save
            // locking; the loop below keeps to it with one thread per context.
            contexts_.push_back(std::make_unique<asio::io_context>(1));
        }
        acceptor_.emplace(*contexts_.front(),
                          tcp::endpoint{asio::ip::make_address_v4("127.0.0.1"), 0});
        port_ = acceptor_->local_endpoint().port();
        asio::co_spawn(*contexts_.front(), accept_loop(), asio::detached);
        for (auto& c : contexts_) {
            threads_.emplace_back([c = c.get()] {
                // Keeps run() from returning on a context that has no connection yet; without it a
                // thread could end before a socket is dealt to it.
                auto guard = asio::make_work_guard(*c);
                c->run();
            });
        }
    }
    ~MinimalResponder() {
        // Every context is stopped before the joins: the work guards keep run() going, so a join
        // without the stop would wait for ever.
        for (auto& c : contexts_) c->stop();
        for (auto& t : threads_) t.join();
    }
    std::uint16_t port() const { return port_; }

  private:
    asio::awaitable<void> accept_loop() {
        for (std::size_t next = 0;; ++next) {
            // The new socket belongs to this context, not to the acceptor's: with 4 threads,
            // connections 0 to 5 go to contexts 0, 1, 2, 3, 0, 1.
            auto& target = *contexts_[next % contexts_.size()];
            auto [ec, socket] =
                co_await acceptor_->async_accept(target, asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            auto ex = socket.get_executor();
            // Spawned on the socket's own executor, so the whole session stays on one thread and
            // needs no lock.
            asio::co_spawn(ex, session(std::move(socket)), asio::detached);
        }
    }
    static asio::awaitable<void> session(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        stream.socket().set_option(tcp::no_delay(true));
        beast::flat_buffer buffer;
        for (;;) {
            // A parser takes one message, so each request gets a new one; the buffer stays outside
            // the loop because it may already hold bytes of the next request.
            http::request_parser<http::empty_body> parser;
            auto [ec, n] = co_await http::async_read_header(stream, buffer, parser,
                                                            asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            http::response<http::string_body> res{http::status::ok, parser.get().version()};
            res.set(http::field::content_type, "application/json");
            res.body() = "{\"ok\":true}";
            res.keep_alive(parser.get().keep_alive());
            // Sets Content-Length from the body, so it comes after the body is set; the load
            // client finds the end of an answer by that header.
            res.prepare_payload();
            auto [wec, m] =
                co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
            if (wec) co_return;
        }
    }

    // Declared before the acceptor and so destroyed after it, since the acceptor uses the first
    // context.
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::optional<tcp::acceptor> acceptor_;
    std::uint16_t port_ = 0;
    std::vector<std::thread> threads_;
};

using vtq::bench::LoadResult;

LoadResult load(std::uint16_t port, const std::string& target, int clients) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nOrigin: vtq://localhost\r\n\r\n";
    return vtq::bench::run_load(port, {request}, clients, kWarmUp, kPhase);
}

void BM_HttpVersionEndpointBesideMinimalResponder(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    unsigned threads = vtq::server::default_thread_count();
    vtq::bench::DataFolder folder("vtq-http-bench");
    vtq::LocalServerOptions options;
    options.settings.listen_port = 0;
    options.threads = threads;
    auto api = vtq::LocalServer::start(vtq::AppHandle::with_data_dir(folder.path()), options);
    MinimalResponder minimal(threads);

    for (auto _ : state) {
        // Alternating phases, so that a drift of the machine touches both sides alike.
        LoadResult v1 = load(api->port(), "/api/app/get-version", clients);
        LoadResult m1 = load(minimal.port(), "/", clients);
        LoadResult v2 = load(api->port(), "/api/app/get-version", clients);
        LoadResult m2 = load(minimal.port(), "/", clients);
        double version_rps = (v1.rps + v2.rps) / 2, minimal_rps = (m1.rps + m2.rps) / 2;
        // Four phases of 2 s give 8 s; the warm-ups are left out.
        state.SetIterationTime(4 * std::chrono::duration<double>(kPhase).count());
        state.counters["version_rps"] = version_rps;
        state.counters["minimal_rps"] = minimal_rps;
        state.counters["ratio"] = minimal_rps > 0 ? version_rps / minimal_rps : 0;
        // The mean of two percentiles, not the percentile of the merged samples.
        state.counters["version_p50_us"] = (v1.p50_us + v2.p50_us) / 2;
        state.counters["version_p99_us"] = (v1.p99_us + v2.p99_us) / 2;
        state.counters["minimal_p50_us"] = (m1.p50_us + m2.p50_us) / 2;
        state.counters["minimal_p99_us"] = (m1.p99_us + m2.p99_us) / 2;
        // A client stops at its first error, so a count above 0 means that the rates come from
        // fewer clients than asked.
        state.counters["errors"] =
            static_cast<double>(v1.errors + v2.errors + m1.errors + m2.errors);
        std::printf(
            "http: %d keep-alive clients, %u server threads: version endpoint %.0f req/s "
            "(p50 %.0f us, p99 %.0f us), minimal responder %.0f req/s (p50 %.0f us, p99 %.0f us), "
            "ratio %.2f\n",
            clients, threads, version_rps, state.counters["version_p50_us"].value,
            state.counters["version_p99_us"].value, minimal_rps,
            state.counters["minimal_p50_us"].value, state.counters["minimal_p99_us"].value,
            state.counters["ratio"].value);
    }
    api->stop();
}

}  // namespace

BENCHMARK(BM_HttpVersionEndpointBesideMinimalResponder)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
