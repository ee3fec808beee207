#pragma once
// Reports of panics and errors to the error-reporting service. The client is ours: one event per
// report, sent as an envelope over HTTPS to the DSN's host by a transport thread. Without a
// usable DSN it is inactive and every report is dropped; a report never fails its caller.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtq {

inline constexpr std::string_view kPackageName = "verdal-tessan-workspace-app";
inline constexpr std::string_view kPackageVersion = "7.3.21";
inline constexpr std::string_view kEnvironment = "prod";

// "verdal-tessan-workspace-app@7.3.21", made once.
const std::string& release_name();

struct ErrorReportingOptions {
    std::string dsn;  // empty: inactive
    std::string release = release_name();
    std::string environment = std::string(kEnvironment);
    double sample_rate = 1.0;  // every event is sent
    // Rate limit, so that a client making a handler panic in a loop cannot flood the service:
    // up to `rate_burst` reports at once, then one more each `rate_refill` (10 a minute);
    // reports beyond it are dropped and counted in the log.
    std::size_t rate_burst = 20;
    std::chrono::milliseconds rate_refill{6000};
    std::chrono::milliseconds shutdown_timeout{2000};
};

// The parts of a DSN: scheme://public_key@host[:port][/prefix]/project_id.
struct Dsn {
    std::string scheme;
    std::string public_key;
    std::string host;  // with its port when one is given
    std::string path_prefix;
    std::string project_id;

    std::string envelope_url() const;
    std::string auth_header() const;  // "X-Sentry-Auth: Sentry sentry_version=7, ..."
};

// https, or plain http towards a loopback host (local receivers); a key and a numeric project.
std::optional<Dsn> parse_dsn(std::string_view text);

// Starts the client. An empty or unusable DSN leaves it inactive (logged without the DSN's text).
// Also installs the panic reporter, so that the panic hook sends its fatal report.
bool init_error_reporting(ErrorReportingOptions options);
bool error_reporting_active();
// Waits at most `timeout` until every queued report has been handed to the service.
bool flush_error_reports(std::chrono::milliseconds timeout);
// Flushes for the shutdown time-out (2 s), then stops the transport; the client is inactive after.
void close_error_reporting();

// One entry of an error's cause chain as an error event lists it.
struct ErrorChainEntry {
    std::string type;  // the error's kind name, "Error" when it has none
    std::string value;
};

// Fatal message "Panic: <description>" with the extra "backtrace" (the panic hook's report).
void report_panic_event(const std::string& backtrace, const std::string& description);
// Fatal message "Message: <text>" with the extra "backtrace" (the HTTP panic catcher's report).
void report_server_panic(const std::string& backtrace, const std::string& panic_text);
// Error event of the chain (innermost cause first, the reported error last), tag "DOMAINE".
void report_sync_error(std::string_view domain, std::vector<ErrorChainEntry> chain);

// The DOMAINE tag from the request header x-vtq-domain-id: its value when every byte is visible
// ASCII, space or tab; otherwise (or when absent) the empty text.
std::string domain_tag_value(const std::string* header_value);

}  // namespace vtq
