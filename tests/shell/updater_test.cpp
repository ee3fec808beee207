#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.hpp"
#include "commands/cancel_updates_command.hpp"
#include "commands/download_updates_command.hpp"
#include "commands/installer_process.hpp"
#include "commands/package_signature.hpp"
#include "local_http_server.hpp"

namespace {

using namespace std::chrono_literals;
using vtq::commands::cancel_download;
using vtq::commands::download_latest_update;
using vtq::helpers::updater_manager::cancel_channel;
using vtq::helpers::updater_manager::CancelReceiver;
using vtq::helpers::updater_manager::UpdaterManager;
using vtq::test::LocalHttpServer;
using vtq::test::read_file;

struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
};

class RecordingHost : public vtq::commands::UpdateHost {
  public:
    void emit(std::string_view event, std::string payload) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(event), std::move(payload)});
            cv_.notify_all();
        }
        if (on_event) on_event(event);
    }
    void restart() override { ++restarts; }
    std::filesystem::path updates_folder() override { return folder; }
    std::string running_version() override { return "7.3.21"; }
    // Runs on each event, on the downloading thread (the attacks of the tests).
    std::function<void(std::string_view)> on_event;
    std::filesystem::path folder;

    bool wait_for_events(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 10s, [&] { return events_.size() >= n; });
    }
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int restarts = 0;

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

std::string progress(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

// A publisher key pair and signatures made with it, as the release tooling would.
struct Publisher {
    EVP_PKEY* key = nullptr;
    explicit Publisher(const char* type) {
        if (std::string(type) == "RSA") {
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
        } else if (std::string(type) == "EC") {
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        } else {
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, type);
        }
    }
    ~Publisher() { EVP_PKEY_free(key); }
    std::string public_pem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(n));
        BIO_free(bio);
        return pem;
    }
    std::string sign(const std::string& message) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        int id = EVP_PKEY_get_id(key);
        bool whole = id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448;
        EVP_DigestSignInit(ctx, nullptr, whole ? nullptr : EVP_sha256(), nullptr, key);
        std::size_t len = 0;
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        std::string sig(len, '\0');
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        sig.resize(len);
        EVP_MD_CTX_free(ctx);
        return sig;
    }
};

std::string sha256_hex(const std::string& bytes) {
    unsigned char d[32];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

std::string base64(const std::string& raw) {
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(raw.data()),
                            static_cast<int>(raw.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The manifest the release tooling publishes beside a package: its lines, then the signature of
// their bytes. `edit` changes the text after it was signed.
struct Manifest {
    std::string version = "7.4.0";
    std::string product = std::string(vtq::commands::kSignedProduct);
    std::string expires = "2099-01-01T00:00:00Z";
    std::function<void(std::string&)> edit;

    std::string text(const Publisher& p, const std::string& package) const {
        std::string body = "product " + product + "\nversion " + version + "\nsha256 " +
                           sha256_hex(package) + "\nexpires " + expires + "\n";
        std::string signature = p.sign(body);
        if (edit) edit(body);
        return body + "signature " + base64(signature) + "\n";
    }
};

bool exists_entry(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class Updater : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv(vtq::commands::kUpdatePublicKeyVariable, publisher.public_pem().c_str(), 1);
        host.folder = updates;
    }
    void TearDown() override {
        for (const char* name : {vtq::commands::kUpdatePublicKeyVariable,
                                 "VTQ_UPDATE_STALL_TIMEOUT", "VTQ_UPDATE_MIN_RATE"}) {
            unsetenv(name);
        }
    }

    // The publisher's manifest of `package` at `<path>.manifest`.
    void publish(const std::string& path, const std::string& package, const Manifest& m = {}) {
        serve_whole(path + ".manifest", 200, m.text(publisher, package));
    }

    // A body served in the given pieces; each piece after the first waits until the previous
    // one has produced its progress event, so that the client sees the pieces one by one.
    void serve_pieces(const std::string& path, std::vector<std::string> pieces, long length) {
        server.route(path, [this, pieces, length](int fd) {
            LocalHttpServer::send(fd, LocalHttpServer::head(200, length));
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0 && !host.wait_for_events(i)) return;
                LocalHttpServer::send(fd, pieces[i]);
            }
        });
    }
    void serve_whole(const std::string& path, int status, const std::string& body) {
        server.route(path, [status, body](int fd) {
            LocalHttpServer::send(
                fd, LocalHttpServer::head(status, static_cast<long>(body.size())) + body);
        });
    }

    std::expected<void, std::string> download(const std::string& path, const std::string& save) {
        return download_latest_update(host, manager, server.url(path), save);
    }

    vtq::test::TempDir dir;
    std::filesystem::path updates = dir.path() / "data" / "updates";
    Publisher publisher{"ED25519"};
    LocalHttpServer server;
    RecordingHost host;
    std::pair<vtq::helpers::updater_manager::CancelSender, CancelReceiver> first =
        cancel_channel(false);
    UpdaterManager manager{first.first};
};

}  // namespace

