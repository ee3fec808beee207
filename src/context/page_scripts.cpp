#include "context/page_scripts.hpp"

#include <fmt/format.h>

#include "commands/command_args.hpp"

namespace vtq::context {

namespace {

// Calls go through the script message handler "vtq". The shell answers with the JSON text
// {"ok":true,"value":...} or {"ok":false,"error":"..."} as the reply's message, which arrives as
// the message of the call's rejection (page_bridge.hpp says why); any other outcome is WebKit's
// own. Host events arrive through runCallback.
constexpr std::string_view kPageInterface = R"js((function () {
  'use strict';
  if (window.__VTQ__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var bridge = handlers && handlers.vtq;
  // The secrets of this document, taken into this closure and removed from the page at once.
  var secrets = window.__VTQ_BRIDGE__ || {};
  delete window.__VTQ_BRIDGE__;
  if (!bridge) return;
  var bridgeKey = String(secrets.key || '');
  var meta = window.__VTQ_METADATA__ ||
      {currentWindow: {label: 'main'}, currentWebview: {windowLabel: 'main', label: 'main'}};
  var callbacks = new Map();
  var nextId = 1;
  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, {fn: fn, once: !!once});
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function runCallback(id, data) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  }
  function clean(args) {
    var out = {};
    if (args === undefined || args === null) return out;
    Object.keys(args).forEach(function (k) { if (args[k] !== undefined) out[k] = args[k]; });
    return out;
  }
  function answerOf(text) {
    try {
      var parsed = JSON.parse(text);
      return parsed !== null && typeof parsed === 'object' && typeof parsed.ok === 'boolean' ? parsed : null;
    } catch (e) {
      return null;
    }
  }
  function send(cmd, args) {
    return bridge.postMessage({cmd: String(cmd), args: clean(args), key: bridgeKey}).then(function () {
      throw 'the shell did not answer ' + String(cmd);
    }, function (e) {
      var answer = answerOf(e && e.message);
      if (!answer) throw e;
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  // The local API's address and token are handed once per document, to the first taker (the
  // page's own request module, which keeps them in its closure); never through invoke.
  var LOCAL_API = 'local_api_address';
  var localApiTaken = false;
  function takeLocalApi() {
    if (localApiTaken) return Promise.reject('Command ' + LOCAL_API + ' not allowed by ACL');
    localApiTaken = true;
    return send(LOCAL_API);
  }
  function invoke(cmd, args) {
    if (String(cmd) === LOCAL_API) return Promise.reject('Command ' + LOCAL_API + ' not allowed by ACL');
    return send(cmd, args);
  }
  function targetOf(t) {
    if (t === undefined || t === null) return {kind: 'Any'};
    if (typeof t === 'string') return {kind: 'AnyLabel', label: t};
    return t;
  }
  var event = {
    listen: function (name, handler, options) {
      var handlerId = transformCallback(handler);
      return invoke('plugin:event|listen',
                    {event: name, target: targetOf(options && options.target), handler: handlerId})
          .then(function (eventId) {
            return function unlisten() {
              unregisterCallback(handlerId);
              return invoke('plugin:event|unlisten', {event: name, eventId: eventId});
            };
          });
    },
    once: function (name, handler, options) {
      var stop = null;
      return event.listen(name, function (e) {
        if (stop) stop();
        handler(e);
      }, options).then(function (u) { stop = u; return u; });
    },
    emit: function (name, payload) {
      return invoke('plugin:event|emit', {event: name, payload: payload});
    },
    emitTo: function (target, name, payload) {
      return invoke('plugin:event|emit_to', {target: targetOf(target), event: name, payload: payload});
    }
  };
  var windowCommands = ['minimize', 'internal_toggle_maximize', 'is_fullscreen', 'is_maximized',
    'is_minimized', 'is_visible', 'is_focused', 'is_decorated', 'is_resizable', 'is_closable',
    'is_maximizable', 'is_minimizable', 'is_enabled', 'is_always_on_top', 'title', 'inner_size',
    'outer_size', 'inner_position', 'outer_position', 'scale_factor', 'theme', 'current_monitor'];
  function camel(name) {
    return name.replace(/^internal_/, '').replace(/_([a-z])/g, function (m, c) { return c.toUpperCase(); });
  }
  function windowHandle(label) {
    var w = {label: label};
    windowCommands.forEach(function (cmd) {
      w[camel(cmd)] = function () { return invoke('plugin:window|' + cmd, {label: label}); };
    });
    w.listen = function (name, handler) {
      return event.listen(name, handler, {target: {kind: 'Window', label: label}});
    };
    return w;
  }
  function webviewHandle(windowLabel, label) {
    return {
      label: label,
      windowLabel: windowLabel,
      position: function () { return invoke('plugin:webview|webview_position', {label: label}); },
      size: function () { return invoke('plugin:webview|webview_size', {label: label}); }
    };
  }
  function directory(name) {
    return function () { return invoke('plugin:path|resolve_directory', {directory: name}); };
  }
  var api = {
    core: Object.freeze({invoke: invoke, transformCallback: transformCallback}),
    // What the page sends to the local API on every request: header `header` with the token of
    // take(), which answers {url, token} once the back end has bound its address.
    localApi: Object.freeze({header: 'X-VTQ-Local-Token', take: takeLocalApi}),
    event: Object.freeze(event),
    window: Object.freeze({
      getCurrentWindow: function () { return windowHandle(meta.currentWindow.label); },
      getAllWindows: function () {
        return invoke('plugin:window|get_all_windows').then(function (l) { return l.map(windowHandle); });
      },
      primaryMonitor: function () { return invoke('plugin:window|primary_monitor'); },
      availableMonitors: function () { return invoke('plugin:window|available_monitors'); },
      monitorFromPoint: function (x, y) { return invoke('plugin:window|monitor_from_point', {x: x, y: y}); },
      cursorPosition: function () { return invoke('plugin:window|cursor_position'); }
    }),
    webview: Object.freeze({
      getCurrentWebview: function () {
        return webviewHandle(meta.currentWebview.windowLabel, meta.currentWebview.label);
      },
      getAllWebviews: function () {
        return invoke('plugin:webview|get_all_webviews').then(function (l) {
          return l.map(function (w) { return webviewHandle(w.windowLabel, w.label); });
        });
      }
    }),
    app: Object.freeze({
      getName: function () { return invoke('plugin:app|name'); },
      getVersion: function () { return invoke('plugin:app|version'); },
      getIdentifier: function () { return invoke('plugin:app|identifier'); },
      getShellVersion: function () { return invoke('plugin:app|shell_version'); },
      getBundleType: function () { return invoke('plugin:app|bundle_type'); }
    }),
    path: Object.freeze({
      join: function () { return invoke('plugin:path|join', {paths: Array.prototype.slice.call(arguments)}); },
      resolve: function () { return invoke('plugin:path|resolve', {paths: Array.prototype.slice.call(arguments)}); },
      normalize: function (p) { return invoke('plugin:path|normalize', {path: p}); },
      basename: function (p, ext) { return invoke('plugin:path|basename', {path: p, ext: ext}); },
      dirname: function (p) { return invoke('plugin:path|dirname', {path: p}); },
      extname: function (p) { return invoke('plugin:path|extname', {path: p}); },
      isAbsolute: function (p) { return invoke('plugin:path|is_absolute', {path: p}); },
      appDataDir: directory('AppData'),
      appLocalDataDir: directory('AppLocalData'),
      appLogDir: directory('AppLog'),
      appCacheDir: directory('AppCache'),
      homeDir: directory('Home'),
      tempDir: directory('Temp')
    })
  };
  Object.defineProperty(window, '__VTQ_INTERNALS__', {value: Object.freeze({
    invoke: invoke, transformCallback: transformCallback, unregisterCallback: unregisterCallback,
    runCallback: runCallback, metadata: meta})});
  Object.defineProperty(window, '__VTQ__', {value: api, enumerable: true});
})();
)js";

constexpr std::string_view kDialogGroup = R"js((function () {
  var api = window.__VTQ__;
  if (!api) return;
  var invoke = api.core.invoke;
  function opts(o) { return typeof o === 'string' ? {title: o} : (o || {}); }
  function ask(cmd) {
    return function (message, options) {
      var o = opts(options);
      return invoke('plugin:dialog|' + cmd, {message: String(message), title: o.title, kind: o.kind,
                                              okLabel: o.okLabel, cancelLabel: o.cancelLabel});
    };
  }
  Object.defineProperty(api, 'dialog', {enumerable: true, value: Object.freeze({
    ask: ask('ask'),
    confirm: ask('confirm'),
    message: ask('message'),
    open: function (options) { return invoke('plugin:dialog|open', {options: options || {}}); },
    save: function (options) { return invoke('plugin:dialog|save', {options: options || {}}); }
  })});
})();
)js";

