/*
 * Fetches a manifest and then the package it describes over libcurl, checks the package, runs it
 * and asks for a restart. Both transfers use the same header, body and progress callbacks, which
 * share one Transfer; its save_path decides whether the body goes to disk or to memory. A callback
 * can only tell libcurl to abort, so it leaves the reason in Transfer::stop, which the callers
 * look at before libcurl's result code. The manifest has to be verified before the package request
 * starts, and the package has to match it before it is made executable.
 */
#include "commands/download_updates_command.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <tuple>
#include <memory>
#include <mutex>

#include "commands/installer_process.hpp"
#include "commands/package_signature.hpp"
#include "lib/panic.hpp"
#include "lib/private_files.hpp"
#include "server/server_settings.hpp"

namespace vtq::commands {

namespace {

using helpers::updater_manager::CancelReceiver;
using helpers::updater_manager::UpdaterManager;

constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr const char* kManifestSuffix = ".manifest";

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

void curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A part the URL does not have gives an empty string, which package_url_allowed relies on to see
// that no user, password or options are set. libcurl allocates the text, so it is copied and given
// back with curl_free.
std::string url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out = text;
    curl_free(text);
    return out;
}

// Why a callback ended the transfer; libcurl's own codes for such aborts are too general to tell a
// redirect from a full disk. With None no callback objected, and the CURLcode decides.
enum class Stop { None, NoLength, TooLarge, FileError, WriteError, Cancelled, Redirect, Body };

constexpr int kMaxRedirects = 10;

// One transfer: the package into its file, or the manifest into memory.
struct Transfer {
    CURL* curl = nullptr;
    UpdateHost* app = nullptr;
    const CancelReceiver* cancel = nullptr;
    // The package: created at the end of the final answer's head.
    const std::filesystem::path* save_path = nullptr;
    // Write descriptor, -1 while there is none; the destructor closes whatever is still here.
    int fd = -1;
    bool created = false;
    std::uint64_t total = 0;
    std::uint64_t written = 0;
    // The manifest, when there is no save path.
    std::string memory;
    Stop stop = Stop::None;
    std::string system_error;
    std::string refused_url;
    std::string location;  // the Location of the answer being read
    std::string next_url;  // a redirect to take once this answer has ended

    ~Transfer() {
        if (fd >= 0) ::close(fd);
    }
};

// Called often while the transfer runs, data or not: a cancel is noticed even while the server
// is silent. Once every announced byte has arrived, a cancel has no effect.
int on_transfer_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A finished file is left to complete. The created test matters because total and written are
    // both 0 before the head has been read, which would look finished.
    if (t->created && t->written == t->total) return 0;
    if (!t->cancel->value()) return 0;
    t->stop = Stop::Cancelled;
    return 1;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);

// A client for one transfer, with the settings' time-outs and the cancel check.
std::unique_ptr<CURL, CurlFree> new_client(const std::string& url, char* error_buffer,
                                           const UpdateTransferSettings& settings, Transfer& t) {
    curl_global();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return curl;
    t.curl = curl.get();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed by perform(), each checked before it is taken.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    // Transfers run on a worker thread, where libcurl must not use signals for its time-outs.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout.count()));
    // Total time has no limit, only slowness: with the defaults, staying under 1024 bytes a second
    // for 30 seconds ends the transfer, while a large package on a steady link may take hours.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, settings.min_rate);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, settings.stall_seconds);
    // libcurl calls the progress callback only when this is off; without it a cancel would wait
    // for the next piece of data.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, on_transfer_progress);
    // libcurl keeps this address and that of error_buffer, so both must outlive the client; the
    // callers declare them before it, and it is therefore destroyed first.
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
    // Emptied so that client_error can tell whether libcurl wrote a detailed message.
    error_buffer[0] = '\0';
    return curl;
}

std::string client_error(CURLcode code, const char* error_buffer) {
    return error_buffer[0] != '\0' ? std::string(error_buffer)
                                   : std::string(curl_easy_strerror(code));
}

