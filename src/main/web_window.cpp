/*
 * Shows the embedded application in a GTK window and connects its page to the shell in both
 * directions. Calls from the page arrive as script messages, pass the command gate with the
 * document's key and address, and go on to the shell or a plugin command; events travel back as
 * scripts evaluated in the page. Each allowed navigation installs scripts with a fresh key, and
 * the commit of the new document makes the keys installed since the previous commit the accepted
 * ones and forgets the old listeners. Everything hangs on GTK and WebKit signals that carry the
 * window object, so they are disconnected or the pointers cleared as the widgets go away.
 */
#include "main/web_window.hpp"

#include <cstdio>
#include <string_view>

#include "commands/command_args.hpp"
#include "context/command_gate.hpp"
#include "context/page_scripts.hpp"
#include "context/window_icon.hpp"
#include "main/call_reader.hpp"
#include "main/page_bridge.hpp"
#include "main/plugin_commands.hpp"
#include "main/shell.hpp"
#include "server/server_settings.hpp"

namespace vtq::shell {

namespace {

std::string origin_prefix() { return std::string(context::kAssetOrigin) + "/"; }

// The pixels are borrowed, not copied, so they must live as long as the returned pixbuf. The
// caller owns the reference; the result may be null.
GdkPixbuf* icon_pixbuf() {
    const auto& icon = context::default_window_icon();
    return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                    context::WindowIcon::kWidth, context::WindowIcon::kHeight,
                                    context::WindowIcon::kWidth * 4, nullptr, nullptr);
}

// Into the top frame of the embedded pages only: no frame, and no page of another address that
// the window may come to show, receives the page interface or its secrets.
WebKitUserScript* document_start_script(std::string_view source) {
    // WebKit takes C strings, and a string_view need not end in a null character, hence the copy.
    std::string text(source);
    static const std::string local_pages = std::string(context::kAssetOrigin) + "/*";
    const gchar* allow[] = {local_pages.c_str(), nullptr};
    return webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
}

}  // namespace

// Matches the bare origin or the origin followed by a slash. The slash matters: without it, an
// address whose host name merely begins with the same characters would pass too.
bool navigation_allowed(std::string_view uri) {
    return uri == context::kAssetOrigin || uri.starts_with(origin_prefix());
}

WebWindow::WebWindow(Shell& shell, const context::WindowConfig& config,
                     WebKitWebContext* web_context)
    : shell_(shell), config_(config), label_(config.label) {
    content_ = webkit_user_content_manager_new();
    // The first key must exist before add_page_scripts, which writes next_key_ into the scripts.
    // It is also recorded as a candidate, since a document may be created with these scripts.
    next_key_ = server::random_url_safe_token();
    keys_since_commit_.push_back(next_key_);
    add_page_scripts(content_);
    // The bridge: the page's calls arrive with a reply that answers its promise.
    g_signal_connect(content_, "script-message-with-reply-received::vtq", G_CALLBACK(on_message),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "vtq",
                                                                           nullptr);

    // The content manager and web context can be given only at construction, so the view is made
    // with g_object_new. The view takes its own reference to content_; ours lasts until the
    // destructor.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                         "user-content-manager", content_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // navigator.storage.estimate(), off by default in this engine: the page measures the room it
    // has left in its storage.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    // Features are looked up by identifier, so an engine without one of these two simply leaves
    // nothing to enable.
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        std::string_view id = webkit_feature_get_identifier(feature);
        if (id == "StorageAPI" || id == "StorageAPIEstimate") {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
        }
    }
    webkit_feature_list_unref(features);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(on_title), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    // The window keeps the product name whatever title the page gives its document.
    gtk_window_set_title(w, config_.title.c_str());
    gtk_window_set_default_size(w, static_cast<int>(config_.width),
                                static_cast<int>(config_.height));
    gtk_window_set_resizable(w, config_.resizable);
    gtk_window_set_decorated(w, config_.decorations);
    gtk_window_set_deletable(w, config_.closable);
    gtk_window_set_keep_above(w, config_.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, config_.skip_taskbar);
    gtk_window_set_accept_focus(w, config_.focus);
    gtk_window_set_focus_on_map(w, config_.focus);
    // The window keeps its own reference to the icon, so ours is dropped at once. Without a pixbuf
    // the window just has no icon of its own.
    if (GdkPixbuf* icon = icon_pixbuf()) {
        gtk_window_set_icon(w, icon);
        g_object_unref(icon);
    }
    if (config_.maximized) gtk_window_maximize(w);
    if (config_.fullscreen) gtk_window_fullscreen(w);
    // The container takes over the view's floating reference: from here the view lives and dies
    // with the window.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    // Loading starts only now, with the scripts, the message handler and the policy handler in
    // place, so that the first document goes through them as later ones do. A window that is not
    // visible loads its page too.
    std::string start = origin_prefix() + config_.start_page;
    webkit_web_view_load_uri(view_, start.c_str());
    if (config_.visible) gtk_widget_show_all(window_);
}

