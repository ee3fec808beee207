#include "commands/invoke_handler.hpp"
#include "commands/print_outcome.hpp"
#include "commands/secret_key_store.hpp"
#include "commands/serial_tasks.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <memory>
#include <optional>
#include <vector>

namespace {

using vtq::commands::ArgValue;
using vtq::commands::CommandArgs;
using vtq::helpers::updater_manager::cancel_channel;
using vtq::helpers::updater_manager::UpdaterManager;

// Swallows events and restarts and gives fixed values for the rest, so no command can touch the
// machine's real updates through it.
struct NoHost : vtq::commands::UpdateHost {
    void emit(std::string_view, std::string) override {}
    void restart() override {}
    std::filesystem::path updates_folder() override { return "/nonexistent/updates"; }
    std::string running_version() override { return "7.3.21"; }
};

// The order of the members matters: `env` is built last, from the host, the manager and the keys
// declared above it. Its lambdas hold `this`, so a Dispatch has to stay where it was built and
// must outlive every task given to it.
struct Dispatch {
    NoHost host;
    // The manager is built from the sending half. The receiving half stays here, where a test
    // reads false until a cancel has gone through.
    std::pair<vtq::helpers::updater_manager::CancelSender,
              vtq::helpers::updater_manager::CancelReceiver>
        first = cancel_channel(false);
    UpdaterManager manager{first.first};
    int spawned = 0;
    vtq::commands::SessionKeys keys;
    // A null store gives keys that live in memory only. With `load` false the caller has to run
    // keys.load() itself, as the test with a task thread does, since taking in the stored keys is
    // part of what that test puts in order.
    explicit Dispatch(std::unique_ptr<vtq::commands::KeyStore> store = nullptr, bool load = true)
        : keys(std::move(store)) {
        if (load) keys.load();
    }
    std::vector<bool> prints;  // the `choose` of each print asked of the shell
    int releases = 0;          // the prints the page gave up on
    // The first callback counts the download task and drops it, so no download ever runs here. The
    // one after `keys` runs a session key task on the spot, which is what lets call() have its
    // answer on return; a test may replace it through env.session_key_tasks.
    vtq::commands::InvokeEnv env{host, manager, [this](std::function<void()>) { ++spawned; },
                                 [](vtq::commands::Responder) {}, keys,
                                 [](std::function<void()> task) { task(); },
                                 [this](bool choose, vtq::commands::Responder respond) {
                                     prints.push_back(choose);
                                     respond(std::string(R"({"outcome":"printed","printer":"P"})"));
                                 },
                                 [](vtq::commands::Responder respond) {
                                     respond(vtq::commands::print_state_json("P"));
                                 },
                                 [this](vtq::commands::Responder respond) {
                                     ++releases;
                                     respond(std::string("null"));
                                 }};

    // Fits only commands that answer before invoke_handler returns, because the responder writes
    // to a local variable by reference. A command that stays silent fails the test, and the caller
    // gets the error "no answer" in place of an empty optional.
    std::expected<std::string, std::string> call(std::string_view name, const CommandArgs& args) {
        std::optional<std::expected<std::string, std::string>> answer;
        vtq::commands::invoke_handler(
            name, args, [&](auto a) { answer = std::move(a); }, env);
        EXPECT_TRUE(answer.has_value()) << name;
        return answer.value_or(std::unexpected(std::string("no answer")));
    }
};

ArgValue text(std::string s) {
    ArgValue v;
    v.kind = ArgValue::Kind::String;
    v.text = std::move(s);
    return v;
}

}  // namespace

TEST(InvokeHandler, CancelDownloadAnswersNullWhileTheFirstChannelHasItsReceiver) {
    Dispatch d;
    EXPECT_EQ(d.call("cancel_download", {}), std::string("null"));
    EXPECT_TRUE(d.first.second.value());
}

TEST(InvokeHandler, UnknownAndCaseVariantNamesAreNotFound) {
    Dispatch d;
    // Names are matched whole and exactly: a capital, a trailing space, another separator or an
    // empty name is refused, and the error repeats the name as given. For the empty name that
    // leaves two spaces, "Command  not found".
    for (const char* name : {"Cancel_download", "CANCEL_DOWNLOAD", "cancel_download ",
                             "download-latest-update", "window|minimize", ""}) {
        auto a = d.call(name, {});
        ASSERT_FALSE(a.has_value()) << name;
        EXPECT_EQ(a.error(), std::string("Command ") + name + " not found");
    }
    // None of the near misses above reached the real cancel command.
    EXPECT_FALSE(d.first.second.value());
}

