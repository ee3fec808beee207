#include "lib/error_reporting.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "json/writer.hpp"
#include "lib/log_service.hpp"
#include "lib/panic.hpp"
#include "lib/utf8.hpp"

namespace vtq {

namespace {

constexpr std::size_t kQueueCapacity = 30;

bool is_loopback_host(std::string_view host_port) {
    std::string_view name = host_port;
    if (name.starts_with('[')) {
        name = name.substr(0, name.find(']') + 1);
    } else {
        name = name.substr(0, name.find(':'));
    }
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool all_of(std::string_view s, bool (*pred)(char)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> b(bytes);
    if (RAND_bytes(b.data(), static_cast<int>(bytes)) != 1) {
        // A report must never fail: fall back to the non-cryptographic source.
        std::random_device rd;
        for (auto& x : b) x = static_cast<unsigned char>(rd());
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char x : b) {
        out += hex[x >> 4];
        out += hex[x & 0x0F];
    }
    return out;
}

std::string event_id() {
    std::string id = random_hex(16);
    id[12] = '4';  // version-4 identifier, written without hyphens
    id[16] = "89ab"[id[16] % 4];
    return id;
}

std::string rfc3339_now() {
    auto now = std::chrono::system_clock::now();
    auto secs = std::chrono::time_point_cast<std::chrono::seconds>(now);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - secs).count();
    std::time_t t = std::chrono::system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return fmt::format("{}.{:06}Z", buf, micros);
}

// The standard context every event carries: the machine's name, system and architecture.
struct MachineContext {
    std::string server_name;
    std::string os_name;
    std::string os_version;
    std::string kernel_version;
    std::string arch;
};

const MachineContext& machine_context() {
    static const MachineContext ctx = [] {
        MachineContext c;
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) c.server_name = host;
        utsname u{};
        if (uname(&u) == 0) {
            c.os_name = u.sysname;
            c.os_version = u.release;
            c.kernel_version = u.version;
            c.arch = u.machine;
        }
        return c;
    }();
    return ctx;
}

struct EventParts {
    std::string_view level;
    std::optional<std::string> message;
    std::vector<ErrorChainEntry> exception;
    std::vector<std::pair<std::string, std::string>> extra;
    std::vector<std::pair<std::string, std::string>> tags;
};

void write_string_map(json::JsonWriter& w, std::string_view key,
                      const std::vector<std::pair<std::string, std::string>>& m) {
    if (m.empty()) return;
    w.key(key);
    w.begin_object();
    for (const auto& [k, v] : m) {
        w.key(to_valid_utf8(k));
        w.string(to_valid_utf8(v));
    }
    w.end_object();
}

class Client {
  public:
    Client(Dsn dsn, ErrorReportingOptions options)
        : dsn_(std::move(dsn)),
          options_(std::move(options)),
          url_(dsn_.envelope_url()),
          auth_(dsn_.auth_header()) {
        thread_ = std::thread([this] { transport(); });
    }

    ~Client() { stop(); }

