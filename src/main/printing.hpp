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
    // while a print runs is answered as failed.
    void print(WebKitWebView* view, GtkWindow* parent, bool choose, commands::Responder respond);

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
    bool busy_ = false;
};

}  // namespace vtq::shell