WebWindow::~WebWindow() {
    if (window_ != nullptr) {
        // Disconnected first, so that destroying the window here does not run on_destroy and
        // report an object already being destroyed to the shell. If the window went away earlier,
        // window_ is null and this part is skipped.
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }
    if (content_ != nullptr) {
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_unref(content_);
    }
}

void WebWindow::add_page_scripts(WebKitUserContentManager* manager) {
    std::vector<std::string> sources;
    // Scripts run in the order they are added, so the one carrying next_key_ comes before the
    // rest.
    sources.push_back(context::bridge_secrets_script(next_key_));
    sources.push_back(context::window_metadata_script(label_, label_));
    for (auto script : shell_.context().page_scripts) sources.emplace_back(script);
    sources.emplace_back(context::dialog_service_script());
    for (const auto& source : sources) {
        WebKitUserScript* script = document_start_script(source);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
}

// Success means that the script was queued or handed to WebKit, not that it ran: no callback is
// given, so errors in the script go unreported. The queue serves the first load only; during later
// loads scripts are handed over at once.
std::expected<void, std::string> WebWindow::eval(std::string script) {
    if (view_ == nullptr) return std::unexpected(std::string("the webview is gone"));
    if (!first_load_done_) {
        pending_scripts_.push_back(std::move(script));
        return {};
    }
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

bool WebWindow::is_visible() const { return window_ != nullptr && gtk_widget_get_visible(window_); }

void WebWindow::show() {
    // Showing a visible window changes nothing: a minimized one stays minimized.
    if (window_ != nullptr && !gtk_widget_get_visible(window_)) gtk_widget_show(window_);
}

void WebWindow::hide() {
    if (window_ != nullptr) gtk_widget_hide(window_);
}

void WebWindow::minimize() {
    if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
}

void WebWindow::toggle_maximize() {
    // The direction comes from state_, which changes only when GTK reports the new window state,
    // so a second call before that report repeats the same request.
    if (window_ == nullptr || !config_.resizable || !config_.maximizable) return;
    if (is_maximized()) {
        gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
        gtk_window_maximize(GTK_WINDOW(window_));
    }
}

bool WebWindow::is_focused() const {
    return window_ != nullptr && gtk_window_is_active(GTK_WINDOW(window_));
}

std::string WebWindow::page_url() const {
    const gchar* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    return uri != nullptr ? uri : "";
}

bool WebWindow::shows_local_content() const { return navigation_allowed(page_url()); }

int WebWindow::listen(std::string event, std::string target_kind, std::string target_label,
                      int handler) {
    // Ids start at 1 and go on counting when a new document clears the listeners. If the old page
    // used 1 and 2, the new one gets 3, so a stale id cannot name a new listener.
    int id = next_event_id_++;
    listeners_.push_back(
        Listener{std::move(event), id, handler, std::move(target_kind), std::move(target_label)});
    return id;
}

void WebWindow::unlisten(std::string_view event, int event_id) {
    std::erase_if(listeners_,
                  [&](const Listener& l) { return l.event == event && l.event_id == event_id; });
}

void WebWindow::deliver(std::string_view event, std::string_view payload,
                        const std::optional<std::string>& target_label) {
    for (const Listener& l : listeners_) {
        if (l.event != event) continue;
        // Without a target every listener of the event is served. With target "main", a listener
        // of kind "Any" is served whatever its label, and one of another kind only if its label is
        // "main".
        if (target_label && l.target_kind != "Any" && l.target_label != *target_label) continue;
        // The payload goes into the script as it stands, so it must already be JSON and not empty;
        // only the event name is quoted here. Handler 7 with id 3 and payload 5 gives
        // runCallback(7, {"event":...,"id":3,"payload":5}).
        std::string script = "window.__VTQ_INTERNALS__.runCallback(" + std::to_string(l.handler) +
                             ", {\"event\":" + commands::json_quote(event) +
                             ",\"id\":" + std::to_string(l.event_id) +
                             ",\"payload\":" + std::string(payload) + "});";
        (void)eval(std::move(script));
    }
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
    on_main_thread([&] { static_cast<WebWindow*>(self)->handle_message(value, reply); });
    // TRUE tells WebKit that the message is taken; the answer goes through the reply, which may
    // happen after this returns.
    return TRUE;
}

void WebWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    commands::Responder respond = page_responder(shell_, reply);
    // The callback judges the call by its head (name and key). An error from the reader goes back
    // to the page as a rejection, and only a call that passed reaches the switch.
    auto call = read_gated_call(value, [this](const PageCall& head) {
        // The key of this document that the call names, if any.
        std::string_view document_key = document_keys_.empty() ? "" : document_keys_.back();
        // Several keys may be candidates, because WebKit does not say which scripts the document
        // received. The matching one is handed to the gate; if none matches, the newest stays, and
        // the gate still makes the decision. Before the first commit the key is empty.
        for (const std::string& k : document_keys_) {
            if (context::bridge_key_matches(context::Caller{{}, {}, {}, head.key, k})) {
                document_key = k;
            }
        }
        context::Caller caller{label_, label_,
                               context::PageOrigin{shows_local_content(), page_url()}, head.key,
                               document_key};
        return context::gate_command(*shell_.context().permissions, head.name, caller);
    });
    if (!call) return respond(std::unexpected(call.error()));
    switch (call->decision.kind) {
        case context::GateDecision::Kind::Refused:
            return;  // never: the reader answers refusals
        case context::GateDecision::Kind::OwnCommand:
            return shell_.invoke(call->name, call->args, std::move(respond));
        case context::GateDecision::Kind::PluginCommand:
            return run_plugin_command(shell_, *this, call->decision.group, call->decision.command,
                                      call->args, std::move(respond));
    }
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    on_main_thread([&] {
        auto* w = static_cast<WebWindow*>(self);
        if (event == WEBKIT_LOAD_COMMITTED) {
            // The new document has none of the old one's callbacks.
            w->listeners_.clear();
            w->accept_committed_keys();
        } else if (event == WEBKIT_LOAD_FINISHED) {
            if (diagnostics_enabled())
                std::printf("shell: page-loaded %s\n", w->page_url().c_str());
            if (!w->first_load_done_) {
                // Set before the queue is flushed, otherwise eval would put every script back into
                // it. WebKit also reports a finished load after a failed one, so the queue is
                // released then as well.
                w->first_load_done_ = true;
                auto scripts = std::move(w->pending_scripts_);
                for (auto& s : scripts) (void)w->eval(std::move(s));
            }
        }
    });
}

void WebWindow::install_next_key() {
    // Replaced while the navigation waits for its policy answer: the page's process receives the
    // new scripts before that answer, hence before it creates the document. Replacing them at the
    // commit instead would race with the injection into the document being committed.
    next_key_ = server::random_url_safe_token();
    keys_since_commit_.push_back(next_key_);
    // Removes the user scripts only; the "vtq" message handler stays registered. The whole set is
    // rebuilt because the key is written into one script's text and the order has to be kept.
    webkit_user_content_manager_remove_all_scripts(content_);
    add_page_scripts(content_);
}

void WebWindow::accept_committed_keys() {
    // The committed document was given one of the keys installed since the last commit (frames'
    // navigations also pass the policy); the keys of the document it replaced are dropped.
    document_keys_ = std::move(keys_since_commit_);
    // The installed scripts still hold next_key_, so a document committed without a further policy
    // decision would use it. Example: the constructor installs k0 and a navigation k1; the commit
    // accepts k0 and k1 and starts the new list with k1. A navigation to k2 then makes the next
    // commit accept k1 and k2.
    keys_since_commit_ = {next_key_};
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
    // FALSE leaves the decision to WebKit's default handling, here for new-window and response
    // decisions.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(request);
    // The window shows the embedded build (the update page is one of its paths) and nothing else:
    // no web page, no dropped file, and no about:blank or srcdoc frame, which would share the
    // page's origin and reach its interface. Frames of other addresses the policy already stops.
    if (!navigation_allowed(uri != nullptr ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Done before returning, since returning FALSE lets the navigation proceed. A refused
    // navigation never gets here and leaves keys and scripts as they were.
    on_main_thread([&] { static_cast<WebWindow*>(self)->install_next_key(); });
    return FALSE;
}

void WebWindow::on_title(GObject*, GParamSpec*, gpointer self) {
    if (!diagnostics_enabled()) return;
    auto* w = static_cast<WebWindow*>(self);
    const gchar* title = webkit_web_view_get_title(w->view_);
    std::printf("shell: page-title %s\n", title != nullptr ? title : "");
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    // The is_fullscreen, is_maximized, is_minimized and is_always_on_top getters read this copy,
    // so they tell the last state GTK reported. FALSE lets other handlers see the event.
    static_cast<WebWindow*>(self)->state_ = event->new_window_state;
    return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    on_main_thread([&] {
        auto* w = static_cast<WebWindow*>(self);
        // GTK is destroying both widgets, so the pointers are cleared before the shell is told:
        // alive() is then already false and eval refuses. The notice comes last, so nothing here
        // uses the window object after it.
        w->window_ = nullptr;
        w->view_ = nullptr;
        w->shell_.window_closed(w);
    });
}

}  // namespace vtq::shell
