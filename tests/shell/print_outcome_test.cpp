// How a print's events become the answer the page receives, and the printer choice's file.
#include "commands/print_outcome.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/invoke_handler.hpp"

namespace {

using vtq::commands::PrintRun;

struct EventsCase {
    const char* name;
    const char* saved_printer;
    std::function<void(PrintRun&)> events;
    const char* answer;  // null: not settled yet
};

TEST(PrintOutcome, EventsGiveOneAnswer) {
    const std::vector<EventsCase> cases = {
        {"printed without a dialog", "Caisse", [](PrintRun& r) { r.finished(); },
         R"({"outcome":"printed","printer":"Caisse"})"},
        {"the dialog cancelled, no printer chosen", "", [](PrintRun& r) { r.dialog_answered(false, ""); },
         R"({"outcome":"cancelled","printer":null})"},
        {"the dialog cancelled keeps the printer it had", "Caisse",
         [](PrintRun& r) { r.dialog_answered(false, "Autre"); },
         R"({"outcome":"cancelled","printer":"Caisse"})"},
        {"the dialog answered, the job still running", "", [](PrintRun& r) { r.dialog_answered(true, "Caisse"); },
         nullptr},
        {"chosen in the dialog, then printed", "", [](PrintRun& r) {
             r.dialog_answered(true, "Caisse");
             r.finished();
         },
         R"({"outcome":"printed","printer":"Caisse"})"},
        // WebKit ends a failed operation too: the failure is what the page hears.
        {"failed, then finished", "Caisse", [](PrintRun& r) {
             r.failed("Printer not found");
             r.finished();
         },
         R"({"outcome":"failed","printer":"Caisse","error":"Printer not found"})"},
        {"a failure without a message", "Caisse", [](PrintRun& r) { r.failed(""); },
         R"({"outcome":"failed","printer":"Caisse","error":"erreur d'impression"})"},
        {"a failure after the end changes nothing", "Caisse", [](PrintRun& r) {
             r.finished();
             r.failed("late");
         },
         R"({"outcome":"printed","printer":"Caisse"})"},
        {"a printer's name is quoted", "Caisse \"A\"", [](PrintRun& r) { r.finished(); },
         R"({"outcome":"printed","printer":"Caisse \"A\""})"},
    };
    for (const auto& c : cases) {
        PrintRun run(c.saved_printer);
        c.events(run);
        if (c.answer == nullptr) {
            EXPECT_FALSE(run.outcome().has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(run.outcome().has_value()) << c.name;
        EXPECT_EQ(vtq::commands::print_outcome_json(*run.outcome()), c.answer) << c.name;
    }
}

// When the page is answered ('a') and when the shell may let go of the operation ('r'), step by
// step: 'p' the dialog answered print, 'c' cancelled, 'f' failed, 'F' finished, 'R' the shell's
// call returned. WebKit signals within that call too (a missing printer fails and finishes the
// operation inside it), and uses the operation after its signals.
TEST(PrintOutcome, AnsweredOnceAndLetGoOnceTheCallReturnedAndTheOperationEnded) {
    struct Case {
        const char* name;
        const char* steps;
        const char* trace;  // per step: "a", "r", "ar" or "-"
    };
    const std::vector<Case> cases = {
        {"a missing printer, within the call", "fFR", "a - r"},
        {"printed without a dialog, later", "RF", "- ar"},
        {"the dialog cancelled", "cR", "a r"},
        {"printed through the dialog", "pRF", "- - ar"},
        {"failed after the dialog, then finished", "pRfF", "- - a r"},
        {"failed and finished within the dialog", "fFpR", "a - - r"},
        {"a late signal after the end", "RFf", "- ar -"},
    };
    for (const auto& c : cases) {
        PrintRun run("Caisse");
        std::string trace;
        for (const char* step = c.steps; *step != '\0'; ++step) {
            switch (*step) {
                case 'p': run.dialog_answered(true, "Caisse"); break;
                case 'c': run.dialog_answered(false, ""); break;
                case 'f': run.failed("Printer not found"); break;
                case 'F': run.finished(); break;
                case 'R': run.returned(); break;
            }
            std::string now = run.take_answer() ? "a" : "";
            if (run.take_release()) now += "r";
            trace += (trace.empty() ? "" : " ") + (now.empty() ? std::string("-") : now);
        }
        EXPECT_EQ(trace, c.trace) << c.name;
    }
}

TEST(PrintOutcome, StateSaysWhetherTheNextPrintOpensTheDialog) {
    EXPECT_EQ(vtq::commands::print_state_json(""), R"({"chosen":false,"printer":null})");
    EXPECT_EQ(vtq::commands::print_state_json("Caisse \"avant\""), R"({"chosen":true,"printer":"Caisse \"avant\""})");
}

TEST(PrintOutcome, LongErrorIsCutAtACharacter) {
    PrintRun run("Caisse");
    run.failed(std::string(vtq::commands::kPrintErrorBytes - 1, 'x') + "\u00e9\u00e9");
    const std::string& error = run.outcome()->error;
    EXPECT_EQ(error, std::string(vtq::commands::kPrintErrorBytes - 1, 'x') + "\u2026");
}

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/vtq-print-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        folder = dir;
        file = folder / "printer.ini";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder, file;
};

TEST_F(SettingsFile, WrittenWholeForTheOwnerAloneAndReadBack) {
    EXPECT_EQ(vtq::commands::read_settings_file(file).value(), std::nullopt);
    ASSERT_TRUE(vtq::commands::replace_settings_file(file, "first").has_value());
    ASSERT_TRUE(vtq::commands::replace_settings_file(file, "[Print Settings]\nprinter=Caisse\n").has_value());
    EXPECT_EQ(vtq::commands::read_settings_file(file).value(), "[Print Settings]\nprinter=Caisse\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing of the writing is left beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"printer.ini"});
}

TEST_F(SettingsFile, ALinkOrAnOversizedFileIsRefused) {
    std::ofstream(folder / "elsewhere") << "[Print Settings]\nprinter=Caisse\n";
    std::filesystem::create_symlink(folder / "elsewhere", file);
    EXPECT_FALSE(vtq::commands::read_settings_file(file).has_value());
    std::filesystem::remove(file);
    std::ofstream(file) << std::string(100, 'x');
    EXPECT_FALSE(vtq::commands::read_settings_file(file, 64).has_value());
    // Replacing a link puts a file in its place and leaves its target alone.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(folder / "elsewhere", file);
    ASSERT_TRUE(vtq::commands::replace_settings_file(file, "new").has_value());
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(vtq::commands::read_settings_file(folder / "elsewhere").value(),
              "[Print Settings]\nprinter=Caisse\n");
}

TEST_F(SettingsFile, AFolderThatCannotBeWrittenIsAnError) {
    auto written = vtq::commands::replace_settings_file(folder / "missing" / "printer.ini", "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().find("cannot create"), std::string::npos);
}

}  // namespace
