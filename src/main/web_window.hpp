#pragma once
// One window of the shell: a GTK window holding a webview that shows the embedded web application,
// with the page scripts, the bridge from the page and the page's event listeners.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/configuration.hpp"

namespace vtq::shell {

class Shell;

// Whether the window may go to `uri`: the embedded build's own pages only.
bool navigation_allowed(std::string_view uri);

class WebWindow {
  public:
    WebWindow(Shell& shell, const context::WindowConfig& config, WebKitWebContext* web_context);
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const { return label_; }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    WebKitWebView* web_view() const { return view_; }
    bool alive() const { return window_ != nullptr; }

    // Runs a script in the page; before the first page has loaded it waits for that load.
    std::expected<void, std::string> eval(std::string script);

    bool is_visible() const;
    void show();
    void hide();
    void minimize();
    void toggle_maximize();
    bool is_fullscreen() const { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
    bool is_maximized() const { return state_ & GDK_WINDOW_STATE_MAXIMIZED; }
    bool is_minimized() const { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
    bool is_always_on_top() const { return state_ & GDK_WINDOW_STATE_ABOVE; }
    bool is_focused() const;
    const context::WindowConfig& config() const { return config_; }

    // Whether the page now shown comes from the embedded assets, and its address.
    bool shows_local_content() const;
    std::string page_url() const;

    // Page listeners of host events; a new document starts without any.
    int listen(std::string event, std::string target_kind, std::string target_label, int handler);
    void unlisten(std::string_view event, int event_id);
    void deliver(std::string_view event, std::string_view payload,
                 const std::optional<std::string>& target_label);

  private:
    struct Listener {
        std::string event;
        int event_id;
        int handler;
        std::string target_kind;
        std::string target_label;
    };

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_title(GObject*, GParamSpec*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void add_page_scripts(WebKitUserContentManager* manager);
    void install_next_key();
    void accept_committed_keys();

    Shell& shell_;
    context::WindowConfig config_;
    std::string label_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    guint state_ = 0;
    bool first_load_done_ = false;
    std::vector<std::string> pending_scripts_;
    // Bridge keys: those the document now shown may hold (none before the first commit), the
    // one in the scripts for the next document, and those installed since the last commit.
    std::vector<std::string> document_keys_;
    std::string next_key_;
    std::vector<std::string> keys_since_commit_;
    std::vector<Listener> listeners_;
    int next_event_id_ = 1;
};

}  // namespace vtq::shell
