#include "commands/download_updates_command.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "commands/installer_process.hpp"
#include "commands/package_signature.hpp"
#include "lib/panic.hpp"
#include "lib/private_files.hpp"

namespace vtq::commands {

namespace {

using helpers::updater_manager::CancelReceiver;
using helpers::updater_manager::UpdaterManager;

constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

void curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool loopback_http(std::string_view url) {
    for (std::string_view prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:",
                                    "http://localhost/", "http://[::1]:", "http://[::1]/"}) {
        if (url.starts_with(prefix)) return true;
    }
    return false;
}

// Up to ten redirects, no time-out of our own; HTTPS only (a redirect cannot leave it), plain
// HTTP only to loopback.
std::unique_ptr<CURL, CurlFree> new_client(const std::string& url, char* error_buffer) {
    curl_global();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return curl;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, loopback_http(url) ? "http" : "https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR,
                     loopback_http(url) ? "http" : "https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
    error_buffer[0] = '\0';
    return curl;
}

std::string client_error(CURLcode code, const char* error_buffer) {
    return error_buffer[0] != '\0' ? std::string(error_buffer)
                                   : std::string(curl_easy_strerror(code));
}

std::string json_number(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, end);
}

enum class Stop { None, NoLength, TooLarge, FileError, WriteError, Cancelled };

struct Transfer {
    CURL* curl = nullptr;
    UpdateHost* app = nullptr;
    const CancelReceiver* cancel = nullptr;
    const std::filesystem::path* save_path = nullptr;
    int fd = -1;
    bool created = false;
    std::uint64_t total = 0;
    std::uint64_t written = 0;
    Stop stop = Stop::None;
    std::string system_error;

    ~Transfer() {
        if (fd >= 0) ::close(fd);
    }
};

// Called for every header line; at the blank line that ends the final answer's head, takes the
// announced length and creates the file.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    if (line != "\r\n" && line != "\n") return n;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return n;
    char* redirect = nullptr;
    curl_easy_getinfo(t->curl, CURLINFO_REDIRECT_URL, &redirect);
    if (status >= 300 && status < 400 && redirect != nullptr) return n;  // curl follows it

    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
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
    std::size_t done = 0;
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
    double progress = static_cast<double>(t->written) / static_cast<double>(t->total) * 100.0;
    t->app->emit(kDownloadProgress, json_number(progress));
    return n;
}

std::size_t on_signature(char* data, std::size_t size, std::size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    std::size_t n = size * count;
    if (out->size() + n > kMaxSignatureBytes) return CURL_WRITEFUNC_ERROR;
    out->append(data, n);
    return n;
}

// The signature file published beside the package (kept in memory only).
std::expected<PackageSignature, std::string> fetch_signature(const std::string& url) {
    char errbuf[CURL_ERROR_SIZE];
    auto curl = new_client(url + ".sig", errbuf);
    if (!curl) return std::unexpected(std::string("curl_easy_init failed"));
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_signature);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
        return std::unexpected("Paquet de mise à jour refusé : signature introuvable (" +
                               client_error(rc, errbuf) + ")");
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        return std::unexpected("Paquet de mise à jour refusé : signature introuvable (HTTP " +
                               std::to_string(status) + ")");
    }
    return parse_package_signature(body);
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
    explicit OneAtATime(std::atomic<bool>& f) : flag(f), owned(!f.exchange(true)) {}
    ~OneAtATime() {
        if (owned) flag = false;
    }
};

}  // namespace

bool package_url_allowed(std::string_view url) {
    return url.starts_with("https://") || loopback_http(url);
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
    if (given.has_parent_path() &&
        given.parent_path().lexically_normal() != updates_folder.lexically_normal()) {
        return refused("les paquets ne sont écrits que dans " + updates_folder.string());
    }
    return updates_folder / name;
}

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
    const std::filesystem::path folder = app.updates_folder();
    auto target = package_path_in(folder, save_path);
    if (!target) return std::unexpected(target.error());
    std::string made;
    if (!make_private_dir(folder, &made)) return std::unexpected(made);

    // This download's own channel; an earlier download can no longer be cancelled.
    CancelReceiver cancel = manager.replace_channel();

    char errbuf[CURL_ERROR_SIZE];
    auto curl = new_client(url, errbuf);
    if (!curl) return std::unexpected(std::string("curl_easy_init failed"));
    Transfer t;
    t.curl = curl.get();
    t.app = &app;
    t.cancel = &cancel;
    t.save_path = &*target;
    PackageFile package;
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(curl.get());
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
        case Stop::Cancelled:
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

    if (t.stop == Stop::Cancelled) {
        app.emit(kDownloadCancelled, "true");
        (void)manager.replace_channel();
        return std::unexpected(std::string("Téléchargement annulé"));
    }

    app.emit(kDownloadComplete, "true");
    (void)manager.replace_channel();
    // From here on the package is this open file, never its path again: the same bytes are
    // checked and run whatever is put at the path meanwhile. A read-only view of it, since a
    // file open for writing cannot be executed.
    std::string view = "/proc/self/fd/" + std::to_string(t.fd);
    package.fd = ::open(view.c_str(), O_RDONLY | O_CLOEXEC);
    int open_error = errno;
    ::close(t.fd);
    t.fd = -1;
    if (package.fd < 0) return std::unexpected(std::string(std::strerror(open_error)));

    auto key = update_public_key();
    if (!key) return std::unexpected(key.error());
    auto signature = fetch_signature(url);
    if (!signature) return std::unexpected(signature.error());
    if (auto ok = verify_package(package.fd, *signature, *key, app.running_version()); !ok) {
        return ok;
    }
    if (::fchmod(package.fd, 0700) != 0) return std::unexpected(std::string(std::strerror(errno)));

    std::fputs("Installation du MSI ...\n", stdout);
    std::fflush(stdout);
    auto ran = run_installer(package.fd);
    if (!ran) vtq::panic("Impossible de lancer l'installateur: " + ran.error());
    package.keep = true;
    if (*ran) {
        std::fputs("Le MSI a été lancé avec succès !\n", stdout);
        std::fflush(stdout);
    } else {
        std::fputs("Erreur lors du lancement du MSI !\n", stderr);
        std::fflush(stderr);
    }
    app.restart();
    return {};
}

}  // namespace vtq::commands