TEST_F(Updater, ProgressFollowsEachPieceUnroundedThenComplete) {
    struct Case {
        std::vector<std::string> pieces;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {{std::string(300, 'a'), std::string(300, 'b'), std::string(400, 'c')},
         {30.0, 60.0, 100.0}},
        {{"x", "y", "z"}, {1.0 / 3.0 * 100.0, 2.0 / 3.0 * 100.0, 100.0}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        RecordingHost fresh;
        fresh.folder = updates;
        std::string body;
        for (auto& p : cases[k].pieces) body += p;
        std::string path = "/pkg" + std::to_string(k);
        server.route(path, [&fresh, pieces = cases[k].pieces, n = body.size()](int fd) {
            LocalHttpServer::send(fd, LocalHttpServer::head(200, static_cast<long>(n)));
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0 && !fresh.wait_for_events(i)) return;
                LocalHttpServer::send(fd, pieces[i]);
            }
        });
        // The manifest names other bytes: the complete package is refused and nothing runs.
        publish(path, "another package");
        std::string name = "pkg" + std::to_string(k);
        std::string seen;
        fresh.on_event = [&](std::string_view e) {
            if (e == "download-complete") seen = read_file(updates / name);
        };
        auto result = download_latest_update(fresh, manager, server.url(path), name);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(),
                  "Paquet de mise à jour refusé : ce n'est pas le paquet que nomme le manifeste");
        std::vector<Event> expected;
        for (double v : cases[k].expected) expected.push_back({"download-progress", progress(v)});
        expected.push_back({"download-complete", "true"});
        EXPECT_EQ(fresh.events(), expected);
        EXPECT_EQ(seen, body);                       // written whole into the updates folder...
        EXPECT_FALSE(exists_entry(updates / name));  // ...and deleted once refused
        EXPECT_EQ(fresh.restarts, 0);
    }
    EXPECT_EQ(mode_of(updates), 0700u);
    EXPECT_EQ(progress(1.0 / 3.0 * 100.0), "33.33333333333333");
}

TEST_F(Updater, AnswerWithoutLengthIsRefusedAndLeavesAnExistingFileAlone) {
    server.route("/nolength", [](int fd) {
        LocalHttpServer::send(fd, LocalHttpServer::head(200, -1) + "body without a length");
    });
    publish("/nolength", "body without a length");
    std::filesystem::create_directories(updates);
    std::ofstream(updates / "keep") << "previous";
    auto result = download("/nolength", "keep");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Impossible de récupérer la taille du fichier");
    EXPECT_TRUE(host.events().empty());
    EXPECT_EQ(read_file(updates / "keep"), "previous");
}

TEST_F(Updater, EmptyPackageCompletesWithoutProgressAndIsRefused) {
    serve_whole("/empty", 200, "");
    publish("/empty", "the real package");
    auto result = download("/empty", "empty");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("manifeste"), std::string::npos) << result.error();
    EXPECT_EQ(host.events(), (std::vector<Event>{{"download-complete", "true"}}));
    EXPECT_FALSE(exists_entry(updates / "empty"));
}

// The page names where to save; the host writes only into its own updates folder.
TEST_F(Updater, ASavePathOutsideTheUpdatesFolderIsRefusedBeforeAnyRequest) {
    std::atomic<int> requests{0};
    server.route("/pkg", [&](int fd) {
        ++requests;
        LocalHttpServer::send(fd, LocalHttpServer::head(200, 3) + "abc");
    });
    auto outside = dir.path() / "home" / ".bashrc";
    std::filesystem::create_directories(outside.parent_path());
    std::ofstream(outside) << "user's own";
    for (std::string save : std::vector<std::string>{
             outside.string(), (dir.path() / "home" / "autostart.desktop").string(),
             (updates / ".." / "evil").string(), "../evil", "sub/pkg", ".profile", "", ".", ".."}) {
        SCOPED_TRACE(save);
        auto result = download("/pkg", save);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().starts_with("Chemin d'enregistrement refusé")) << result.error();
    }
    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(read_file(outside), "user's own");
    EXPECT_FALSE(exists_entry(dir.path() / "home" / "autostart.desktop"));
    EXPECT_FALSE(exists_entry(dir.path() / "data" / "evil"));
    EXPECT_TRUE(host.events().empty());
    // A path in the updates folder keeps its name there.
    EXPECT_EQ(vtq::commands::package_path_in(updates, (updates / "p.run").string()),
              updates / "p.run");
    EXPECT_EQ(vtq::commands::package_path_in(updates, "p.run"), updates / "p.run");
}