    void capture(const EventParts& parts) {
        if (!admit()) return;
        std::string id = event_id();
        std::string event = render_event(id, parts);
        std::string envelope =
            fmt::format("{{\"event_id\":\"{}\",\"sent_at\":\"{}\"}}\n", id, rfc3339_now());
        envelope += fmt::format("{{\"type\":\"event\",\"length\":{}}}\n", event.size());
        envelope += event;
        envelope += '\n';
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || queue_.size() >= kQueueCapacity) return;  // lost, silently
            queue_.push_back(std::move(envelope));
        }
        cv_.notify_all();
    }

    bool flush(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return idle_cv_.wait_for(lock, timeout, [this] { return queue_.empty() && !sending_; });
    }

    std::chrono::milliseconds shutdown_timeout() const { return options_.shutdown_timeout; }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        abort_.store(true);
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    // Token bucket: whole reports refill at one per rate_refill up to rate_burst. The log hears
    // of drops once when they begin and once with their count when reports pass again, so that a
    // loop floods neither the service nor the log.
    bool admit() {
        std::lock_guard lock(rate_mutex_);
        auto now = std::chrono::steady_clock::now();
        if (options_.rate_refill.count() > 0) {
            auto earned = (now - refilled_at_) / options_.rate_refill;
            if (earned > 0) {
                tokens_ = std::min<std::size_t>(options_.rate_burst,
                                                tokens_ + static_cast<std::size_t>(earned));
                refilled_at_ += earned * options_.rate_refill;
                if (tokens_ == options_.rate_burst) refilled_at_ = now;
            }
        }
        if (tokens_ == 0) {
            if (dropped_++ == 0)
                log::app_lib()->warn("error reports are rate-limited: reports are dropped");
            return false;
        }
        --tokens_;
        if (dropped_ > 0) {
            log::app_lib()->warn("error reports resume; {} dropped by the rate limit", dropped_);
            dropped_ = 0;
        }
        return true;
    }

    std::string render_event(const std::string& id, const EventParts& p) const {
        const auto& m = machine_context();
        auto now = std::chrono::system_clock::now().time_since_epoch();
        std::string out;
        json::JsonWriter w(out);
        w.begin_object();
        w.key("event_id");
        w.string(id);
        w.key("timestamp");
        w.f64(std::chrono::duration<double>(now).count());
        w.key("platform");
        w.string("native");
        w.key("level");
        w.string(p.level);
        w.key("release");
        w.string(options_.release);
        w.key("environment");
        w.string(options_.environment);
        if (!m.server_name.empty()) {
            w.key("server_name");
            w.string(to_valid_utf8(m.server_name));
        }
        if (p.message) {
            w.key("message");
            w.begin_object();
            w.key("formatted");
            w.string(to_valid_utf8(*p.message));
            w.end_object();
        }
        if (!p.exception.empty()) {
            w.key("exception");
            w.begin_object();
            w.key("values");
            w.begin_array();
            for (const auto& e : p.exception) {
                w.begin_object();
                w.key("type");
                w.string(to_valid_utf8(e.type));
                w.key("value");
                w.string(to_valid_utf8(e.value));
                w.end_object();
            }
            w.end_array();
            w.end_object();
        }
        write_string_map(w, "extra", p.extra);
        write_string_map(w, "tags", p.tags);
        w.key("contexts");
        w.begin_object();
        w.key("os");
        w.begin_object();
        w.key("type");
        w.string("os");
        w.key("name");
        w.string(to_valid_utf8(m.os_name));
        w.key("version");
        w.string(to_valid_utf8(m.os_version));
        w.key("kernel_version");
        w.string(to_valid_utf8(m.kernel_version));
        w.end_object();
        w.key("device");
        w.begin_object();
        w.key("type");
        w.string("device");
        w.key("arch");
        w.string(to_valid_utf8(m.arch));
        w.end_object();
        w.end_object();
        w.key("sdk");
        w.begin_object();
        w.key("name");
        w.string(std::string(kPackageName) + ".reporting");
        w.key("version");
        w.string(kPackageVersion);
        w.end_object();
        w.end_object();
        return out;
    }

    void transport() {
        for (;;) {
            std::string envelope;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) {
                    queue_.clear();
                    idle_cv_.notify_all();
                    return;
                }
                envelope = std::move(queue_.front());
                queue_.pop_front();
                sending_ = true;
            }
            send(envelope);
            {
                std::lock_guard lock(mutex_);
                sending_ = false;
            }
            idle_cv_.notify_all();
        }
    }

    static size_t discard(char*, size_t size, size_t n, void*) { return size * n; }
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Client*>(self)->abort_.load() ? 1 : 0;
    }

    void send(const std::string& envelope) {
        CURL* h = curl_easy_init();
        if (!h) return;
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
        headers = curl_slist_append(headers, auth_.c_str());
        curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, envelope.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 15000L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Client::discard);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Client::progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        (void)curl_easy_perform(h);  // a failed transmission loses the report
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }

    Dsn dsn_;
    ErrorReportingOptions options_;
    std::string url_;
    std::string auth_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    std::deque<std::string> queue_;
    bool sending_ = false;
    bool stopping_ = false;
    std::atomic<bool> abort_{false};
    std::mutex rate_mutex_;
    std::size_t tokens_ = options_.rate_burst;
    std::size_t dropped_ = 0;
    std::chrono::steady_clock::time_point refilled_at_ = std::chrono::steady_clock::now();
    std::thread thread_;
};

std::mutex client_mutex;
std::shared_ptr<Client> current_client;

