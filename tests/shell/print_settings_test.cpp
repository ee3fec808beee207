// The printer choice as its file keeps it: what the print dialog chose comes back after a restart.
#include "main/print_settings.hpp"

#include <gtest/gtest.h>

namespace {

using vtq::shell::PrinterChoice;

TEST(PrinterChoiceText, RoundTripKeepsThePrinterItsOptionsAndThePage) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, "file:///tmp/caisse/ticket.pdf");
    gtk_print_settings_set_n_copies(settings, 1);
    GtkPageSetup* page = gtk_page_setup_new();
    GtkPaperSize* roll = gtk_paper_size_new_custom("roll80", "Rouleau 80 mm", 80, 200, GTK_UNIT_MM);
    gtk_page_setup_set_paper_size(page, roll);
    gtk_paper_size_free(roll);
    PrinterChoice chosen(settings, page);
    g_object_unref(settings);
    g_object_unref(page);

    PrinterChoice back = vtq::shell::printer_choice_from_text(vtq::shell::printer_choice_text(chosen));
    ASSERT_TRUE(back.chosen());
    EXPECT_EQ(back.printer(), "Print to File");
    EXPECT_STREQ(gtk_print_settings_get(back.settings, GTK_PRINT_SETTINGS_OUTPUT_URI),
                 "file:///tmp/caisse/ticket.pdf");
    ASSERT_NE(back.page_setup, nullptr);
    EXPECT_DOUBLE_EQ(gtk_page_setup_get_paper_width(back.page_setup, GTK_UNIT_MM), 80);
}

TEST(PrinterChoiceText, NoPrinterNamedChoosesNone) {
    for (const char* text : {"", "not a key file \x01", "[Print Settings]\nn-copies=1\n",
                             "[Page Setup]\nPPDName=A4\n"}) {
        PrinterChoice choice = vtq::shell::printer_choice_from_text(text);
        EXPECT_FALSE(choice.chosen()) << text;
        EXPECT_EQ(choice.settings, nullptr) << text;
    }
}

}  // namespace