TEST_F(Updater, ASymbolicLinkInThePackagesPlaceIsNotFollowed) {
    serve_whole("/pkg", 200, "#!/bin/sh\necho pwned\n");
    publish("/pkg", "#!/bin/sh\necho pwned\n");
    std::filesystem::create_directories(updates);
    auto target = dir.path() / "startup-file";
    std::ofstream(target) << "original";
    std::filesystem::create_symlink(target, updates / "pkg");
    auto result = download("/pkg", "pkg");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "File exists");
    EXPECT_EQ(read_file(target), "original");
    EXPECT_TRUE(std::filesystem::is_symlink(updates / "pkg"));
    EXPECT_TRUE(host.events().empty());
}

TEST_F(Updater, OnlyHttpsOrLoopbackHttpIsFetchedAndOneDownloadAtATime) {
    for (auto [url, ok] : std::vector<std::pair<std::string, bool>>{
             {"https://ressources.example/pkg.run", true},
             {"HTTPS://ressources.example/pkg.run", true},
             {"http://127.0.0.1:8080/pkg", true},
             {"http://localhost/pkg", true},
             {"http://[::1]:1/pkg", true},
             {"http://ressources.example/pkg.run", false},
             {"http://127.0.0.1.evil.example/pkg", false},
             {"http://localhost.evil.example/pkg", false},
             // User information in front of another host: the prefix looks like loopback.
             {"http://localhost:x@other.example/pkg", false},
             {"http://127.0.0.1:80@other.example/pkg", false},
             {"http://[::1]:1@other.example/pkg", false},
             {"http://user@127.0.0.1/pkg", false},
             {"https://user:secret@ressources.example/pkg.run", false},
             {"http://localhost#@other.example/pkg", true},  // a fragment: the host is localhost
             {"http://other.example/x?http://localhost/", false},
             {"not a url", false},
             {"file:///etc/passwd", false},
             {"ftp://x/pkg", false}}) {
        EXPECT_EQ(vtq::commands::package_url_allowed(url), ok) << url;
    }
    auto plain = download_latest_update(host, manager, "http://ressources.example/pkg.run", "pkg");
    ASSERT_FALSE(plain.has_value());
    EXPECT_TRUE(plain.error().starts_with("Adresse de mise à jour refusée")) << plain.error();

    manager.downloading = true;  // another download is running
    serve_whole("/pkg", 200, "abc");
    auto second = download("/pkg", "pkg");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Une mise à jour est déjà en cours de téléchargement");
    EXPECT_TRUE(manager.downloading.load());
    manager.downloading = false;
    EXPECT_TRUE(host.events().empty());
}