std::shared_ptr<Client> client() {
    std::lock_guard lock(client_mutex);
    return current_client;
}

std::mt19937_64& sample_rng() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

std::atomic<double> sample_rate{1.0};

void capture(EventParts parts) {
    auto c = client();
    if (!c) return;  // inactive: nothing leaves the process
    if (double rate = sample_rate.load();
        rate < 1.0 && std::uniform_real_distribution<double>(0, 1)(sample_rng()) >= rate) {
        return;
    }
    c->capture(parts);
}

}  // namespace

const std::string& release_name() {
    static const std::string release = fmt::format("{}@{}", kPackageName, kPackageVersion);
    return release;
}

std::string Dsn::envelope_url() const {
    return fmt::format("{}://{}{}/api/{}/envelope/", scheme, host, path_prefix, project_id);
}

std::string Dsn::auth_header() const {
    return fmt::format("X-Sentry-Auth: Sentry sentry_version=7, sentry_key={}, sentry_client={}/{}",
                       public_key, kPackageName, kPackageVersion);
}

std::optional<Dsn> parse_dsn(std::string_view text) {
    Dsn d;
    auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    d.scheme = std::string(text.substr(0, sep));
    std::string_view rest = text.substr(sep + 3);
    auto at = rest.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view user = rest.substr(0, at);
    user = user.substr(0, user.find(':'));  // a secret part is no longer used
    rest = rest.substr(at + 1);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    d.host = std::string(rest.substr(0, slash));
    std::string_view path = rest.substr(slash);
    while (path.ends_with('/')) path.remove_suffix(1);
    auto last = path.rfind('/');
    d.project_id = std::string(path.substr(last + 1));
    d.path_prefix = std::string(path.substr(0, last));
    d.public_key = std::string(user);
    auto alnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto host_char = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    };
    if (!all_of(d.public_key, alnum) || !all_of(d.project_id, digit) ||
        !all_of(d.host, host_char)) {
        return std::nullopt;
    }
    if (d.scheme == "https") return d;
    if (d.scheme == "http" && is_loopback_host(d.host)) return d;
    return std::nullopt;
}

bool init_error_reporting(ErrorReportingOptions options) {
    close_error_reporting();
    set_panic_reporter([](const std::string& description, const std::string& backtrace) {
        report_panic_event(backtrace, description);
    });
    if (options.dsn.empty()) return false;
    auto dsn = parse_dsn(options.dsn);
    if (!dsn) {
        // The DSN carries the project's key: it is never written out.
        log::app_lib()->warn("error reporting is off: the configured DSN is not usable");
        return false;
    }
    static std::once_flag curl_once;
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    sample_rate = options.sample_rate;
    auto c = std::make_shared<Client>(std::move(*dsn), std::move(options));
    std::lock_guard lock(client_mutex);
    current_client = std::move(c);
    return true;
}

bool error_reporting_active() { return client() != nullptr; }

bool flush_error_reports(std::chrono::milliseconds timeout) {
    auto c = client();
    return c ? c->flush(timeout) : true;
}

void close_error_reporting() {
    std::shared_ptr<Client> c;
    {
        std::lock_guard lock(client_mutex);
        c = std::move(current_client);
    }
    if (!c) return;
    c->flush(c->shutdown_timeout());
    c->stop();
}

void report_panic_event(const std::string& backtrace, const std::string& description) {
    EventParts p;
    p.level = "fatal";
    p.message = "Panic: " + description;
    p.extra.emplace_back("backtrace", backtrace);
    capture(std::move(p));
}

void report_server_panic(const std::string& backtrace, const std::string& panic_text) {
    EventParts p;
    p.level = "fatal";
    p.message = "Message: " + panic_text;
    p.extra.emplace_back("backtrace", backtrace);
    capture(std::move(p));
}

void report_sync_error(std::string_view domain, std::vector<ErrorChainEntry> chain) {
    EventParts p;
    p.level = "error";
    p.exception = std::move(chain);
    p.tags.emplace_back("DOMAINE", std::string(domain));
    capture(std::move(p));
}

std::string domain_tag_value(const std::string* header_value) {
    if (!header_value) return {};
    for (char c : *header_value) {
        auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return {};
    }
    return *header_value;
}

}  // namespace vtq
