/*
 * Moves a printer choice between live GTK objects and key file text, and keeps the reference
 * counts right on the way. Writing leaves out the group of a null part, and reading yields a
 * choice only if the settings name a printer. Both directions share the group names below, so text
 * saved under other names reads back as no choice.
 */
#include "main/print_settings.hpp"

#include <utility>

namespace vtq::shell {

namespace {

constexpr const char* kSettingsGroup = "Print Settings";
constexpr const char* kPageSetupGroup = "Page Setup";

}  // namespace

// Adds its own references, so the caller still owns, and must release, any it held.
PrinterChoice::PrinterChoice(GtkPrintSettings* s, GtkPageSetup* p)
    : settings(s != nullptr ? GTK_PRINT_SETTINGS(g_object_ref(s)) : nullptr),
      page_setup(p != nullptr ? GTK_PAGE_SETUP(g_object_ref(p)) : nullptr) {}

PrinterChoice::PrinterChoice(PrinterChoice&& other) noexcept
    : settings(std::exchange(other.settings, nullptr)),
      page_setup(std::exchange(other.page_setup, nullptr)) {}

PrinterChoice& PrinterChoice::operator=(PrinterChoice&& other) noexcept {
    // Self-assignment would otherwise drop the references and then keep the same, possibly freed,
    // pointers.
    if (this != &other) {
        if (settings != nullptr) g_object_unref(settings);
        if (page_setup != nullptr) g_object_unref(page_setup);
        settings = std::exchange(other.settings, nullptr);
        page_setup = std::exchange(other.page_setup, nullptr);
    }
    return *this;
}

PrinterChoice::~PrinterChoice() {
    if (settings != nullptr) g_object_unref(settings);
    if (page_setup != nullptr) g_object_unref(page_setup);
}

std::string PrinterChoice::printer() const {
    const gchar* name = settings != nullptr ? gtk_print_settings_get_printer(settings) : nullptr;
    return name != nullptr ? name : "";
}

std::string printer_choice_text(const PrinterChoice& choice) {
    GKeyFile* file = g_key_file_new();
    if (choice.settings != nullptr) gtk_print_settings_to_key_file(choice.settings, file, kSettingsGroup);
    if (choice.page_setup != nullptr) gtk_page_setup_to_key_file(choice.page_setup, file, kPageSetupGroup);
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    std::string text(data != nullptr ? data : "", data != nullptr ? length : 0);
    g_free(data);
    g_key_file_free(file);
    return text;
}

PrinterChoice printer_choice_from_text(std::string_view text) {
    GKeyFile* file = g_key_file_new();
    PrinterChoice choice;
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        // These constructors return references already owned, so they go straight into the fields;
        // the two-argument constructor would add a second one and leak.
        choice.settings = gtk_print_settings_new_from_key_file(file, kSettingsGroup, nullptr);
        // A choice without its page setup prints with the printer's default one.
        choice.page_setup = gtk_page_setup_new_from_key_file(file, kPageSetupGroup, nullptr);
    }
    g_key_file_free(file);
    // A page setup without a printer is dropped too, released as the local choice is destroyed.
    if (!choice.chosen()) return PrinterChoice();
    return choice;
}

}  // namespace vtq::shell