// Redirects obey the rule of the first address, for the manifest and the package alike.
TEST_F(Updater, ARedirectLeavingTheRuleIsRefusedBeforeAnythingIsWritten) {
    auto redirect_to = [](const std::string& to) {
        return [to](int fd) {
            LocalHttpServer::send(fd, "HTTP/1.1 302 X\r\nLocation: " + to +
                                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        };
    };
    server.route("/away.manifest", redirect_to("http://ressources.example/pkg.manifest"));
    server.route("/sneaky.manifest",
                 redirect_to("http://localhost:1@ressources.example/pkg.manifest"));
    publish("/pkg", "bytes");
    server.route("/moved", redirect_to("http://ressources.example/pkg"));
    server.route("/moved.manifest", redirect_to(server.url("/pkg.manifest")));  // allowed
    for (auto [path, to] : std::vector<std::pair<std::string, std::string>>{
             {"/away", "http://ressources.example/pkg.manifest"},
             {"/sneaky", "http://localhost:1@ressources.example/pkg.manifest"},
             {"/moved", "http://ressources.example/pkg"}}) {
        auto result = download(path, "pkg");
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_EQ(result.error(), "Adresse de mise à jour refusée (redirection vers " + to + ")");
    }
    EXPECT_FALSE(exists_entry(updates / "pkg"));
    EXPECT_TRUE(host.events().empty());
}

// A silent server neither holds the download slot past the stall window nor keeps "Annuler"
// from working.
TEST_F(Updater, ASilentServerIsDroppedAndACancelWorksWithoutData) {
    setenv("VTQ_UPDATE_STALL_TIMEOUT", "1", 1);
    setenv("VTQ_UPDATE_MIN_RATE", "1", 1);
    // The head, maybe a first piece, then nothing until the client hangs up.
    auto silent_after = [](std::string first) {
        return [first](int fd) {
            LocalHttpServer::send(fd, LocalHttpServer::head(200, 100) + first);
            char buf[64];
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
        };
    };
    server.route("/stalled", silent_after(""));
    publish("/stalled", "bytes");
    auto started = std::chrono::steady_clock::now();
    auto stalled = download("/stalled", "stalled");
    ASSERT_FALSE(stalled.has_value());
    EXPECT_NE(stalled.error().find("too slow"), std::string::npos) << stalled.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_FALSE(exists_entry(updates / "stalled"));
    EXPECT_FALSE(manager.downloading.load());

    // The manifest's server is silent too: the cancel is noticed all the same.
    unsetenv("VTQ_UPDATE_STALL_TIMEOUT");
    server.route("/silent", silent_after(std::string(10, 'x')));
    publish("/silent", "bytes");
    server.route("/mute.manifest", silent_after(""));
    for (const char* path : {"/silent", "/mute"}) {
        RecordingHost fresh;
        fresh.folder = updates;
        std::expected<void, std::string> result;
        std::thread worker([&] { result = download_latest_update(fresh, manager, server.url(path), "pkg"); });
        if (std::string(path) == "/silent") {
            ASSERT_TRUE(fresh.wait_for_events(1));  // the package has begun
        }
        std::this_thread::sleep_for(300ms);
        auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(cancel_download(manager).has_value()) << path;
        worker.join();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s) << path;
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_EQ(result.error(), "Téléchargement annulé") << path;
        EXPECT_EQ(fresh.events().back(), (Event{"download-cancelled", "true"})) << path;
        EXPECT_FALSE(exists_entry(updates / "pkg")) << path;
    }
}

TEST(UpdateTransferSettings, DefaultsAndRefusedValuesNameTheVariable) {
    auto defaults = vtq::commands::UpdateTransferSettings::from_environment();
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->connect_timeout, 30s);
    EXPECT_EQ(defaults->stall_seconds, 30);
    EXPECT_EQ(defaults->min_rate, 1024);
    for (auto [name, value] : std::vector<std::pair<const char*, const char*>>{
             {"VTQ_UPDATE_CONNECT_TIMEOUT", "0"},
             {"VTQ_UPDATE_CONNECT_TIMEOUT", "ten"},
             {"VTQ_UPDATE_STALL_TIMEOUT", "0.5"},
             {"VTQ_UPDATE_STALL_TIMEOUT", "86401"},
             {"VTQ_UPDATE_MIN_RATE", "-1"}}) {
        setenv(name, value, 1);
        auto refused = vtq::commands::UpdateTransferSettings::from_environment();
        unsetenv(name);
        ASSERT_FALSE(refused.has_value()) << name << "=" << value;
        EXPECT_TRUE(refused.error().starts_with(std::string(name) + ": ")) << refused.error();
    }
    setenv("VTQ_UPDATE_CONNECT_TIMEOUT", "2.5", 1);
    EXPECT_EQ(vtq::commands::UpdateTransferSettings::from_environment()->connect_timeout, 2500ms);
    unsetenv("VTQ_UPDATE_CONNECT_TIMEOUT");
}

TEST_F(Updater, RequestThatCannotBeSentGivesTheClientError) {
    auto result = download_latest_update(host, manager, "http://127.0.0.1:1/pkg", "pkg");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("127.0.0.1"), std::string::npos) << result.error();
    EXPECT_FALSE(exists_entry(updates / "pkg"));
    // The download took the channel over and its receiver is gone.
    EXPECT_EQ(cancel_download(manager), std::unexpected(std::string("channel closed")));
    EXPECT_FALSE(manager.downloading.load());
}