std::string json_number(double value) {
    char buf[64];
    // Gives the shortest text that reads back as the same double, with a point whatever the
    // locale: 50.0 becomes 50 and 12.5 stays 12.5.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, end);
}

// Where a redirect's Location leads, resolved against the address just fetched.
std::string redirect_target(CURL* curl, std::string_view location) {
    char* here = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &here);
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    // Setting a relative address on a handle that already holds a URL resolves it: from the path
    // /files/pkg, a Location of new gives /files/new. If that fails the raw Location is returned,
    // and on_header still puts it through package_url_allowed.
    if (!url || here == nullptr || curl_url_set(url.get(), CURLUPART_URL, here, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK) {
        return std::string(location);
    }
    return url_part(url.get(), CURLUPART_URL);
}

// Called for every header line. At the blank line that ends a redirect's head, the redirect is
// checked; at the one that ends the final answer's head, takes the announced length and creates
// the file.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    // A status line starts a new answer, so a Location from an earlier one must not carry over.
    if (line.starts_with("HTTP/")) t->location.clear();
    // Header names have no fixed case, and data is not null-terminated, so the length is checked
    // before nine characters are compared.
    if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
        std::string_view value = line.substr(9);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                  value.back() == ' ')) {
            value.remove_suffix(1);
        }
        t->location = value;
    }
    if (line != "\r\n" && line != "\n") return n;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim answer such as 100 also ends in a blank line, but the final head is still to
    // come.
    if (status >= 100 && status < 200) return n;
    if (status >= 300 && status < 400 && !t->location.empty()) {
        std::string target = redirect_target(t->curl, t->location);
        if (package_url_allowed(target)) {
            t->next_url = std::move(target);  // the body of this answer is dropped
            return n;
        }
        t->refused_url = std::move(target);
        t->stop = Stop::Redirect;
        // Returning another count than n makes libcurl stop the transfer.
        return 0;
    }
    if (t->save_path == nullptr) return n;

    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl gives -1 when no length was announced. Without one there is no total for the
    // percentage or for the finished test in on_transfer_progress.
    if (length < 0) {
        t->stop = Stop::NoLength;
        return 0;
    }
    if (static_cast<std::uint64_t>(length) > kMaxPackageBytes) {
        t->stop = Stop::TooLarge;
        return 0;
    }
    t->total = static_cast<std::uint64_t>(length);
    // A package left by an interrupted run is ours to replace; anything else in its place (a
    // link, a folder) is refused, and the new file is created, never opened through a link.
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is not a regular file here: it stays,
    // O_EXCL makes open fail with EEXIST, and that error's text reaches the page through
    // FileError.
    if (::lstat(t->save_path->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        ::unlink(t->save_path->c_str());
    }
    t->fd = ::open(t->save_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   kPrivateFileMode);
    if (t->fd < 0) {
        t->system_error = std::strerror(errno);
        t->stop = Stop::FileError;
        return 0;
    }
    t->created = true;
    return n;
}

// One piece of the body: the cancel flag first, then the write, then the progress event.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t->cancel->value()) {
        t->stop = Stop::Cancelled;
        return CURL_WRITEFUNC_ERROR;
    }
    // Claiming the bytes lets libcurl read the redirect's body to its end, after which perform
    // takes next_url.
    if (!t->next_url.empty()) return n;
    if (t->save_path == nullptr) {
        // Checked before appending: 65,000 bytes held plus a piece of 1,000 is over 65,536 and is
        // refused, while exactly 65,536 is accepted.
        if (t->memory.size() + n > kMaxManifestBytes) {
            t->stop = Stop::Body;
            return CURL_WRITEFUNC_ERROR;
        }
        t->memory.append(data, n);
        return n;
    }
    std::size_t done = 0;
    // write may take only part of the piece or be interrupted by a signal; the loop goes on from
    // done until all n bytes are in the file.
    while (done < n) {
        ssize_t w = ::write(t->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            t->system_error = std::strerror(errno);
            t->stop = Stop::WriteError;
            return CURL_WRITEFUNC_ERROR;
        }
        done += static_cast<std::size_t>(w);
    }
    t->written += n;
    // For example, 512 of 2048 bytes gives 25.
    double progress = static_cast<double>(t->written) / static_cast<double>(t->total) * 100.0;
    t->app->emit(kDownloadProgress, json_number(progress));
    return n;
}