TEST(InvokeHandler, DownloadArgumentsMustBeTextsBeforeTheTaskStarts) {
    Dispatch d;
    CommandArgs none;
    auto a = d.call("download_latest_update", none);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(),
              "invalid args `url` for command `download_latest_update`: command "
              "download_latest_update missing required key url");

    // With `url` now present the complaint moves on to `savePath`, which shows the order in which
    // the two are checked.
    CommandArgs no_path;
    no_path.set("url", text("http://127.0.0.1:1/p"));
    a = d.call("download_latest_update", no_path);
    ASSERT_FALSE(a.has_value());
    EXPECT_NE(a.error().find("missing required key savePath"), std::string::npos);

    CommandArgs number_path = no_path;
    ArgValue twelve;
    twelve.kind = ArgValue::Kind::Number;
    twelve.text = "12";
    twelve.number = 12;
    number_path.set("savePath", twelve);
    a = d.call("download_latest_update", number_path);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(),
              "invalid args `savePath` for command `download_latest_update`: invalid type: 12, "
              "expected a string");
    // Three refusals so far and no task asked for: the arguments are settled before anything is
    // spawned.
    EXPECT_EQ(d.spawned, 0);

    CommandArgs good = no_path;
    good.set("savePath", text("/tmp/x"));
    // call() would fail here, as it wants an answer at once. The handler is called directly, and
    // the dropped task leaves `answer` empty.
    std::optional<std::expected<std::string, std::string>> answer;
    vtq::commands::invoke_handler(
        "download_latest_update", good, [&](auto r) { answer = std::move(r); }, d.env);
    EXPECT_EQ(d.spawned, 1);
    EXPECT_FALSE(answer.has_value());  // the task answers when it ends
}

TEST(InvokeHandler, PrintPageHandsItsChoiceToTheShellAndAnswersItsOutcome) {
    Dispatch d;
    ArgValue yes;
    yes.kind = ArgValue::Kind::Bool;
    yes.boolean = true;
    CommandArgs choose;
    choose.set("choose", yes);
    EXPECT_EQ(d.call("print_page", {}), std::string(R"({"outcome":"printed","printer":"P"})"));
    EXPECT_TRUE(d.call("print_page", choose).has_value());
    CommandArgs wrong;
    wrong.set("choose", text("yes"));
    auto refused = d.call("print_page", wrong);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "invalid args `choose` for command `print_page`: expected a boolean");
    // A missing `choose` reaches the shell as false and a true one as true. The text "yes" is
    // refused before the shell is asked, so it adds no third entry.
    EXPECT_EQ(d.prints, (std::vector<bool>{false, true}));
}

TEST(InvokeHandler, PrintStateAndReleaseReachTheShell) {
    Dispatch d;
    EXPECT_EQ(d.call("print_state", {}), std::string(R"({"chosen":true,"printer":"P"})"));
    EXPECT_EQ(d.call("print_release", {}), std::string("null"));
    EXPECT_EQ(d.releases, 1);
    // A shell that cannot print says so, as for the print itself.
    d.env.print_state = nullptr;
    d.env.print_release = nullptr;
    for (const char* name : {"print_state", "print_release"}) {
        auto refused = d.call(name, {});
        ASSERT_FALSE(refused.has_value()) << name;
        EXPECT_EQ(refused.error(), "Ce poste ne sait pas imprimer.") << name;
    }
    EXPECT_EQ(d.releases, 1);
}

TEST(JsonQuote, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(vtq::commands::json_quote("a\"b\\c\n\x01é"), "\"a\\\"b\\\\c\\n\\u0001é\"");
}