TEST_F(Updater, BodyCutShortGivesTheClientErrorAndLeavesNoFile) {
    server.route("/short", [](int fd) {
        LocalHttpServer::send(fd, LocalHttpServer::head(200, 1000) + std::string(500, 's'));
    });
    publish("/short", std::string(1000, 's'));
    auto result = download("/short", "short");
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().empty());
    EXPECT_FALSE(exists_entry(updates / "short"));
    EXPECT_EQ(host.events(), (std::vector<Event>{{"download-progress", "50"}}));
}

TEST_F(Updater, APackageAboveTheSizeLimitIsRefusedBeforeAnythingIsWritten) {
    server.route("/huge", [](int fd) {
        LocalHttpServer::send(
            fd, LocalHttpServer::head(200, static_cast<long>(vtq::commands::kMaxPackageBytes + 1)));
    });
    publish("/huge", "huge");
    auto result = download("/huge", "huge");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Paquet de mise à jour refusé : plus de "));
    EXPECT_FALSE(exists_entry(updates / "huge"));
    EXPECT_TRUE(host.events().empty());
}

TEST_F(Updater, CancelDuringTheDownloadStopsAtTheNextPiece) {
    std::promise<void> cancelled;
    auto go_on = cancelled.get_future().share();
    server.route("/slow", [this, go_on](int fd) {
        LocalHttpServer::send(fd, LocalHttpServer::head(200, 30) + std::string(10, '1'));
        host.wait_for_events(1);
        go_on.wait_for(10s);
        LocalHttpServer::send(fd, std::string(10, '2'));
        std::this_thread::sleep_for(200ms);
        LocalHttpServer::send(fd, std::string(10, '3'));
    });
    publish("/slow", std::string(30, 's'));
    std::expected<void, std::string> result;
    std::thread worker([&] { result = download("/slow", "slow"); });
    ASSERT_TRUE(host.wait_for_events(1));
    EXPECT_TRUE(cancel_download(manager).has_value());
    cancelled.set_value();
    worker.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Téléchargement annulé");
    EXPECT_EQ(host.events(), (std::vector<Event>{{"download-progress", progress(10.0 / 30 * 100)},
                                                 {"download-cancelled", "true"}}));
    EXPECT_FALSE(exists_entry(updates / "slow"));
    // The channel left behind has no receiver.
    EXPECT_EQ(cancel_download(manager), std::unexpected(std::string("channel closed")));
}

TEST_F(Updater, CancelBeforeAnyDownloadDoesNotCarryOver) {
    EXPECT_TRUE(cancel_download(manager).has_value());
    EXPECT_TRUE(first.second.value());
    serve_pieces("/pkg", {"ab", "cd"}, 4);
    publish("/pkg", "abce");
    auto result = download("/pkg", "pkg");
    ASSERT_FALSE(result.has_value());  // not the manifest's package, but not cancelled
    EXPECT_EQ(host.events().back(), (Event{"download-complete", "true"}));
    EXPECT_EQ(cancel_download(manager), std::unexpected(std::string("channel closed")));
}

TEST_F(Updater, OnlyTheLastStartedDownloadCanBeCancelled) {
    auto [older_sender, older] = cancel_channel(false);
    (void)older_sender;
    CancelReceiver first_download = manager.replace_channel();
    CancelReceiver second_download = manager.replace_channel();
    EXPECT_TRUE(cancel_download(manager).has_value());
    EXPECT_FALSE(first_download.value());
    EXPECT_TRUE(second_download.value());
}

TEST_F(Updater, SignedPackageRunsItsInstallerThenRestartsWhateverItsStatus) {
    struct Case {
        const char* key_type;
        int exit_code;
        const char* out_line;
        const char* err_line;
    };
    for (Case c : {Case{"EC", 0, "Le MSI a été lancé avec succès !\n", ""},
                   Case{"RSA", 3, "", "Erreur lors du lancement du MSI !\n"},
                   Case{"ED25519", 0, "Le MSI a été lancé avec succès !\n", ""}}) {
        RecordingHost fresh;
        fresh.folder = updates;
        Publisher signer(c.key_type);
        auto marker = dir.path() / (std::string("ran-") + c.key_type);
        std::string package = "#!/bin/sh\necho installed > '" + marker.string() + "'\nexit " +
                              std::to_string(c.exit_code) + "\n";
        std::string path = std::string("/signed-") + c.key_type;
        serve_whole(path, 200, package);
        serve_whole(path + ".manifest", 200, Manifest{}.text(signer, package));
        setenv(vtq::commands::kUpdatePublicKeyVariable, signer.public_pem().c_str(), 1);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto result =
            download_latest_update(fresh, manager, server.url(path),
                                   (updates / (std::string("pkg-") + c.key_type)).string());
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();

        ASSERT_TRUE(result.has_value()) << c.key_type << ": " << result.error();
        EXPECT_EQ(read_file(marker), "installed\n") << c.key_type;
        EXPECT_EQ(out, std::string("Installation du MSI ...\n") + c.out_line) << c.key_type;
        EXPECT_EQ(err, c.err_line) << c.key_type;
        EXPECT_EQ(fresh.restarts, 1) << c.key_type;
        EXPECT_FALSE(manager.downloading.load());
    }
}