constexpr std::string_view kLogGroup = R"js((function () {
  var api = window.__VTQ__;
  if (!api) return;
  var invoke = api.core.invoke;
  function at(level) {
    return function (message, options) {
      return invoke('plugin:log|log', {level: level, message: String(message),
                                       keyValues: options && options.keyValues});
    };
  }
  var log = {trace: at(1), debug: at(2), info: at(3), warn: at(4), error: at(5)};
  log.attachConsole = function () {
    var levels = {log: 3, debug: 2, info: 3, warn: 4, error: 5};
    Object.keys(levels).forEach(function (name) {
      var original = console[name].bind(console);
      console[name] = function () {
        original.apply(null, arguments);
        var text = Array.prototype.map.call(arguments, String).join(' ');
        invoke('plugin:log|log', {level: levels[name], message: text}).catch(function () {});
      };
    });
    return Promise.resolve(function detach() {});
  };
  Object.defineProperty(api, 'log', {enumerable: true, value: Object.freeze(log)});
})();
)js";

constexpr std::string_view kProcessGroup = R"js((function () {
  var api = window.__VTQ__;
  if (!api) return;
  var invoke = api.core.invoke;
  Object.defineProperty(api, 'process', {enumerable: true, value: Object.freeze({
    exit: function (code) { return invoke('plugin:process|exit', {code: code === undefined ? 0 : code}); },
    relaunch: function () { return invoke('plugin:process|restart'); }
  })});
})();
)js";

