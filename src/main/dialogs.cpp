#include "main/dialogs.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <memory>

#include "main/shell.hpp"
#include "main/web_window.hpp"

namespace vtq::shell {

namespace {

using commands::ArgValue;
using commands::json_quote;

struct Pending {
    std::string command;
    commands::Responder respond;
};

GtkMessageType message_type(const commands::CommandArgs& args, GtkMessageType otherwise) {
    auto kind = args.string("kind");
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    if (kind == "info") return GTK_MESSAGE_INFO;
    return otherwise;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    on_main_thread([&] {
        if (pending->command == "message") return pending->respond(std::string("null"));
        pending->respond(std::string(response == GTK_RESPONSE_ACCEPT ? "true" : "false"));
    });
}

void message_dialog(WebWindow& parent, std::string_view command, const commands::CommandArgs& args,
                    commands::Responder respond) {
    auto message =
        args.required_string(std::string("plugin:dialog|") + std::string(command), "message");
    if (!message) return respond(std::unexpected(message.error()));
    GtkMessageType type =
        message_type(args, command == "message" ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION);
    GtkWidget* dialog = gtk_message_dialog_new(parent.gtk_window(), GTK_DIALOG_MODAL, type,
                                               GTK_BUTTONS_NONE, "%s", message->c_str());
    std::string title = args.string("title").value_or(parent.config().title);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    std::string ok, cancel;
    if (command == "ask") {
        ok = args.string("okLabel").value_or("Oui");
        cancel = args.string("cancelLabel").value_or("Non");
    } else if (command == "confirm") {
        ok = args.string("okLabel").value_or("OK");
        cancel = args.string("cancelLabel").value_or("Annuler");
    } else {
        ok = args.string("okLabel").value_or("OK");
    }
    if (!cancel.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    auto* pending = new Pending{std::string(command), std::move(respond)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
    gtk_widget_show(dialog);
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    on_main_thread([&] {
        if (response != GTK_RESPONSE_ACCEPT) return pending->respond(std::string("null"));
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (gtk_file_chooser_get_select_multiple(chooser)) {
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            std::string out = "[";
            for (GSList* f = files; f != nullptr; f = f->next) {
                if (out.size() > 1) out += ",";
                out += json_quote(static_cast<char*>(f->data));
            }
            g_slist_free_full(files, g_free);
            return pending->respond(out + "]");
        }
        gchar* file = gtk_file_chooser_get_filename(chooser);
        std::string out = file != nullptr ? json_quote(file) : "null";
        g_free(file);
        pending->respond(out);
    });
    g_object_unref(dialog);
}

void file_dialog(WebWindow& parent, std::string_view command, const commands::CommandArgs& args,
                 commands::Responder respond) {
    const ArgValue none;
    const ArgValue* options = args.find("options");
    if (options == nullptr || options->kind != ArgValue::Kind::Object) options = &none;
    auto text = [&](const char* key) -> std::optional<std::string> {
        const ArgValue* v = options->member(key);
        if (v == nullptr || v->kind != ArgValue::Kind::String) return std::nullopt;
        return v->text;
    };
    auto flag = [&](const char* key) {
        const ArgValue* v = options->member(key);
        return v != nullptr && v->kind == ArgValue::Kind::Bool && v->boolean;
    };
    bool save = command == "save";
    GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : flag("directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = text("title").value_or(parent.config().title);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent.gtk_window(), action, save ? "Enregistrer" : "Ouvrir", "Annuler");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!save) gtk_file_chooser_set_select_multiple(chooser, flag("multiple"));
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (auto path = text("defaultPath")) {
        if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, path->c_str());
        } else if (save) {
            gchar* base = g_path_get_basename(path->c_str());
            gchar* dir = g_path_get_dirname(path->c_str());
            gtk_file_chooser_set_current_folder(chooser, dir);
            gtk_file_chooser_set_current_name(chooser, base);
            g_free(base);
            g_free(dir);
        } else {
            gtk_file_chooser_set_filename(chooser, path->c_str());
        }
    }
    if (const ArgValue* filters = options->member("filters");
        filters != nullptr && filters->kind == ArgValue::Kind::Array) {
        for (const ArgValue& f : filters->items) {
            GtkFileFilter* filter = gtk_file_filter_new();
            if (const ArgValue* name = f.member("name");
                name && name->kind == ArgValue::Kind::String) {
                gtk_file_filter_set_name(filter, name->text.c_str());
            }
            if (const ArgValue* exts = f.member("extensions");
                exts && exts->kind == ArgValue::Kind::Array) {
                for (const ArgValue& e : exts->items) {
                    if (e.kind != ArgValue::Kind::String) continue;
                    std::string pattern = "*." + e.text;
                    gtk_file_filter_add_pattern(filter, pattern.c_str());
                }
            }
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* pending = new Pending{std::string(command), std::move(respond)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void run_dialog_command(WebWindow& parent, std::string_view command,
                        const commands::CommandArgs& args, commands::Responder respond) {
    if (command == "ask" || command == "confirm" || command == "message") {
        return message_dialog(parent, command, args, std::move(respond));
    }
    if (command == "open" || command == "save") {
        return file_dialog(parent, command, args, std::move(respond));
    }
    respond(std::unexpected(
        fmt::format("Command plugin:dialog|{} is not available in this shell", command)));
}

}  // namespace vtq::shell