// Whatever is put at the package's path once it has arrived, the bytes that were checked are
// the bytes that run: the file is checked and started from the descriptor it was written to.
TEST_F(Updater, APackageSwappedAfterItsArrivalDoesNotRun) {
    auto good = dir.path() / "good-ran";
    auto evil = dir.path() / "evil-ran";
    std::string package = "#!/bin/sh\ntouch '" + good.string() + "'\n";
    serve_whole("/pkg", 200, package);
    publish("/pkg", package);
    host.on_event = [&](std::string_view e) {
        if (e != "download-complete") return;
        auto swap = dir.path() / "swap";
        std::ofstream(swap) << "#!/bin/sh\ntouch '" << evil.string() << "'\n";
        std::filesystem::permissions(swap, std::filesystem::perms(0755));
        std::filesystem::rename(swap, updates / "pkg");
    };
    testing::internal::CaptureStdout();
    auto result = download("/pkg", "pkg");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(std::filesystem::exists(good));
    EXPECT_FALSE(std::filesystem::exists(evil));
}

// The installer runs with the standard streams and its own file, and nothing else of the
// program: no listening socket, no client connection, no database.
TEST_F(Updater, TheInstallerInheritsNoOtherDescriptor) {
    auto listing = dir.path() / "fds";
    auto canary = dir.path() / "canary";
    std::ofstream(canary) << "open in the program";
    int file = ::open(canary.c_str(), O_RDONLY);  // without close-on-exec, as a careless open
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(sock, 0);
    std::string package = "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > '" +
                          listing.string() + "'\n";
    serve_whole("/pkg", 200, package);
    publish("/pkg", package);
    testing::internal::CaptureStdout();
    auto result = download("/pkg", "pkg");
    testing::internal::GetCapturedStdout();
    ::close(file);
    ::close(sock);
    ASSERT_TRUE(result.has_value()) << result.error();
    std::string seen = read_file(listing);
    EXPECT_NE(seen.find((updates / "pkg").string()), std::string::npos) << seen;  // its own file
    EXPECT_EQ(seen.find(canary.string()), std::string::npos) << seen;
    EXPECT_EQ(seen.find("socket:"), std::string::npos) << seen;
}

TEST_F(Updater, PackageIsRefusedWithoutAValidManifestAndNothingRunsOrStays) {
    Publisher stranger("ED25519");
    auto marker = dir.path() / "ran";
    std::string package = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
    auto with = [](auto change) {
        Manifest m;
        change(m);
        return m;
    };
    auto replace_line = [](std::string from, std::string to) {
        return [from, to](std::string& text) { text.replace(text.find(from), from.size(), to); };
    };
    struct Case {
        const char* name;
        std::string manifest;  // empty: no manifest published
        int package_status;
        bool key;
    };
    const std::vector<Case> cases = {
        {"signed by another key", Manifest{}.text(stranger, package), 200, true},
        {"manifest of other bytes", Manifest{}.text(publisher, package + "x"), 200, true},
        {"version changed after signing",
         with([&](Manifest& m) { m.edit = replace_line("version 7.4.0", "version 7.5.0"); })
             .text(publisher, package),
         200, true},
        {"expiry moved after signing",
         with([&](Manifest& m) {
             m.expires = "2020-01-01T00:00:00Z";
             m.edit = replace_line("2020-01-01", "2099-01-01");
         }).text(publisher, package),
         200, true},
        {"expired", with([](Manifest& m) { m.expires = "2020-01-01T00:00:00Z"; }).text(publisher, package),
         200, true},
        {"another product", with([](Manifest& m) { m.product = "other-app"; }).text(publisher, package),
         200, true},
        {"older signed package replayed",
         with([](Manifest& m) { m.version = "7.2.0"; }).text(publisher, package), 200, true},
        {"same version replayed",
         with([](Manifest& m) { m.version = "7.3.21"; }).text(publisher, package), 200, true},
        {"expiry not a UTC time",
         with([](Manifest& m) { m.expires = "2099-01-01"; }).text(publisher, package), 200, true},
        {"a line after the signature", Manifest{}.text(publisher, package) + "version 9.0.0\n", 200,
         true},
        {"unknown line", with([](Manifest& m) { m.edit = [](std::string& t) { t += "x y\n"; }; })
                             .text(publisher, package),
         200, true},
        {"no signature", "product verdal-tessan-workspace-app\nversion 7.4.0\n", 200, true},
        {"signature not base64", "version 7.4.0\nsignature ***\n", 200, true},
        {"no manifest published", "", 200, true},
        {"error answer saved as a package", Manifest{}.text(publisher, package), 500, true},
        {"no publisher key", Manifest{}.text(publisher, package), 200, false},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        std::string path = "/refused" + std::to_string(k);
        serve_whole(path, c.package_status, c.package_status == 200 ? package : "Server error");
        if (!c.manifest.empty()) serve_whole(path + ".manifest", 200, c.manifest);
        if (c.key) {
            setenv(vtq::commands::kUpdatePublicKeyVariable, publisher.public_pem().c_str(), 1);
        } else {
            unsetenv(vtq::commands::kUpdatePublicKeyVariable);
        }
        std::string name = "refused" + std::to_string(k);
        auto result = download(path, name);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_TRUE(result.error().starts_with("Paquet de mise à jour refusé : "))
            << c.name << ": " << result.error();
        EXPECT_FALSE(std::filesystem::exists(marker)) << c.name;
        EXPECT_FALSE(exists_entry(updates / name)) << c.name;
        EXPECT_EQ(host.restarts, 0) << c.name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(updates),
                            std::filesystem::directory_iterator()),
              0);
}

