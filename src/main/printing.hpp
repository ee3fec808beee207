#pragma once
// Printing as a cash desk prints: the workstation's printer is chosen once, in the print dialog
// (the first print, or one asked with `choose`), kept in `printer.ini` in the data folder, and
// every later print goes to it without a dialog. Until one is chosen, the printer named by
// VTQ_PRINTER, when set, is used without a dialog. Each print answers the page how it ended, as
// WebKit's print operation reports it. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/invoke_handler.hpp"
#include "main/print_settings.hpp"

namespace vtq::shell {

class Printer {
  public:
    // `file`: where the choice is kept; none (no data folder) keeps it for this run only.
    explicit Printer(std::optional<std::filesystem::path> file);

    // Prints what the page shows for print (its print style sheet) on the chosen printer;
    // through the dialog when none is chosen or `choose`. One print at a time: a second one
    // while a print holds the slot is answered as failed.
    void print(WebKitWebView* view, GtkWindow* parent, bool choose, commands::Responder respond);
    // The printer a print without `choose` goes to without the dialog; empty: none is chosen.
    std::string chosen_printer();
    // The page gave up waiting for the print that runs: the next print may start. The print
    // given up on still answers its own call when its operation ends.
    // Never while the dialog is open: its loop runs inside print(), and one dialog at a time.
    void release_slot() {
        if (!in_dialog_) current_ = nullptr;
    }

  private:
    struct Run;
    void load();
    void load_default();
    void keep(WebKitPrintOperation* operation);
    static void on_failed(WebKitPrintOperation*, GError* error, gpointer run);
    static void on_finished(WebKitPrintOperation*, gpointer run);
    static void settle(Run* run);
    static gboolean release(gpointer run);

    std::optional<std::filesystem::path> file_;
    std::string default_printer_;
    bool loaded_ = false;
    PrinterChoice choice_;
    // The print that holds the slot, if any; one given up on no longer does.
    Run* current_ = nullptr;
    bool in_dialog_ = false;
};

}  // namespace vtq::shell