constexpr std::string_view kDialogService = R"js((function () {
  var api = window.__VTQ__;
  if (!api || !api.dialog) return;
  window.alert = function (message) { api.dialog.message(String(message)); };
  window.confirm = function (message) { return api.dialog.confirm(String(message)); };
})();
)js";

}  // namespace

const std::array<std::string_view, 4>& global_page_scripts() {
    static const std::array<std::string_view, 4> scripts = {kPageInterface, kDialogGroup, kLogGroup,
                                                            kProcessGroup};
    return scripts;
}

std::string_view dialog_service_script() { return kDialogService; }

std::string bridge_secrets_script(std::string_view bridge_key) {
    return fmt::format(
        "Object.defineProperty(window, '__VTQ_BRIDGE__', {{configurable: true, value: "
        "Object.freeze({{key: {0}}})}});",
        commands::json_quote(bridge_key));
}

std::string window_metadata_script(std::string_view window_label, std::string_view webview_label) {
    return fmt::format(
        "Object.defineProperty(window, '__VTQ_METADATA__', {{value: Object.freeze({{"
        "currentWindow: {{label: {0}}}, currentWebview: {{windowLabel: {0}, label: {1}}}}})}});",
        commands::json_quote(window_label), commands::json_quote(webview_label));
}

}  // namespace vtq::context