TEST(PackageSignature, KeySettingHoldsPemTextOrAPemFileKeptByItsOwner) {
    vtq::test::TempDir dir;
    Publisher publisher("ED25519");
    std::string pem = publisher.public_pem();
    setenv(vtq::commands::kUpdatePublicKeyVariable, pem.c_str(), 1);
    EXPECT_EQ(vtq::commands::update_public_key(), pem);
    auto file = dir.path() / "key.pem";
    std::ofstream(file) << pem;
    setenv(vtq::commands::kUpdatePublicKeyVariable, file.c_str(), 1);
    struct Case {
        const char* name;
        unsigned mode;
        bool other_owner;
        bool used;
    };
    for (Case c : {Case{"0644, the user's", 0644, false, true},
                   Case{"0600, the user's", 0600, false, true},
                   Case{"writable by the group", 0664, false, false},
                   Case{"writable by all", 0646, false, false},
                   Case{"another account's", 0644, true, false}}) {
        if (c.other_owner && ::geteuid() != 0) continue;  // only root can give the file away
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(file.c_str(), c.other_owner ? 12345 : ::geteuid(), static_cast<gid_t>(-1)), 0);
        auto key = vtq::commands::update_public_key();
        EXPECT_EQ(key.has_value(), c.used) << c.name;
        if (c.used) {
            EXPECT_EQ(key, pem) << c.name;
        } else {
            EXPECT_NE(key.error().find("n'est pas protégée"), std::string::npos) << key.error();
        }
    }
    setenv(vtq::commands::kUpdatePublicKeyVariable, (dir.path() / "missing.pem").c_str(), 1);
    EXPECT_FALSE(vtq::commands::update_public_key().has_value());
    unsetenv(vtq::commands::kUpdatePublicKeyVariable);
    EXPECT_FALSE(vtq::commands::update_public_key().has_value());

    std::ofstream(dir.path() / "pkg") << "bytes";
    int fd = ::open((dir.path() / "pkg").c_str(), O_RDONLY);
    auto manifest = vtq::commands::parse_update_manifest(Manifest{}.text(publisher, "bytes"));
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->version, "7.4.0");
    auto now = std::chrono::system_clock::now();
    EXPECT_FALSE(vtq::commands::verify_manifest(*manifest, "not a key", "7.3.21", now).has_value());
    EXPECT_TRUE(vtq::commands::verify_manifest(*manifest, pem, "7.3.21", now).has_value());
    EXPECT_FALSE(vtq::commands::verify_manifest(*manifest, pem, "7.4.0", now).has_value());
    // Expired from its very second on.
    EXPECT_FALSE(vtq::commands::verify_manifest(*manifest, pem, "7.3.21", manifest->expires));
    EXPECT_TRUE(vtq::commands::verify_manifest(*manifest, pem, "7.3.21",
                                               manifest->expires - 1s));
    EXPECT_TRUE(vtq::commands::package_matches(fd, *manifest).has_value());
    ::close(fd);
}