// The downloaded file, removed unless it is handed on as verified.
struct PackageFile {
    std::filesystem::path path;
    int fd = -1;  // read-only view of the downloaded file
    bool keep = false;
    ~PackageFile() {
        if (fd >= 0) ::close(fd);
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

// A guard that lets one download run at a time.
struct OneAtATime {
    std::atomic<bool>& flag;
    bool owned;
    // exchange stores true and returns the old value in one step: the first caller gets false and
    // owns the flag, a second gets true and does not, so its destructor leaves the first caller's
    // flag set.
    explicit OneAtATime(std::atomic<bool>& f) : flag(f), owned(!f.exchange(true)) {}
    ~OneAtATime() {
        if (owned) flag = false;
    }
};

}  // namespace

bool package_url_allowed(std::string_view url) {
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    // libcurl takes a C string, so a text with a null byte inside would be judged by its first
    // part only.
    if (!parsed || url.find('\0') != std::string_view::npos) return false;
    if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return false;
    }
    if (!url_part(parsed.get(), CURLUPART_USER).empty() ||
        !url_part(parsed.get(), CURLUPART_PASSWORD).empty() ||
        !url_part(parsed.get(), CURLUPART_OPTIONS).empty()) {
        return false;
    }
    std::string scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    if (scheme == "https") return true;
    std::string host = url_part(parsed.get(), CURLUPART_HOST);
    // libcurl gives an IPv6 host with its brackets, hence [::1].
    return scheme == "http" && (host == "127.0.0.1" || host == "[::1]" || host == "localhost");
}

