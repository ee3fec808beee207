#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.hpp"
#include "commands/cancel_updates_command.hpp"
#include "commands/download_updates_command.hpp"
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

struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
};

class RecordingHost : public vtq::commands::UpdateHost {
  public:
    void emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), std::move(payload)});
        cv_.notify_all();
    }
    void restart() override { ++restarts; }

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

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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

class Updater : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv(vtq::commands::kUpdatePublicKeyVariable); }
    void TearDown() override { unsetenv(vtq::commands::kUpdatePublicKeyVariable); }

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

    std::expected<void, std::string> download(const std::string& path,
                                              const std::filesystem::path& save) {
        return download_latest_update(host, manager, server.url(path), save.string());
    }

    vtq::test::TempDir dir;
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
        auto save = dir.path() / ("pkg" + std::to_string(k));
        auto result = download_latest_update(fresh, manager, server.url(path), save.string());
        // No publisher key is configured: the complete package is refused and nothing runs.
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().find("VTQ_UPDATE_PUBLIC_KEY"), std::string::npos);
        std::vector<Event> expected;
        for (double v : cases[k].expected) expected.push_back({"download-progress", progress(v)});
        expected.push_back({"download-complete", "true"});
        EXPECT_EQ(fresh.events(), expected);
        EXPECT_EQ(read_file(save), body);
        EXPECT_EQ(fresh.restarts, 0);
    }
    EXPECT_EQ(progress(1.0 / 3.0 * 100.0), "33.33333333333333");
}

TEST_F(Updater, AnswerWithoutLengthIsRefusedAndLeavesAnExistingFileAlone) {
    server.route("/nolength", [](int fd) {
        LocalHttpServer::send(fd, LocalHttpServer::head(200, -1) + "body without a length");
    });
    auto save = dir.path() / "keep";
    std::ofstream(save) << "previous";
    auto result = download("/nolength", save);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Impossible de récupérer la taille du fichier");
    EXPECT_TRUE(host.events().empty());
    EXPECT_EQ(read_file(save), "previous");
}

TEST_F(Updater, EmptyPackageCompletesWithoutProgressAndIsRefused) {
    serve_whole("/empty", 200, "");
    auto save = dir.path() / "empty";
    Publisher publisher("ED25519");
    setenv(vtq::commands::kUpdatePublicKeyVariable, publisher.public_pem().c_str(), 1);
    serve_whole("/empty.sig", 200, "not a signature");
    auto result = download("/empty", save);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("signature"), std::string::npos);
    EXPECT_EQ(host.events(), (std::vector<Event>{{"download-complete", "true"}}));
    EXPECT_TRUE(std::filesystem::exists(save));
    EXPECT_EQ(std::filesystem::file_size(save), 0u);
}

TEST_F(Updater, MissingFolderGivesTheSystemErrorAndNoEvent) {
    serve_whole("/pkg", 200, "abc");
    auto result = download("/pkg", dir.path() / "no-such-folder" / "pkg");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "No such file or directory");
    EXPECT_TRUE(host.events().empty());
}

TEST_F(Updater, RequestThatCannotBeSentGivesTheClientError) {
    auto result = download_latest_update(host, manager, "http://127.0.0.1:1/pkg",
                                         (dir.path() / "pkg").string());
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("127.0.0.1"), std::string::npos) << result.error();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pkg"));
    // The download took the channel over and its receiver is gone.
    EXPECT_EQ(cancel_download(manager), std::unexpected(std::string("channel closed")));
}

TEST_F(Updater, BodyCutShortGivesTheClientErrorAndKeepsWhatArrived) {
    server.route("/short", [](int fd) {
        LocalHttpServer::send(fd, LocalHttpServer::head(200, 1000) + std::string(500, 's'));
    });
    auto save = dir.path() / "short";
    auto result = download("/short", save);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(read_file(save), std::string(500, 's'));
    EXPECT_EQ(host.events(), (std::vector<Event>{{"download-progress", "50"}}));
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
    auto save = dir.path() / "slow";
    std::expected<void, std::string> result;
    std::thread worker([&] { result = download("/slow", save); });
    ASSERT_TRUE(host.wait_for_events(1));
    EXPECT_TRUE(cancel_download(manager).has_value());
    cancelled.set_value();
    worker.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Téléchargement annulé");
    EXPECT_EQ(host.events(), (std::vector<Event>{{"download-progress", progress(10.0 / 30 * 100)},
                                                 {"download-cancelled", "true"}}));
    EXPECT_EQ(read_file(save), std::string(10, '1'));
    // The channel left behind has no receiver.
    EXPECT_EQ(cancel_download(manager), std::unexpected(std::string("channel closed")));
}