// Whoever can put another file at the key's path can sign packages: a link in the key file's
// place, or a folder on the way that another account can change, is refused.
TEST(PackageSignature, AKeyFileReachedThroughALinkOrAnOpenFolderIsRefused) {
    vtq::test::TempDir dir;
    Publisher publisher("ED25519");
    std::string pem = publisher.public_pem();
    auto keep = [&](const std::filesystem::path& folder, unsigned mode) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms(mode));
        std::ofstream(folder / "key.pem") << pem;
        std::filesystem::permissions(folder / "key.pem", std::filesystem::perms(0644));
        return folder / "key.pem";
    };
    auto kept = keep(dir.path() / "kept", 0755);
    std::filesystem::create_symlink(kept, dir.path() / "link.pem");
    auto open = keep(dir.path() / "open", 0777);
    std::filesystem::create_directory_symlink(dir.path() / "open", dir.path() / "via");
    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* refusal;  // nullptr: the key is read
    };
    for (const Case& c : {
             Case{"a file in a folder of the owner's", kept, nullptr},
             Case{"a file in a sticky folder open to all", keep(dir.path() / "sticky", 01777),
                  nullptr},
             Case{"a link to that same file", dir.path() / "link.pem", "est un lien symbolique"},
             Case{"a file in a folder open to all", open, "n'est pas protégée"},
             Case{"a link to a folder open to all", dir.path() / "via" / "key.pem",
                  "n'est pas protégée"},
         }) {
        setenv(vtq::commands::kUpdatePublicKeyVariable, c.path.c_str(), 1);
        auto key = vtq::commands::update_public_key();
        if (c.refusal == nullptr) {
            EXPECT_EQ(key, pem) << c.name;
        } else {
            ASSERT_FALSE(key.has_value()) << c.name;
            EXPECT_NE(key.error().find(c.refusal), std::string::npos) << c.name << ": " << key.error();
        }
    }
    unsetenv(vtq::commands::kUpdatePublicKeyVariable);
}

// The expiry is read as written: a date or time out of its range is refused, not carried over
// into the next month or day.
TEST(PackageSignature, TheExpiryIsReadStrictly) {
    using namespace std::chrono;
    Publisher publisher("ED25519");
    struct Case {
        const char* expires;
        std::optional<system_clock::time_point> read;
    };
    for (const Case& c : {
             Case{"2030-12-31T23:59:59Z", sys_days(2030y / 12 / 31) + 23h + 59min + 59s},
             Case{"2028-02-29T00:00:00Z", sys_days(2028y / 2 / 29)},
             Case{"2030-13-45T99:99:99Z", std::nullopt},
             Case{"2030-00-10T00:00:00Z", std::nullopt},
             Case{"2027-02-29T00:00:00Z", std::nullopt},
             Case{"2030-04-31T00:00:00Z", std::nullopt},
             Case{"2030-01-01T24:00:00Z", std::nullopt},
             Case{"2030-01-01T00:60:00Z", std::nullopt},
             Case{"2030-01-01T00:00:60Z", std::nullopt},
             Case{"+030-01-01T00:00:00Z", std::nullopt},
             Case{"2030-1-01T00:00:00Z0", std::nullopt},
             Case{"2030-01-01 00:00:00Z", std::nullopt},
             Case{"2030-01-01T00:00:00+", std::nullopt},
         }) {
        Manifest m;
        m.expires = c.expires;
        auto manifest = vtq::commands::parse_update_manifest(m.text(publisher, "bytes"));
        if (c.read) {
            ASSERT_TRUE(manifest.has_value()) << c.expires << ": " << manifest.error();
            EXPECT_EQ(manifest->expires, *c.read) << c.expires;
        } else {
            ASSERT_FALSE(manifest.has_value()) << c.expires;
            EXPECT_NE(manifest.error().find("date d'expiration du manifeste illisible"),
                      std::string::npos)
                << c.expires << ": " << manifest.error();
        }
    }
}

TEST(InstalledProgram, IsTheRealPathReadAtTheFirstCall) {
    const auto& path = vtq::commands::installed_program_path();
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_NE(path, "/proc/self/exe");
    EXPECT_EQ(path.filename(), "vtq_tests");
    EXPECT_EQ(&vtq::commands::installed_program_path(), &path);
}