std::expected<UpdateTransferSettings, std::string> UpdateTransferSettings::from_environment() {
    UpdateTransferSettings s;
    // An unset or empty variable keeps the default; the first one that cannot be used ends the
    // whole reading.
    if (const char* v = std::getenv("VTQ_UPDATE_CONNECT_TIMEOUT"); v && *v) {
        auto parsed = server::parse_seconds(v);
        if (!parsed) return std::unexpected("VTQ_UPDATE_CONNECT_TIMEOUT: " + parsed.error());
        s.connect_timeout = *parsed;
    }
    for (auto [name, target, most] : {std::tuple{"VTQ_UPDATE_STALL_TIMEOUT", &s.stall_seconds, 86400L},
                                      std::tuple{"VTQ_UPDATE_MIN_RATE", &s.min_rate, 1'000'000'000L}}) {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') continue;
        std::string_view text(v);
        long n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        // from_chars stops at the first character it cannot use, so end shows leftovers: 30s
        // parses as 30 and stops at the s, which is refused. A number too big for long sets ec.
        if (ec != std::errc() || end != text.data() + text.size() || n <= 0 || n > most) {
            return std::unexpected(std::string(name) + ": `" + std::string(text) +
                                   "` is not a whole number from 1 to " + std::to_string(most));
        }
        *target = n;
    }
    return s;
}

std::expected<std::filesystem::path, std::string> package_path_in(
    const std::filesystem::path& updates_folder, std::string_view save_path) {
    std::filesystem::path given{std::string(save_path)};
    std::string name = given.filename().string();
    auto refused = [&](std::string why) {
        return std::unexpected("Chemin d'enregistrement refusé (" + std::string(save_path) +
                               ") : " + why);
    };
    if (name.empty() || name == "." || name == ".." || name.starts_with('.') ||
        name.find('\0') != std::string::npos) {
        return refused("ce n'est pas un nom de fichier");
    }
    // The comparison is on text: dot segments are folded, links are not followed. For a folder
    // /data/updates, both pkg and /data/updates/pkg give /data/updates/pkg, while
    // /data/updates/../pkg leads to /data and is refused.
    if (given.has_parent_path() &&
        given.parent_path().lexically_normal() != updates_folder.lexically_normal()) {
        return refused("les paquets ne sont écrits que dans " + updates_folder.string());
    }
    return updates_folder / name;
}

namespace {

std::string redirect_refused(const std::string& to) {
    return "Adresse de mise à jour refusée (redirection vers " + to + ")";
}

// The transfer, following up to ten redirects that the header callback has let through.
CURLcode perform(CURL* curl, Transfer& t) {
    // Ten redirects mean up to eleven requests: the tenth is taken when hops is 9, and an eleventh
    // ends with CURLE_TOO_MANY_REDIRECTS. next_url is cleared before each request, so it is set
    // afterwards only if that answer was itself a redirect.
    for (int hops = 0;; ++hops) {
        t.next_url.clear();
        CURLcode rc = curl_easy_perform(curl);
        if (rc != CURLE_OK || t.next_url.empty()) return rc;
        if (hops == kMaxRedirects) return CURLE_TOO_MANY_REDIRECTS;
        curl_easy_setopt(curl, CURLOPT_URL, t.next_url.c_str());
    }
}

// The manifest published beside the package, read (kept in memory only) and verified.
std::expected<UpdateManifest, std::string> fetch_manifest(UpdateHost& app,
                                                          const std::string& package_url,
                                                          const UpdateTransferSettings& settings,
                                                          const CancelReceiver& cancel,
                                                          const std::string& key,
                                                          bool& was_cancelled) {
    char errbuf[CURL_ERROR_SIZE];
    Transfer t;
    t.app = &app;
    t.cancel = &cancel;
    auto curl = new_client(package_url + kManifestSuffix, errbuf, settings, t);
    if (!curl) return std::unexpected(std::string("curl_easy_init failed"));
    CURLcode rc = perform(curl.get(), t);
    was_cancelled = t.stop == Stop::Cancelled;
    // The empty text is never shown, since the caller tests was_cancelled first.
    if (was_cancelled) return std::unexpected(std::string());
    if (t.stop == Stop::Redirect) return std::unexpected(redirect_refused(t.refused_url));
    auto not_found = [](const std::string& why) {
        return std::unexpected("Paquet de mise à jour refusé : manifeste introuvable (" + why + ")");
    };
    if (rc != CURLE_OK) return not_found(client_error(rc, errbuf));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // Without its fail-on-error option libcurl counts an HTTP error answer as a successful
    // transfer, so the status is tested before the body is read as a manifest.
    if (status >= 400) return not_found("HTTP " + std::to_string(status));
    auto manifest = parse_update_manifest(t.memory);
    if (!manifest) return std::unexpected(manifest.error());
    auto ok = verify_manifest(*manifest, key, app.running_version(),
                              std::chrono::system_clock::now());
    if (!ok) return std::unexpected(ok.error());
    return manifest;
}

}  // namespace

std::expected<void, std::string> download_latest_update(UpdateHost& app, UpdaterManager& manager,
                                                        const std::string& url,
                                                        const std::string& save_path) {
    OneAtATime only(manager.downloading);
    if (!only.owned) {
        return std::unexpected(std::string("Une mise à jour est déjà en cours de téléchargement"));
    }
    if (!package_url_allowed(url)) {
        return std::unexpected("Adresse de mise à jour refusée (HTTPS seulement) : " + url);
    }
    // Settings, target path and key are settled before the first request, so a bad one costs no
    // network traffic and leaves the cancel channel as it was.
    auto settings = UpdateTransferSettings::from_environment();
    if (!settings) return std::unexpected(settings.error());
    const std::filesystem::path folder = app.updates_folder();
    auto target = package_path_in(folder, save_path);
    if (!target) return std::unexpected(target.error());
    auto key = update_public_key();
    if (!key) return std::unexpected(key.error());
    std::string made;
    if (!make_private_dir(folder, &made)) return std::unexpected(made);

    // This download's own channel; an earlier download can no longer be cancelled.
    CancelReceiver cancel = manager.replace_channel();
    // The one way out after a cancel, in either transfer: tells the page, retires this download's
    // channel and returns the error text.
    auto cancelled = [&] {
        app.emit(kDownloadCancelled, "true");
        (void)manager.replace_channel();
        return std::unexpected(std::string("Téléchargement annulé"));
    };

    // The manifest first: nothing is written before the publisher has named the package.
    UpdateManifest manifest;
    {
        bool was_cancelled = false;
        auto fetched = fetch_manifest(app, url, *settings, cancel, *key, was_cancelled);
        if (was_cancelled) return cancelled();
        if (!fetched) return std::unexpected(fetched.error());
        manifest = std::move(*fetched);
    }

    char errbuf[CURL_ERROR_SIZE];
    Transfer t;
    t.app = &app;
    t.cancel = &cancel;
    t.save_path = &*target;
    auto curl = new_client(url, errbuf, *settings, t);
    if (!curl) return std::unexpected(std::string("curl_easy_init failed"));
    PackageFile package;
    CURLcode rc = perform(curl.get(), t);
    // The path is set only for a file this download created; if open was refused because something
    // else was there, that is left in place.
    if (t.created) package.path = *target;

    switch (t.stop) {
        case Stop::NoLength:
            return std::unexpected(std::string("Impossible de récupérer la taille du fichier"));
        case Stop::TooLarge:
            return std::unexpected("Paquet de mise à jour refusé : plus de " +
                                   std::to_string(kMaxPackageBytes) + " octets");
        case Stop::FileError:
        case Stop::WriteError:
            return std::unexpected(t.system_error);
        case Stop::Redirect:
            return std::unexpected(redirect_refused(t.refused_url));
        case Stop::Cancelled:
        case Stop::Body:
            break;
        case Stop::None:
            if (rc == CURLE_OK && t.fd < 0) {
                return std::unexpected(std::string("Impossible de récupérer la taille du fichier"));
            }
            if (rc != CURLE_OK) {
                // A set flag wins over a receive error that arrives in place of a piece.
                if (t.fd < 0 || !cancel.value()) return std::unexpected(client_error(rc, errbuf));
                t.stop = Stop::Cancelled;
            }
            break;
    }
    if (t.stop == Stop::Cancelled) return cancelled();

    // Says only that the bytes have arrived; the checks below can still refuse the package, and
    // its file is then removed.
    app.emit(kDownloadComplete, "true");
    (void)manager.replace_channel();
    // From here on the package is this open file, never its path again: the same bytes are
    // checked and run whatever is put at the path meanwhile. A read-only view of it, since a
    // file open for writing cannot be executed.
    std::string view = "/proc/self/fd/" + std::to_string(t.fd);
    package.fd = ::open(view.c_str(), O_RDONLY | O_CLOEXEC);
    // Saved at once, because the close that follows may change errno.
    int open_error = errno;
    ::close(t.fd);
    // Keeps Transfer's destructor from closing the same number again, which by then could belong
    // to another file.
    t.fd = -1;
    if (package.fd < 0) return std::unexpected(std::string(std::strerror(open_error)));

    if (auto ok = package_matches(package.fd, manifest); !ok) return ok;
    // fexecve needs execute permission, which is given only to a file that has matched the
    // manifest.
    if (::fchmod(package.fd, 0700) != 0) return std::unexpected(std::string(std::strerror(errno)));

    std::fputs("Installation du MSI ...\n", stdout);
    std::fflush(stdout);
    auto ran = run_installer(package.fd);
    // An error means the installer could not be started; false, handled below, means it ran but
    // did not exit with status 0. After false the file is kept and the restart is still asked for.
    if (!ran) vtq::panic("Impossible de lancer l'installateur: " + ran.error());
    package.keep = true;
    if (*ran) {
        std::fputs("Le MSI a été lancé avec succès !\n", stdout);
        std::fflush(stdout);
    } else {
        std::fputs("Erreur lors du lancement du MSI !\n", stderr);
        std::fflush(stderr);
    }
    // Comes last, since a host may not return from it.
    app.restart();
    return {};
}

}  // namespace vtq::commands