TEST_F(Updater, CancelBeforeAnyDownloadDoesNotCarryOver) {
    EXPECT_TRUE(cancel_download(manager).has_value());
    EXPECT_TRUE(first.second.value());
    serve_pieces("/pkg", {"ab", "cd"}, 4);
    auto result = download("/pkg", dir.path() / "pkg");
    ASSERT_FALSE(result.has_value());  // refused for want of a key, but not cancelled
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
        Publisher publisher(c.key_type);
        auto marker = dir.path() / (std::string("ran-") + c.key_type);
        std::string package = "#!/bin/sh\necho installed > '" + marker.string() + "'\nexit " +
                              std::to_string(c.exit_code) + "\n";
        std::string path = std::string("/signed-") + c.key_type;
        serve_whole(path, 200, package);
        std::string signature = publisher.sign(package);
        serve_whole(path + ".sig", 200, signature);
        setenv(vtq::commands::kUpdatePublicKeyVariable, publisher.public_pem().c_str(), 1);
        auto save = dir.path() / (std::string("pkg-") + c.key_type);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto result = download_latest_update(fresh, manager, server.url(path), save.string());
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();

        ASSERT_TRUE(result.has_value()) << c.key_type << ": " << result.error();
        EXPECT_EQ(read_file(marker), "installed\n") << c.key_type;
        EXPECT_EQ(out, std::string("Installation du MSI ...\n") + c.out_line) << c.key_type;
        EXPECT_EQ(err, c.err_line) << c.key_type;
        EXPECT_EQ(fresh.restarts, 1) << c.key_type;
        EXPECT_EQ(read_file(save.string() + ".sig"), signature) << c.key_type;
    }
}

TEST_F(Updater, PackageIsRefusedWithoutAValidSignatureAndNothingRuns) {
    Publisher publisher("EC");
    Publisher stranger("EC");
    auto marker = dir.path() / "ran";
    std::string package = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
    struct Case {
        const char* name;
        std::string signature;  // empty: no signature published
        int package_status;
        bool key;
    };
    const std::vector<Case> cases = {
        {"signed by another key", stranger.sign(package), 200, true},
        {"signature of other bytes", publisher.sign(package + "x"), 200, true},
        {"no signature published", "", 200, true},
        {"error answer saved as a package", publisher.sign("nope"), 500, true},
        {"no publisher key", publisher.sign(package), 200, false},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        std::string path = "/refused" + std::to_string(k);
        serve_whole(path, c.package_status, c.package_status == 200 ? package : "Server error");
        if (!c.signature.empty()) serve_whole(path + ".sig", 200, c.signature);
        if (c.key) {
            setenv(vtq::commands::kUpdatePublicKeyVariable, publisher.public_pem().c_str(), 1);
        } else {
            unsetenv(vtq::commands::kUpdatePublicKeyVariable);
        }
        auto save = dir.path() / ("refused" + std::to_string(k));
        auto result = download(path, save);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_TRUE(result.error().starts_with("Paquet de mise à jour refusé : "))
            << result.error();
        EXPECT_FALSE(std::filesystem::exists(marker)) << c.name;
        EXPECT_TRUE(std::filesystem::exists(save)) << c.name;
        EXPECT_EQ(host.restarts, 0) << c.name;
    }
}

TEST(PackageSignature, KeySettingHoldsPemTextOrAPemFile) {
    vtq::test::TempDir dir;
    Publisher publisher("ED25519");
    std::string pem = publisher.public_pem();
    setenv(vtq::commands::kUpdatePublicKeyVariable, pem.c_str(), 1);
    EXPECT_EQ(vtq::commands::update_public_key(), pem);
    std::ofstream(dir.path() / "key.pem") << pem;
    setenv(vtq::commands::kUpdatePublicKeyVariable, (dir.path() / "key.pem").c_str(), 1);
    EXPECT_EQ(vtq::commands::update_public_key(), pem);
    setenv(vtq::commands::kUpdatePublicKeyVariable, (dir.path() / "missing.pem").c_str(), 1);
    EXPECT_FALSE(vtq::commands::update_public_key().has_value());
    unsetenv(vtq::commands::kUpdatePublicKeyVariable);
    EXPECT_FALSE(vtq::commands::update_public_key().has_value());

    std::ofstream(dir.path() / "pkg") << "bytes";
    EXPECT_FALSE(vtq::commands::verify_package_signature(dir.path() / "pkg",
                                                         publisher.sign("bytes"), "not a key")
                     .has_value());
    EXPECT_TRUE(
        vtq::commands::verify_package_signature(dir.path() / "pkg", publisher.sign("bytes"), pem)
            .has_value());
}