namespace {

std::vector<unsigned char> from_base64(const std::string& text) {
    // The decoder writes three bytes for each four characters, so a buffer as long as the text is
    // always large enough.
    std::vector<unsigned char> out(text.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // A text that cannot be decoded gives a negative count and becomes an empty result. A 64-byte
    // signature is 88 characters ending in "==": the decoder reports 66 bytes, and the loop below
    // takes one off for each "=", which leaves 64.
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    // The decoder counts the padding's bytes too.
    for (auto c = text.rbegin(); c != text.rend() && *c == '=' && !out.empty(); ++c) out.pop_back();
    return out;
}

// Whether `signature` (base64 of r and s, as the web's crypto API gives and checks them) is a
// signature of `data` by the key whose SubjectPublicKeyInfo is `spki_text` (base64).
bool verifies(const std::string& spki_text, const std::string& data, const std::string& signature) {
    const auto spki = from_base64(spki_text);
    // d2i_PUBKEY moves the pointer it is given past what it has read, so it works on a copy and
    // not on the vector's own pointer.
    const unsigned char* p = spki.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
    auto fixed = from_base64(signature);
    // Makes the two 32-byte reads below stay inside the buffer even when decoding failed or came
    // out short. It also hides a wrong length, which is why play_key_contract checks for 64 bytes
    // on its own.
    fixed.resize(64);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // The first half is r and the second half is s, both big-endian. set0 hands the two numbers
    // over to `sig`, so ECDSA_SIG_free releases them and they must not be freed here.
    ECDSA_SIG_set0(sig, BN_bin2bn(fixed.data(), 32, nullptr), BN_bin2bn(fixed.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // OpenSSL verifies ECDSA signatures in DER form, hence the conversion from the plain pair.
    // With `der` null on entry the function allocates the buffer itself, and OPENSSL_free gives it
    // back below.
    const int der_len = i2d_ECDSA_SIG(sig, &der);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The null test comes first, so a public key that could not be parsed makes the answer false
    // before OpenSSL is asked to use it.
    const bool good = key != nullptr && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                      EVP_DigestVerify(ctx, der, static_cast<std::size_t>(der_len),
                                       reinterpret_cast<const unsigned char*>(data.data()),
                                       data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    EVP_PKEY_free(key);
    return good;
}

// The "publicKey" member of an answer, empty if it has none.
std::string public_key_of(const std::string& answer) {
    const std::string head = "{\"publicKey\":\"";
    if (!answer.starts_with(head)) return {};
    // Base64 contains no quote, so the next one closes the value and no unescaping is needed. An
    // answer of "null" has already left with an empty string.
    const auto end = answer.find('"', head.size());
    return end == std::string::npos ? std::string() : answer.substr(head.size(), end - head.size());
}

// Drops the first and last characters without looking at them, so it needs at least two. It undoes
// no escapes, which is enough for base64.
std::string unquoted(const std::string& json) { return json.substr(1, json.size() - 2); }

// Leaving `data` out leaves the argument out altogether, which is not the same as passing an empty
// text. The check for missing arguments relies on it.
CommandArgs key_args(std::string session, std::optional<std::string> data = std::nullopt) {
    CommandArgs a;
    a.set("session", text(std::move(session)));
    if (data) a.set("data", text(std::move(*data)));
    return a;
}

const std::string kHasKey = "Cette session a déjà une clé de signature.";
const std::string kNoKey = "Cette session n'a pas de clé de signature.";

// Answers are compared as whole text, so the order of the members and the lack of spaces count.
// For key "AB" that is kept: {"publicKey":"AB","kept":true}.
std::string held_answer(const std::string& key, bool kept) {
    return "{\"publicKey\":\"" + key + "\",\"kept\":" + (kept ? "true" : "false") + "}";
}

// The commands' contract, whatever the store: a key made for a session, its public key handed
// out, signatures that it verifies in the web's form; a second make refused with the key kept;
// another session's key another key; the list by session name; once forgotten, nothing signs
// for the session. Answers the key left for "S1", which stays held.
std::string play_key_contract(Dispatch& d, bool kept) {
    // Needs a Dispatch that holds no key yet: the list is expected to be empty before the first
    // make. `kept` is what every answer should say about the store, true when it keeps the keys
    // and false for memory only.
    EXPECT_EQ(d.call("session_key_public", key_args("S2")), std::string("null"));
    EXPECT_EQ(d.call("session_key_list", {}),
              std::string("{\"kept\":") + (kept ? "true" : "false") + ",\"sessions\":[]}");
    auto made = d.call("session_key_make", key_args("S2"));
    EXPECT_TRUE(made) << made.error();
    const std::string key = public_key_of(made.value_or(""));
    EXPECT_EQ(made, held_answer(key, kept));
    EXPECT_EQ(d.call("session_key_public", key_args("S2")), held_answer(key, kept));
    // The refusal alone would not show that the first key survived, so the public key is asked for
    // once more on the next line.
    EXPECT_EQ(d.call("session_key_make", key_args("S2")), std::unexpected(kHasKey));
    EXPECT_EQ(d.call("session_key_public", key_args("S2")), held_answer(key, kept));
    // S1 is made after S2 yet is expected first in the list below, so the list follows the session
    // names and not the order of making.
    auto other = d.call("session_key_make", key_args("S1"));
    const std::string other_key = public_key_of(other.value_or(""));
    EXPECT_FALSE(other_key.empty());
    EXPECT_NE(other_key, key);
    EXPECT_EQ(d.call("session_key_list", {}),
              std::string("{\"kept\":") + (kept ? "true" : "false") +
                  ",\"sessions\":[{\"session\":\"S1\",\"publicKey\":\"" + other_key +
                  "\"},{\"session\":\"S2\",\"publicKey\":\"" + key + "\"}]}");

    // The é puts a character outside ASCII in the signed text, so the check also covers how such
    // text passes through the command: the signature must verify over exactly these bytes.
    const std::string data = "TICKET|1|13.90|caf\u00e9";
    auto signed_text = d.call("session_key_sign", key_args("S2", data));
    EXPECT_TRUE(signed_text) << signed_text.error();
    const std::string signature = unquoted(signed_text.value_or("\"\""));
    // 32 bytes each for r and s. A DER signature would have another layout and a length that
    // varies.
    EXPECT_EQ(from_base64(signature).size(), 64u);
    EXPECT_TRUE(verifies(key, data, signature));
    // The same signature has to fail for a changed amount and, on the next line, for the other
    // session's key. Without these two a check that accepts everything would pass.
    EXPECT_FALSE(verifies(key, "TICKET|1|1.00|caf\u00e9", signature));
    EXPECT_FALSE(verifies(other_key, data, signature));

    EXPECT_EQ(d.call("session_key_forget", key_args("S2")), std::string("null"));
    EXPECT_EQ(d.call("session_key_public", key_args("S2")), std::string("null"));
    EXPECT_EQ(d.call("session_key_sign", key_args("S2", data)), std::unexpected(kNoKey));
    // Forgetting a session that has no key answers null as well, so the command can be repeated
    // without an error.
    EXPECT_EQ(d.call("session_key_forget", key_args("S2")), std::string("null"));
    return other_key;
}

// A store of the test's: the map outlives the SessionKeys that use it, as the keyring outlives
// the program; each call can be made to fail.
struct MapStore : vtq::commands::KeyStore {
    // Shared between the test and the store, so a test can change a failure flag while a Dispatch
    // is using the store, and can look at the keys after that Dispatch is gone.
    struct State {
        // Session name to the private key's DER bytes, held in a string that may contain zero
        // bytes.
        std::map<std::string, std::string> keys;
        bool open_fails = false, put_fails = false, remove_fails = false;
        int puts = 0;
        std::chrono::milliseconds open_takes{0};
    };
    std::shared_ptr<State> state;
    explicit MapStore(std::shared_ptr<State> s) : state(std::move(s)) {}
    std::expected<std::map<std::string, std::string>, std::string> open() override {
        std::this_thread::sleep_for(state->open_takes);
        if (state->open_fails) return std::unexpected(std::string("no answer"));
        // Hands out a copy, so later changes to the keys in use reach this map only through put
        // and remove.
        return state->keys;
    }
    std::expected<void, std::string> put(std::string_view session, std::string_view der) override {
        // Counted before the failure check, so a put that fails is counted too. A count of 0 means
        // the store was not even asked.
        ++state->puts;
        if (state->put_fails) return std::unexpected(std::string("no answer"));
        // Overwrites whatever is there, which is how a newly made key takes the place of an
        // unusable item.
        state->keys[std::string(session)] = std::string(der);
        return {};
    }
    std::expected<void, std::string> remove(std::string_view session) override {
        // A failed remove leaves the entry where it is, so the test can see that the item outlived
        // the forget.
        if (state->remove_fails) return std::unexpected(std::string("no answer"));
        state->keys.erase(std::string(session));
        return {};
    }
};

std::unique_ptr<vtq::commands::KeyStore> map_store(std::shared_ptr<MapStore::State> state) {
    return std::make_unique<MapStore>(std::move(state));
}

// A started program again on the same store: the key held found, its signatures verifying with
// the key first handed out, a second make refused.
void expect_found_after_restart(Dispatch& again, const std::string& key, bool kept) {
    EXPECT_EQ(again.call("session_key_public", key_args("S1")), held_answer(key, kept));
    EXPECT_EQ(again.call("session_key_list", {}),
              std::string("{\"kept\":") + (kept ? "true" : "false") +
                  ",\"sessions\":[{\"session\":\"S1\",\"publicKey\":\"" + key + "\"}]}");
    auto signature = again.call("session_key_sign", key_args("S1", "Z|1"));
    EXPECT_TRUE(signature && verifies(key, "Z|1", unquoted(*signature)));
    EXPECT_EQ(again.call("session_key_make", key_args("S1")), std::unexpected(kHasKey));
    EXPECT_EQ(again.call("session_key_public", key_args("S1")), held_answer(key, kept));
}

// A session bus of the test's own with a keyring daemon unlocked on it (its files in a home of
// the test's), as a desktop session has; `address` stays empty where the machine lacks them.
// The bus and the daemon end with the object.
class PrivateKeyring {
  public:
    // Every early return leaves `address` empty, and the test that needs the keyring then skips
    // itself.
    PrivateKeyring() {
        if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon")) return;
        // mkdtemp writes the name it chose over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vtq-keyring-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        home_ = pattern;
        std::filesystem::create_directories(home_ / "runtime");
        std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
        // The child gets these four variables and nothing else, so it does not inherit the address
        // of the desktop's own bus and its files stay under the temporary home.
        std::vector<std::string> env = {"HOME=" + home_.string(),
                                        "XDG_DATA_HOME=" + (home_ / "data").string(),
                                        "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
                                        std::string("PATH=") + std::getenv("PATH")};
        // Points into the strings of `env`, so `env` must not grow or go away before the exec. The
        // list is prepared before the fork, which leaves the child only descriptor and exec calls
        // to make.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The address is printed after the daemon command has returned, so a line read from the
        // pipe also means that the unlock has been run. The final cat keeps the session going:
        // dbus-run-session ends its bus when the command it runs ends, and cat ends when its input
        // is closed.
        const char* argv[] = {"dbus-run-session",
                              "--",
                              "sh",
                              "-c",
                              "printf test-password | gnome-keyring-daemon --unlock "
                              "--components=secrets >/dev/null 2>&1; "
                              "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null",
                              nullptr};
        int in[2], out[2];
        // Close-on-exec matters for the input pipe. Had the child inherited the writing end, cat
        // would keep its own input open and never see it end. The copies dup2 makes on 0 and 1 do
        // not carry the flag, so those two survive the exec.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execvpe(argv[0], const_cast<char**>(argv), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // Kept open for the life of the object; closing it is the signal for the session to end.
        stdin_ = in[1];
        std::string line;
        char c;
        pollfd wait_for{out[0], POLLIN, 0};
        // Reads byte by byte up to the newline, waiting at most 20 seconds for each. If the
        // program could not be started the pipe closes, read gives 0 and the address stays empty.
        while (::poll(&wait_for, 1, 20000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        address = line;
    }
    ~PrivateKeyring() {
        // Ends cat, then the shell and the bus with it. The loop below gives that up to 100 waits
        // of 100 ms, ten seconds in all.
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) {
            for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // Comes after the wait for the child, because the daemon's files are in this folder.
        if (!home_.empty()) std::filesystem::remove_all(home_);
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    std::string address;

  private:
    // Goes by the exit status of the shell's `command -v`, which is 0 when the name resolves.
    static bool on_path(const std::string& tool) {
        return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::filesystem::path home_;
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// Sets an environment variable (or unsets it) until the end of the scope.
class ScopedEnv {
  public:
    // Keeps the pointer to the name and not a copy, so the name has to outlive the object, as a
    // literal does. The old value is copied, since setenv may change the storage getenv points to.
    // A null `value` unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty `old_` means the variable did not exist before, so it is removed again and not
        // set to an empty text.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(SessionKeyCommands, MemoryOnlyKeysFollowTheContractAndEndWithTheProgram) {
    std::string key;
    {
        Dispatch d;
        key = play_key_contract(d, false);
    }
    // The contract leaves S1 held, so finding nothing here shows that the key went with the first
    // Dispatch.
    Dispatch again;
    EXPECT_EQ(again.call("session_key_public", key_args("S1")), std::string("null"));
    EXPECT_EQ(again.call("session_key_list", {}), std::string(R"({"kept":false,"sessions":[]})"));
}

TEST(SessionKeyCommands, KeptKeysAreFoundAgainAfterARestartAndForgottenOnesStayGone) {
    auto state = std::make_shared<MapStore::State>();
    std::string key;
    {
        Dispatch d(map_store(state));
        key = play_key_contract(d, true);
    }
    // The contract made two keys and forgot S2, so S1 alone is left in the store.
    ASSERT_EQ(state->keys.size(), 1u);
    EXPECT_TRUE(state->keys.contains("S1"));
    Dispatch again(map_store(state));
    expect_found_after_restart(again, key, true);
    EXPECT_EQ(again.call("session_key_public", key_args("S2")), std::string("null"));
}

// As the program runs them: the keys found at start on the keys' own thread, and the page's
// commands after them in the order called, however long the store takes to answer.
TEST(SessionKeyCommands, ThePagesFirstCommandsFindTheKeysTakenInAtStart) {
    auto state = std::make_shared<MapStore::State>();
    std::string key;
    {
        Dispatch d(map_store(state));
        key = public_key_of(d.call("session_key_make", key_args("S1")).value_or(""));
    }
    // Makes the load take at least 300 ms, long enough for all four commands to be called while it
    // is still running.
    state->open_takes = std::chrono::milliseconds(300);
    Dispatch d(map_store(state), false);
    // Declared outside the block that holds the tasks, so it is still there for every answer the
    // task thread adds.
    std::vector<std::expected<std::string, std::string>> answers;
    {
        // The block ends before the answers are compared: the test counts on all posted tasks
        // having run once `tasks` is gone.
        vtq::commands::SerialTasks tasks;
        d.env.session_key_tasks = [&tasks](std::function<void()> task) {
            tasks.post(std::move(task));
        };
        // Posted before any command. Were it behind them, the first command would look for S1
        // among keys not yet taken in.
        tasks.post([&d] { d.keys.load(); });
        for (const char* name : {"session_key_public", "session_key_make", "session_key_forget",
                                 "session_key_public"}) {
            vtq::commands::invoke_handler(
                name, key_args("S1"), [&answers](auto a) { answers.push_back(std::move(a)); },
                d.env);
        }
        // Holds because the load, still waiting in open(), is ahead of the commands in the queue.
        EXPECT_TRUE(answers.empty());  // the caller is not held
    }
    // One answer for each command in the order called: S1 is found, a second make is refused, the
    // forget goes through, and the last look finds nothing.
    EXPECT_EQ(answers, (std::vector<std::expected<std::string, std::string>>{
                           held_answer(key, true), std::unexpected(kHasKey), std::string("null"),
                           std::string("null")}));
}

TEST(SessionKeyCommands, ArgumentsAreCheckedBeforeAnyKeyIsTouched) {
    Dispatch d;
    for (const char* name :
         {"session_key_make", "session_key_public", "session_key_sign", "session_key_forget"}) {
        auto refused = d.call(name, {});
        ASSERT_FALSE(refused) << name;
        EXPECT_NE(refused.error().find("missing required key session"), std::string::npos) << name;
    }
    // S2 has no key either, so an error about `data` shows that the arguments are checked before
    // the key is looked for.
    auto no_data = d.call("session_key_sign", key_args("S2"));
    ASSERT_FALSE(no_data);
    EXPECT_NE(no_data.error().find("missing required key data"), std::string::npos);
}

// What the store holds that is no P-256 private key is not taken for a session's key: the
// session has none, and may make one, which then replaces the item.
TEST(SessionKeyCommands, ItemsThatAreNoP256KeyAreLeftOut) {
    auto state = std::make_shared<MapStore::State>();
    // A well-formed private key on the wrong curve, next to an item that is no key at all: the
    // first parses and must be turned away for its curve.
    EVP_PKEY* p384 = EVP_EC_gen("P-384");
    unsigned char* der = nullptr;
    const int len = i2d_PrivateKey(p384, &der);
    // Built from pointer and length, as DER may contain zero bytes that would cut a plain C string
    // short.
    state->keys["P384"] = std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    EVP_PKEY_free(p384);
    state->keys["JUNK"] = "not a key";
    Dispatch d(map_store(state));
    // Unusable items do not count against the store: it opened, so `kept` is still true.
    EXPECT_EQ(d.call("session_key_list", {}), std::string(R"({"kept":true,"sessions":[]})"));
    for (const char* session : {"P384", "JUNK"}) {
        EXPECT_EQ(d.call("session_key_public", key_args(session)), std::string("null"));
        auto made = d.call("session_key_make", key_args(session));
        EXPECT_TRUE(made && made->ends_with(",\"kept\":true}")) << session;
    }
    EXPECT_NE(state->keys["JUNK"], "not a key");
}

// A store that does not answer at start is left alone for the run (memory only, "kept" false);
// one that stops answering later leaves the key it could not keep in memory, said so, and a key
// it could not drop comes back at the next start unless forgotten again.
TEST(SessionKeyCommands, AStoreThatDoesNotAnswerLeavesTheKeysInMemoryAndSaysSo) {
    auto state = std::make_shared<MapStore::State>();
    state->open_fails = true;
    {
        Dispatch d(map_store(state));
        play_key_contract(d, false);
        // With open failing the store is not asked to keep anything later, though its put would
        // have worked.
        EXPECT_EQ(state->puts, 0);
    }
    state->open_fails = false;
    Dispatch d(map_store(state));
    // Set after the Dispatch has loaded, so the store counts as present and only the writing
    // fails.
    state->put_fails = true;
    auto lost = d.call("session_key_make", key_args("LOST"));
    ASSERT_TRUE(lost);
    EXPECT_EQ(*lost, held_answer(public_key_of(*lost), false));
    // Thirteen characters are exactly {"kept":false and the twelve used further down are exactly
    // {"kept":true, so only the list's own flag is compared.
    EXPECT_EQ(d.call("session_key_list", {}).value_or("").substr(0, 13), "{\"kept\":false");
    state->put_fails = false;
    auto kept = d.call("session_key_make", key_args("S1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, held_answer(public_key_of(*kept), true));
    // LOST keeps its false even after S1 was stored, while the list as a whole turns back to true:
    // a key's flag tells of that key, the list's flag of the store.
    EXPECT_EQ(d.call("session_key_public", key_args("LOST")),
              held_answer(public_key_of(*lost), false));
    EXPECT_EQ(d.call("session_key_list", {}).value_or("").substr(0, 12), "{\"kept\":true");

    state->remove_fails = true;
    auto refused = d.call("session_key_forget", key_args("S1"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "La clé de signature n'a pas pu être retirée du trousseau du poste.");
    // The failed forget has still dropped the key from memory, so nothing signs for S1 in this run
    // even though the item remains in the store.
    EXPECT_EQ(d.call("session_key_public", key_args("S1")), std::string("null"));
    EXPECT_TRUE(state->keys.contains("S1"));
    state->remove_fails = false;
    // Memory holds no S1 any more, yet the command still asks the store to remove it. That is what
    // makes a second try worthwhile.
    EXPECT_EQ(d.call("session_key_forget", key_args("S1")), std::string("null"));
    EXPECT_FALSE(state->keys.contains("S1"));
}

TEST(SessionKeyCommands, NoMoreThanTheLimitOfKeysIsHeld) {
    auto state = std::make_shared<MapStore::State>();
    Dispatch d(map_store(state));
    // Exactly kMaxKeys makes have to succeed; the refusal begins with the next one, and that
    // session must not reach the store.
    for (std::size_t i = 0; i < vtq::commands::SessionKeys::kMaxKeys; ++i) {
        ASSERT_TRUE(d.call("session_key_make", key_args("S" + std::to_string(i))));
    }
    EXPECT_EQ(d.call("session_key_make", key_args("ONE-MORE")),
              std::unexpected(std::string("trop de clés de signature sur ce poste")));
    EXPECT_FALSE(state->keys.contains("ONE-MORE"));
}

// Without a session bus named in the environment no bus is started and no call waits: the keys
// live in memory.
TEST(SecretKeyStore, NoSessionBusMeansMemoryOnlyAtOnce) {
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // With no address set, D-Bus libraries may look for a socket named bus in this folder, so it
    // has to point where there is none. Both variables are set before the Dispatch, which opens
    // the store as it is built.
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", "/nonexistent");
    const auto started = std::chrono::steady_clock::now();
    Dispatch d(vtq::commands::secret_key_store("/tmp/vtq-data"));
    play_key_contract(d, false);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// Every method call to this connection is dropped unanswered.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    // A filter owns the message it is given and must either return it or release it; returning
    // null drops it. Replies and signals pass, so this connection can still make calls of its own
    // to the bus.
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

// Replaces the keyring daemon on the bus at `address` by a Secret Service that never answers:
// the daemon owning the name is stopped and the connection answered takes the name. Null if
// that did not happen within a few tries.
GDBusConnection* silence_secret_service(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) return nullptr;
    g_dbus_connection_add_filter(connection, drop_calls, nullptr, nullptr);
    // Gives null when the call fails, which includes asking for the process of a name that nobody
    // owns. The loop takes that null as its cue to claim the name.
    auto bus_call = [&](const char* method, GVariant* parameters) {
        return g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    };
    for (int i = 0; i < 50; ++i) {
        if (GVariant* pid = bus_call("GetConnectionUnixProcessID",
                                     g_variant_new("(s)", "org.freedesktop.secrets"))) {
            guint32 owner = 0;
            g_variant_get(pid, "(u)", &owner);
            g_variant_unref(pid);
            ::kill(static_cast<pid_t>(owner), SIGTERM);
            // The daemon needs a moment to exit and give up the name, so the loop looks again
            // after 100 ms and does not claim at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // 4: do not queue; 1: the primary owner now.
        if (GVariant* got =
                bus_call("RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u))) {
            guint32 reply = 0;
            g_variant_get(got, "(u)", &reply);
            g_variant_unref(got);
            // The caller receives the reference and must hold it as long as the silence is wanted,
            // since the bus frees the name when the connection closes.
            if (reply == 1) return connection;
        }
    }
    g_object_unref(connection);
    return nullptr;
}

// The desktop's Secret Service on a bus of the test's own: the contract with every key kept, the
// keys found again by the next start of the same data folder, none shared with another data
// folder; a locked keyring taken for no store, without waiting for a password; and a service
// that stops answering holds no call past its time.
TEST(SecretKeyStore, KeysOutliveTheProgramInTheKeyringOfTheirDataFolder) {
    PrivateKeyring keyring;
    if (keyring.address.empty()) GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon";
    // Declared after the keyring, so the old address is back in the environment before the private
    // bus is shut down.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", keyring.address.c_str());
    std::string key;
    {
        Dispatch d(vtq::commands::secret_key_store("/tmp/vtq-data-a"));
        key = play_key_contract(d, true);
    }
    {
        Dispatch again(vtq::commands::secret_key_store("/tmp/vtq-data-a"));
        expect_found_after_restart(again, key, true);
        EXPECT_EQ(again.call("session_key_public", key_args("S2")), std::string("null"));
    }
    {
        // S1 is still stored for the first folder, so an empty list shows that this folder's keys
        // are looked up apart.
        Dispatch other(vtq::commands::secret_key_store("/tmp/vtq-data-b"));
        EXPECT_EQ(other.call("session_key_list", {}),
                  std::string(R"({"kept":true,"sessions":[]})"));
    }
    const std::chrono::milliseconds short_time(500);
    // Opened while the service still answers and kept until after it falls silent, which gives the
    // first round of the last loop a store that fails in mid-run.
    Dispatch running(vtq::commands::secret_key_store("/tmp/vtq-data-c", short_time));
    EXPECT_EQ(running.call("session_key_list", {}), std::string(R"({"kept":true,"sessions":[]})"));

    GError* error = nullptr;
    // Locks the default collection through libsecret itself, so the lock does not pass through the
    // store being tested.
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    // The list only borrows the collection. g_list_free releases the list alone, and the
    // collection has its own unref further down.
    GList* objects = g_list_append(nullptr, collection);
    EXPECT_TRUE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error));
    g_list_free(objects);
    const auto started = std::chrono::steady_clock::now();
    // The same folder in which S1 was found above. Now the key is out of reach, and the Dispatch
    // has to work from memory.
    Dispatch locked(vtq::commands::secret_key_store("/tmp/vtq-data-a"));
    EXPECT_EQ(locked.call("session_key_public", key_args("S1")), std::string("null"));
    EXPECT_EQ(locked.call("session_key_list", {}), std::string(R"({"kept":false,"sessions":[]})"));
    auto made = locked.call("session_key_make", key_args("S3"));
    EXPECT_TRUE(made && made->ends_with(",\"kept\":false}"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    g_object_unref(collection);
    g_object_unref(service);

    // Has to come after the lock checks, because it stops the daemon they talk to.
    GDBusConnection* silent = silence_secret_service(keyring.address);
    ASSERT_NE(silent, nullptr);
    for (int run = 0; run < 2; ++run) {
        const auto asked = std::chrono::steady_clock::now();
        if (run == 0) {
            // The store answered at start, then stops answering: the key stays in memory.
            auto unkept = running.call("session_key_make", key_args("S4"));
            EXPECT_TRUE(unkept && unkept->ends_with(",\"kept\":false}"));
            // The key was never stored, but the service does not confirm the removal either, so
            // the forget reports a failure.
            EXPECT_FALSE(running.call("session_key_forget", key_args("S4")));
        } else {
            Dispatch starting(vtq::commands::secret_key_store("/tmp/vtq-data-c", short_time));
            EXPECT_EQ(starting.call("session_key_list", {}),
                      std::string(R"({"kept":false,"sessions":[]})"));
        }
        // Each store here gives up after 500 ms, so three seconds leave room for more than one
        // such wait in a round.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3)) << run;
    }
    g_object_unref(silent);
}
