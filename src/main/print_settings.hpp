#pragma once
// The workstation's printer choice as GTK keeps it (the print settings, the printer's name among
// them, and the page setup), to and from the text of its file in the data folder.
#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace vtq::shell {

// Owns what it holds; either may be null.
struct PrinterChoice {
    GtkPrintSettings* settings = nullptr;
    GtkPageSetup* page_setup = nullptr;

    PrinterChoice() = default;
    PrinterChoice(GtkPrintSettings* s, GtkPageSetup* p);  // takes new references
    PrinterChoice(const PrinterChoice&) = delete;
    PrinterChoice& operator=(const PrinterChoice&) = delete;
    PrinterChoice(PrinterChoice&& other) noexcept;
    PrinterChoice& operator=(PrinterChoice&& other) noexcept;
    ~PrinterChoice();

    // The chosen printer's name; empty when none is chosen.
    std::string printer() const;
    bool chosen() const { return !printer().empty(); }
};

// The choice as a key file ("Print Settings" and "Page Setup" groups).
std::string printer_choice_text(const PrinterChoice& choice);
// The choice read back; a text that is no key file, or names no printer, chooses none.
PrinterChoice printer_choice_from_text(std::string_view text);

}  // namespace vtq::shell
