// The JSON reader and writer on realistic bodies, beside simdjson's DOM parse and nlohmann-json
// parsing the same bytes in the same run. Bodies come from the data generator and are made on
// first use into the build folder: a whole sync-down body (scale L, over 100 MB) and a ticket of
// 50 lines and 3 payments.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "json/body.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace {

using vtq::json::Value;

// Times reading and writing of two generated bodies, as untyped values and as typed records. Each
// body sits in a function-local static, so the first benchmark that asks for it loads it, before
// its timed loop. The single-parser benchmarks let the library keep the time, while compare()
// takes the best of several rounds with its own clock and reports ratios. Peak memory is a mark of
// the whole process, which is why the benchmark that reports it is registered first. A body file
// already in the build folder is taken by its name alone, so delete it after changing the
// generator or its arguments.
std::string load_or_make(const std::string& name, const std::string& args) {
    const std::filesystem::path file = std::filesystem::path(VTQ_BUILD_DIR) / name;
    if (!std::filesystem::exists(file)) {
        const std::string cmd = "python3 " + vtq::bench::generator() + " " + args + " --out " +
                                file.string() + " > /dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("data generation failed: " + cmd);
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const std::string& syncdown_body() {
    static const std::string body = load_or_make("bench_syncdown_L.json", "syncdown --scale L");
    return body;
}

const std::string& ticket_body() {
    static const std::string body =
        load_or_make("bench_ticket_50_3.json", "ticket --lines 50 --payments 3");
    return body;
}

// Linux gives ru_maxrss in KiB, hence the single division. The mark never goes down, so whatever
// ran earlier in the process counts in it; the generator does not, being a child process.
double max_rss_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The bytes that a tree occupies: its nodes, the blocks of its arrays and objects, its long
// strings (rounded as the arena rounds them).
double tree_bytes(const Value& v) {
    // Counts what hangs below v, not the node of v itself, which its parent's block or the caller
    // accounts for. For {"a":[1,2]} the object gives 8 + 32 = 40, the short name 0 and the array 8
    // + 2 * 16 = 40, so 80 in all.
    double bytes = 0;
    switch (v.kind()) {
        case Value::Kind::string:
            // Strings of up to 14 bytes are taken to fit in the node and add nothing. Longer ones
            // round up to a multiple of 8: 15 bytes count as 16, and 17 as 24.
            if (v.as_string().size() > 14) bytes += (v.as_string().size() + 7) / 8 * 8;
            break;
        case Value::Kind::array:
            // An empty array counts no block at all, so not even the 8 bytes of its head; the same
            // holds for an empty object.
            if (v.size()) bytes += 8 + 16.0 * static_cast<double>(v.size());
            for (const Value& item : v.items()) bytes += tree_bytes(item);
            break;
        case Value::Kind::object:
            if (v.size()) bytes += 8 + 32.0 * static_cast<double>(v.size());
            for (const auto& m : v.members()) bytes += tree_bytes(m.name) + tree_bytes(m.value);
            break;
        default:
            break;
    }
    return bytes;
}

// A ticket read the typed way: a few declared keys per record, every other key skipped whole.
struct BenchLine {
    std::optional<std::int32_t> DL_NO;
    std::optional<std::string> AR_REF;
    std::optional<vtq::Decimal> DL_QTE;
    std::optional<vtq::Decimal> DL_MONTANTTTC;
    std::optional<bool> DL_GIFTCARD;
};
struct BenchHeader {
    std::optional<std::string> DO_PIECE_INTERNAL;
    std::optional<vtq::Decimal> DO_TOTALTTC;
    std::optional<std::int32_t> DO_NB_LIGNES;
};
struct BenchTicket {
    BenchHeader ENTETE;
    std::vector<BenchLine> LIGNES;
    // Payments reuse the line struct, so both arrays are read through the same record description.
    std::vector<BenchLine> REGLEMENTS;
};

}  // namespace

// A specialisation has to stand in a namespace that encloses vtq::json, so the unnamed namespace
// is closed above and opened again below. It must also come before the first
// read_json<BenchTicket>, which would otherwise use the primary template. Each entry ties a JSON
// key to the member that receives it.
template <>
struct vtq::json::RecordDescription<BenchLine> {
    static constexpr std::string_view name = "BenchLine";
    static constexpr std::tuple fields{
        field("DL_NO", &BenchLine::DL_NO), field("AR_REF", &BenchLine::AR_REF),
        field("DL_QTE", &BenchLine::DL_QTE), field("DL_MONTANTTTC", &BenchLine::DL_MONTANTTTC),
        field("DL_GIFTCARD", &BenchLine::DL_GIFTCARD)};
};
template <>
struct vtq::json::RecordDescription<BenchHeader> {
    static constexpr std::string_view name = "BenchHeader";
    static constexpr std::tuple fields{field("DO_PIECE_INTERNAL", &BenchHeader::DO_PIECE_INTERNAL),
                                       field("DO_TOTALTTC", &BenchHeader::DO_TOTALTTC),
                                       field("DO_NB_LIGNES", &BenchHeader::DO_NB_LIGNES)};
};
template <>
struct vtq::json::RecordDescription<BenchTicket> {
    static constexpr std::string_view name = "BenchTicket";
    static constexpr std::tuple fields{field("ENTETE", &BenchTicket::ENTETE),
                                       field("LIGNES", &BenchTicket::LIGNES),
                                       field("REGLEMENTS", &BenchTicket::REGLEMENTS)};
};

namespace {

// Turns a failed read into an exception with the reader's text, so that a bad body ends the run
// instead of being timed. The move hands the tree over without asking for a copy, which would
// distort both time and peak memory.
Value read_value_or_throw(const std::string& body) {
    auto v = vtq::json::read_json<Value>(body);
    if (!v) throw std::runtime_error(v.error().text());
    return std::move(*v);
}

// Runs first: the peak memory of reading the large body into an untyped value.
void BM_json_read_value_syncdown(benchmark::State& state) {
    const std::string& body = syncdown_body();
    double tree_mib = 0;
    {
        // Read once outside the timing, to measure the tree. The inner scope destroys it before
        // the loop builds the next one; two large trees alive together would raise the peak.
        Value v = read_value_or_throw(body);
        // The 16 is the root node, which tree_bytes() leaves out.
        tree_mib = (16 + tree_bytes(v)) / (1024.0 * 1024.0);
    }
    for (auto _ : state) {
        // The value dies at the end of each pass, so freeing the tree is part of the time.
        Value v = read_value_or_throw(body);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["body_MiB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    state.counters["tree_MiB"] = tree_mib;
    state.counters["peak_rss_MiB"] = max_rss_mib();
}
// One pass over the large body is long, so the floor of 2 s gives the average more passes.
BENCHMARK(BM_json_read_value_syncdown)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_simdjson_dom_syncdown(benchmark::State& state) {
    // simdjson may read beyond the end of the text and needs spare bytes there; this padded copy
    // is made outside the timing.
    const simdjson::padded_string padded(syncdown_body());
    simdjson::dom::parser parser;
    // The parser keeps its buffers between documents; the first parse sizes them.
    if (parser.parse(padded).error()) throw std::runtime_error("simdjson failed");
    for (auto _ : state) {
        // The document lives in the parser's buffers and is overwritten by the next parse, so no
        // tree is freed here as it is with the other two readers.
        auto doc = parser.parse(padded);
        if (doc.error()) throw std::runtime_error("simdjson failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * padded.size()));
}
BENCHMARK(BM_simdjson_dom_syncdown)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_nlohmann_syncdown(benchmark::State& state) {
    const std::string& body = syncdown_body();
    for (auto _ : state) {
        // Throws by itself on malformed text, so no check follows.
        auto j = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_nlohmann_syncdown)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_json_write_syncdown(benchmark::State& state) {
    const Value v = read_value_or_throw(syncdown_body());
    std::string out;
    std::size_t written = 0;
    for (auto _ : state) {
        // In practice clear() keeps the capacity, so the string grows in the first pass and later
        // passes measure the writing without reallocation.
        out.clear();
        vtq::json::write_value(out, v);
        written += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // The rate is based on the bytes written, whose number may differ from that of the body read.
    state.SetBytesProcessed(static_cast<std::int64_t>(written));
    state.counters["output_MiB"] = static_cast<double>(out.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_json_write_syncdown)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_json_read_value_ticket(benchmark::State& state) {
    const std::string& body = ticket_body();
    for (auto _ : state) {
        Value v = read_value_or_throw(body);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_json_read_value_ticket);

void BM_json_read_record_ticket(benchmark::State& state) {
    const std::string& body = ticket_body();
    for (auto _ : state) {
        // Reads the same bytes as BM_json_read_value_ticket, so the gap between the two shows what
        // filling declared fields costs beside building the whole tree.
        auto t = vtq::json::read_json<BenchTicket>(body);
        if (!t) throw std::runtime_error(t.error().text());
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_json_read_record_ticket);

void BM_simdjson_dom_ticket(benchmark::State& state) {
    const simdjson::padded_string padded(ticket_body());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        if (doc.error()) throw std::runtime_error("simdjson failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * padded.size()));
}
BENCHMARK(BM_simdjson_dom_ticket);

void BM_nlohmann_ticket(benchmark::State& state) {
    const std::string& body = ticket_body();
    for (auto _ : state) {
        auto j = nlohmann::json::parse(body);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_nlohmann_ticket);

// The three parsers on the same bytes, best of several rounds each, as ratios: the reader's
// throughput over simdjson's DOM parse (goal 0.25 or more) and over nlohmann-json (goal 3 or
// more).
template <class F>
double best_seconds(int rounds, F&& f) {
    // Higher than any real duration, so the first round replaces it; rounds must be at least 1 or
    // this value is returned. The minimum is kept because disturbances from the machine only
    // lengthen a round.
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

// The library's own time for this benchmark covers all rounds of all three parsers together; the
// useful figures are the counters.
void compare(benchmark::State& state, const std::string& body, int rounds) {
    const simdjson::padded_string padded(body);
    simdjson::dom::parser parser;
    double vtq_s = 0, simd_s = 0, nlohmann_s = 0;
    for (auto _ : state) {
        vtq_s = best_seconds(rounds, [&] {
            Value v = read_value_or_throw(body);
            benchmark::DoNotOptimize(v);
        });
        simd_s = best_seconds(rounds, [&] {
            // The first round also sizes the parser's buffers; taking the best round drops that
            // cost.
            auto doc = parser.parse(padded);
            benchmark::DoNotOptimize(doc);
        });
        nlohmann_s = best_seconds(rounds, [&] {
            auto j = nlohmann::json::parse(body);
            benchmark::DoNotOptimize(j);
        });
    }
    // Megabytes of 1e6 bytes here, not the MiB of the other counters.
    const double mb = static_cast<double>(body.size()) / 1e6;
    state.counters["vtq_MBps"] = mb / vtq_s;
    state.counters["simdjson_MBps"] = mb / simd_s;
    state.counters["nlohmann_MBps"] = mb / nlohmann_s;
    // On equal bytes the ratio of throughputs is the inverse ratio of times: 0.05 s for simdjson
    // and 0.20 s for the reader give 0.25.
    state.counters["vs_simdjson"] = simd_s / vtq_s;
    state.counters["vs_nlohmann"] = nlohmann_s / vtq_s;
}

// The large body gets 5 rounds and the ticket 200, as short rounds are cheap and vary more.
void BM_json_compare_syncdown(benchmark::State& state) { compare(state, syncdown_body(), 5); }
BENCHMARK(BM_json_compare_syncdown)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_json_compare_ticket(benchmark::State& state) { compare(state, ticket_body(), 200); }
BENCHMARK(BM_json_compare_ticket)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
