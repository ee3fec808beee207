#include "commands/invoke_handler.hpp"

#include <gtest/gtest.h>

#include <optional>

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
    vtq::commands::InvokeEnv env{host, manager, [this](std::function<void()>) { ++spawned; },
                                 [](vtq::commands::Responder) {}};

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

TEST(JsonQuote, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(vtq::commands::json_quote("a\"b\\c\n\x01é"), "\"a\\\"b\\\\c\\n\\u0001é\"");
}
