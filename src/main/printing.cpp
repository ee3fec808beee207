#include "main/printing.hpp"

#include <cstdlib>
#include <string>

#include "commands/print_outcome.hpp"
#include "lib/console_text.hpp"
#include "lib/log_service.hpp"

namespace vtq::shell {

// One print, from the page's call until WebKit is done with its operation (see PrintRun): the
// run and its reference to the operation are released from the main loop, never inside a
// signal of the operation nor while print() still uses them.
struct Printer::Run {
    Printer* printer;
    WebKitPrintOperation* operation;
    commands::Responder respond;
    commands::PrintRun events;
};

Printer::Printer(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    const char* named = std::getenv("VTQ_PRINTER");
    if (named != nullptr) default_printer_ = named;
}

void Printer::load() {
    if (loaded_) return;
    loaded_ = true;
    if (!file_) return load_default();
    auto text = commands::read_settings_file(*file_);
    if (!text) {
        // An unreadable choice is no choice: the next print asks for the printer again.
        log::app_lib()->warn("printer choice not read: {}", escape_control(text.error()));
        return load_default();
    }
    if (*text) choice_ = printer_choice_from_text(**text);
    load_default();
}

void Printer::load_default() {
    // A workstation set up without the dialog: the printer named by the setting, until the
    // cashier chooses one.
    if (choice_.chosen() || default_printer_.empty()) return;
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, default_printer_.c_str());
    choice_ = PrinterChoice(settings, nullptr);
    g_object_unref(settings);
}

void Printer::keep(WebKitPrintOperation* operation) {
    PrinterChoice chosen(webkit_print_operation_get_print_settings(operation),
                         webkit_print_operation_get_page_setup(operation));
    if (!chosen.chosen()) return;
    if (file_) {
        auto written = commands::replace_settings_file(*file_, printer_choice_text(chosen));
        if (!written) log::app_lib()->warn("printer choice not kept: {}", escape_control(written.error()));
    }
    choice_ = std::move(chosen);
}

void Printer::print(WebKitWebView* view, GtkWindow* parent, bool choose,
                    commands::Responder respond) {
    load();
    if (current_ != nullptr) {
        return respond(commands::print_outcome_json(
            {commands::PrintEnd::Failed, choice_.printer(), "une impression est déjà en cours"}));
    }
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    if (choice_.settings != nullptr) webkit_print_operation_set_print_settings(operation, choice_.settings);
    if (choice_.page_setup != nullptr) webkit_print_operation_set_page_setup(operation, choice_.page_setup);
    auto* run = new Run{this, operation, std::move(respond), commands::PrintRun(choice_.printer())};
    current_ = run;
    g_signal_connect(operation, "failed", G_CALLBACK(on_failed), run);
    g_signal_connect(operation, "finished", G_CALLBACK(on_finished), run);
    if (choice_.chosen() && !choose) {
        webkit_print_operation_print(operation);
    } else {
        // The dialog runs its own loop until the cashier answers; the choice is kept once he
        // prints. A cancel ends the operation without a signal.
        in_dialog_ = true;
        WebKitPrintOperationResponse answer = webkit_print_operation_run_dialog(operation, parent);
        in_dialog_ = false;
        const bool printing = answer == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT;
        if (printing) keep(operation);
        run->events.dialog_answered(printing, choice_.printer());
    }
    run->events.returned();
    settle(run);
}

std::string Printer::chosen_printer() {
    load();
    return choice_.chosen() ? choice_.printer() : std::string();
}

void Printer::on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->events.failed(error != nullptr && error->message != nullptr ? error->message : "");
    settle(run);
}

void Printer::on_finished(WebKitPrintOperation*, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->events.finished();
    settle(run);
}

void Printer::settle(Run* run) {
    if (auto outcome = run->events.take_answer()) {
        // Freed by its own end only while it holds it: one given up on may end during the next.
        if (run->printer->current_ == run) run->printer->current_ = nullptr;
        if (outcome->end == commands::PrintEnd::Failed) {
            log::app_lib()->warn(
                "print failed on {}: {}",
                outcome->printer.empty() ? "(no printer)" : escape_control(outcome->printer),
                escape_control(outcome->error));
        }
        run->respond(commands::print_outcome_json(*outcome));
    }
    if (run->events.take_release()) g_idle_add(release, run);
}

gboolean Printer::release(gpointer data) {
    auto* run = static_cast<Run*>(data);
    g_signal_handlers_disconnect_by_data(run->operation, run);
    g_object_unref(run->operation);
    delete run;
    return G_SOURCE_REMOVE;
}

}  // namespace vtq::shell
