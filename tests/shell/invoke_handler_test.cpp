#include "commands/invoke_handler.hpp"
#include "commands/print_outcome.hpp"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>
#include <vector>

namespace {

using vtq::commands::ArgValue;
using vtq::commands::CommandArgs;
using vtq::helpers::updater_manager::cancel_channel;
using vtq::helpers::updater_manager::UpdaterManager;

struct NoHost : vtq::commands::UpdateHost {
    void emit(std::string_view, std::string) override {}
    void restart() override {}
    std::filesystem::path updates_folder() override { return "/nonexistent/updates"; }
    std::string running_version() override { return "7.3.21"; }
};

struct Dispatch {
    NoHost host;
    std::pair<vtq::helpers::updater_manager::CancelSender,
              vtq::helpers::updater_manager::CancelReceiver>
        first = cancel_channel(false);
    UpdaterManager manager{first.first};
    int spawned = 0;
    vtq::commands::SessionKeys keys;
    std::vector<bool> prints;  // the `choose` of each print asked of the shell
    int releases = 0;          // the prints the page gave up on
    vtq::commands::InvokeEnv env{host, manager, [this](std::function<void()>) { ++spawned; },
                                 [](vtq::commands::Responder) {}, keys,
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
    for (const char* name : {"Cancel_download", "CANCEL_DOWNLOAD", "cancel_download ",
                             "download-latest-update", "window|minimize", ""}) {
        auto a = d.call(name, {});
        ASSERT_FALSE(a.has_value()) << name;
        EXPECT_EQ(a.error(), std::string("Command ") + name + " not found");
    }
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
    EXPECT_EQ(d.spawned, 0);

    CommandArgs good = no_path;
    good.set("savePath", text("/tmp/x"));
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
    std::vector<unsigned char> out(text.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    // The decoder counts the padding's bytes too.
    for (auto c = text.rbegin(); c != text.rend() && *c == '=' && !out.empty(); ++c) out.pop_back();
    return out;
}

// Whether `signature` (base64 of r and s, as the web's crypto API gives and checks them) is a
// signature of `data` by the key whose SubjectPublicKeyInfo is `spki_text` (base64).
bool verifies(const std::string& spki_text, const std::string& data, const std::string& signature) {
    const auto spki = from_base64(spki_text);
    const unsigned char* p = spki.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
    auto fixed = from_base64(signature);
    fixed.resize(64);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(fixed.data(), 32, nullptr), BN_bin2bn(fixed.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    const int der_len = i2d_ECDSA_SIG(sig, &der);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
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

std::string public_key_of(const std::string& answer) {
    const std::string head = "{\"publicKey\":\"";
    if (!answer.starts_with(head) || !answer.ends_with("\"}")) return {};
    return answer.substr(head.size(), answer.size() - head.size() - 2);
}

std::string unquoted(const std::string& json) { return json.substr(1, json.size() - 2); }

}  // namespace

// A session's key: made in the process, its public key handed out, signatures that the public
// key verifies in the web's form; another session's key is another key; once forgotten, nothing
// signs for the session any more.
TEST(InvokeHandler, SessionKeysSignInThisProcessAndHandOutTheirPublicKeysOnly) {
    Dispatch d;
    auto args = [](std::string session, std::optional<std::string> data = std::nullopt) {
        CommandArgs a;
        a.set("session", text(std::move(session)));
        if (data) a.set("data", text(std::move(*data)));
        return a;
    };
    EXPECT_EQ(d.call("session_key_public", args("S1")), std::string("null"));
    auto made = d.call("session_key_make", args("S1"));
    ASSERT_TRUE(made) << made.error();
    const std::string key = public_key_of(*made);
    ASSERT_FALSE(key.empty()) << *made;
    EXPECT_EQ(d.call("session_key_public", args("S1")), *made);
    auto other = d.call("session_key_make", args("S2"));
    ASSERT_TRUE(other);
    EXPECT_NE(public_key_of(*other), key);

    const std::string data = "TICKET|1|13.90|caf\u00e9";
    auto signed_text = d.call("session_key_sign", args("S1", data));
    ASSERT_TRUE(signed_text) << signed_text.error();
    const std::string signature = unquoted(*signed_text);
    EXPECT_EQ(from_base64(signature).size(), 64u);
    EXPECT_TRUE(verifies(key, data, signature));
    EXPECT_FALSE(verifies(key, "TICKET|1|1.00|caf\u00e9", signature));
    EXPECT_FALSE(verifies(public_key_of(*other), data, signature));

    EXPECT_EQ(d.call("session_key_forget", args("S1")), std::string("null"));
    EXPECT_EQ(d.call("session_key_public", args("S1")), std::string("null"));
    EXPECT_EQ(d.call("session_key_sign", args("S1", data)),
              std::unexpected(std::string("Cette session n'a pas de clé de signature.")));

    auto no_session = d.call("session_key_make", {});
    ASSERT_FALSE(no_session);
    EXPECT_NE(no_session.error().find("missing required key session"), std::string::npos);
    auto no_data = d.call("session_key_sign", args("S2"));
    ASSERT_FALSE(no_data);
    EXPECT_NE(no_data.error().find("missing required key data"), std::string::npos);
}
