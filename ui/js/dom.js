// What every screen shares on the page: its elements, the pages and the way between them, the
// floating message, questions and panels, the fields that take typed amounts, and the busy state
// (a button stays disabled while its work runs, so that a slow answer cannot be doubled).
(function (root, factory) {
  'use strict';
  root.VTQ.dom = factory(root.document, root.VTQ.api, root.VTQ.host);
})(this, function (document, api, host) {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };

  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'onclick') e.onclick = attrs[k];
      else if (k === 'className') e.className = attrs[k];
      else e.setAttribute(k, attrs[k]);
    });
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  // The cash desk hooks in what follows each piece of work and each dialog closed (the screen
  // drawn again, then the scan field's focus and the codes waiting) and what work waits for
  // before it starts (the saves still out: the work reads what they store).
  var hooks = {render: function () {}, afterAction: function () {}, settled: function () { return Promise.resolve(); }};
  function setHooks(h) { Object.assign(hooks, h); }

  // An amount or quantity typed in a field: the parsed value, or the refusal shown in the field.
  function typed(input, parse) {
    var r = parse(input.value);
    input.setCustomValidity(r.ok ? '' : r.error);
    if (!r.ok) {
      input.reportValidity();
      input.oninput = function () { input.setCustomValidity(''); };
      throw new api.ApiFailure(0, r.error);
    }
    return r;
  }

  // --- feedback --------------------------------------------------------------------------------
  // The message floats over the screen: an error stays until it is closed or the next action
  // starts; a success fades on its own.
  var SUCCESS_SHOWN_MS = 4000;
  var messageTimer = null;
  // opts.stale: the message no longer applies once the desk moves on (movedOn), as that of a
  // request that got no answer. opts.stays: a success that stays until the next action, for
  // what the cashier must read before he goes on (the cash desk this workstation now is).
  // opts.behind: told only when no error is in view (a background pass's refusal never takes the
  // place of what an action of the cashier told); answers whether it was shown.
  var staleShown = false;
  function message(text, kind, opts) {
    kind = kind || 'error';
    if (opts && opts.behind && shownMessage() && shownMessage().kind === 'error') return false;
    clearTimeout(messageTimer);
    staleShown = !!(opts && opts.stale);
    $('message-text').textContent = text;
    // The header shows three lines of it; the whole text on hover.
    $('message-text').title = text;
    $('message-bar').className = 'message-bar ' + kind;
    $('message-bar').hidden = false;
    fitMessage();
    if (kind === 'success' && !(opts && opts.stays)) {
      messageTimer = setTimeout(function () {
        $('message-bar').classList.add('fading');
        messageTimer = setTimeout(clearMessage, 400);
      }, SUCCESS_SHOWN_MS);
    }
    return true;
  }
  // The message in view: {text, kind}, or null.
  function shownMessage() {
    if ($('message-bar').hidden) return null;
    return {text: $('message-text').textContent, kind: $('message-bar').classList.contains('error') ? 'error' : 'success'};
  }
  function clearMessage() { clearTimeout(messageTimer); staleShown = false; $('message-bar').hidden = true; fitMessage(); }
  // The desk moved on (the next ticket is on the screen): a message that no longer applies goes.
  function movedOn() { if (staleShown) clearMessage(); }
  // A message takes the place of the brand and version in the header; one that needs more room
  // than three lines there (a narrow window, a long text) takes the header's whole width on a row
  // of its own under its buttons, where it is read whole.
  function fitMessage() {
    var header = $('message-bar').parentElement, text = $('message-text');
    header.classList.remove('message-wide');
    if ($('message-bar').hidden) return;
    if (text.scrollHeight > text.clientHeight + 1 || text.getBoundingClientRect().width < 240) header.classList.add('message-wide');
  }
  if (typeof ResizeObserver === 'function') {
    var lastWidth = null;
    new ResizeObserver(function (entries) {
      var w = entries[0].contentRect.width;
      if (w !== lastWidth) { lastWidth = w; fitMessage(); }
    }).observe(document.documentElement);
  }
  // A fault of the page itself (a script error, the webview's storage refusing) is told in words
  // with what to do; its own text goes to the console.
  var PAGE_FAULT = 'La caisse a rencontré une erreur inattendue. Réessayez ; si cela se répète, rechargez la page (F5) ' +
      'ou appelez le support.';
  var PAGE_FAULTS = /^(TypeError|ReferenceError|SyntaxError|RangeError|QuotaExceededError|InvalidStateError|DataError|OperationError)$/;
  function showError(err) {
    if (err && err.name !== 'ApiFailure' && PAGE_FAULTS.test(err.name || '')) {
      console.error(err);
      message(PAGE_FAULT, 'error');
      return;
    }
    message(err && err.name === 'ApiFailure' ? err.message : (err && err.message) || api.DEFAULT_ERROR, 'error',
            {stale: !!(err && (err.unreachable || err.stale))});
  }

  // The body shows busy while work runs and while what it left to finish (the saves) is out.
  var running = 0, held = 0;
  function showBusy() { document.body.classList.toggle('busy', running > 0 || held > 0); }
  function holdBusy(promise) {
    held += 1;
    showBusy();
    var free = function () { held -= 1; showBusy(); };
    promise.then(free, free);
  }
  function isBusy() { return running > 0; }
  // change: the work changes the basket (a scan, a quantity...): it starts without waiting for
  // the saves still out, whose order it keeps. opts.keepMessage: the message shown stays (a scan
  // queued behind a refused one leaves the refusal in view).
  function busy(button, work, change, opts) {
    if (button && button.disabled) return Promise.resolve();
    if (button) button.disabled = true;
    running += 1;
    showBusy();
    if (!(opts && opts.keepMessage)) clearMessage();
    var start = change ? work : function () { return hooks.settled().then(work); };
    // The outermost work takes its turn with the sync-up; work started inside it runs at once.
    var run = running === 1 ? api.exclusive(start) : Promise.resolve().then(work);
    return run.catch(showError).then(function () {
      running -= 1;
      showBusy();
      if (button) button.disabled = false;
      hooks.render();
      if (running === 0) hooks.afterAction();
    });
  }

  // --- focus -------------------------------------------------------------------------------------
  // The controls a key can reach in a box: shown, enabled and in the tab order.
  var CONTROLS = 'button, input, select, textarea, a[href], [tabindex]';
  function isShown(e) {
    return !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  }
  function controlsIn(box) {
    return Array.prototype.filter.call(box.querySelectorAll(CONTROLS), function (e) {
      return !e.disabled && e.tabIndex >= 0 && isShown(e);
    });
  }
  // The focus where the next key goes on a page just shown: the first of `wanted` that can take
  // it, else the page's first control. An open dialog keeps it.
  function focusPage(wanted) {
    if (dialogOpen()) return;
    var page = current.page && $(current.page + '-page');
    var first = (wanted || []).filter(function (e) { return e && !e.disabled && isShown(e); })[0] ||
        (page ? controlsIn(page)[0] : null);
    if (first && document.activeElement !== first) first.focus();
  }

  // --- questions and panels ------------------------------------------------------------------------
  // An open dialog takes the focus: its first field, else the given button.
  function focusDialog(box, button) {
    var field = box.querySelector('input:not([disabled]), select:not([disabled]), textarea:not([disabled])');
    (field || button).focus();
  }
  function dialogOpen() { return !$('panel').hidden || !$('modal').hidden; }
  // The dialog that has the keys: a question asked over a panel is above it.
  function topDialog() { return !$('modal').hidden ? $('modal') : !$('panel').hidden ? $('panel') : null; }

  // An open dialog keeps the focus: Tab and Shift+Tab go round its own controls, never to the
  // screen behind it, and a focus that lands behind it (a script, a click through) comes back.
  // The message's own close button stays reachable by the pointer: it is drawn over the dialog.
  function keepFocusIn(e) {
    var box = topDialog();
    // WebKitGTK names Shift+Tab's key "Unidentified" (GTK's ISO_Left_Tab); its code stays "Tab".
    if (!box || (e.key !== 'Tab' && e.code !== 'Tab') || e.altKey || e.ctrlKey || e.metaKey) return;
    var all = controlsIn(box);
    e.preventDefault();
    if (!all.length) return;
    var at = all.indexOf(document.activeElement);
    var next = at < 0 ? (e.shiftKey ? all.length - 1 : 0) : (at + (e.shiftKey ? all.length - 1 : 1)) % all.length;
    all[next].focus();
  }
  function focusBack(e) {
    var box = topDialog();
    if (!box || box.contains(e.target) || e.target === $('message-close')) return;
    var all = controlsIn(box);
    if (all.length) all[0].focus();
  }
  document.addEventListener('keydown', keepFocusIn, true);
  document.addEventListener('focusin', focusBack);

  // What had the focus when a dialog opened gets it back when the dialog closes, where the screen
  // does not give it elsewhere (the cash desk's scan field).
  var opener = null;
  function noteOpener() {
    var at = document.activeElement;
    if (!dialogOpen()) opener = at && at !== document.body ? at : null;
  }
  function giveFocusBack() {
    if (dialogOpen()) return;
    var at = document.activeElement;
    if (at && at !== document.body && isShown(at)) return;
    if (isShown(opener) && !opener.disabled) opener.focus();
    else focusPage();
  }

  function ask(title, text) {
    return new Promise(function (resolve) {
      noteOpener();
      $('modal-title').textContent = title;
      $('modal-text').textContent = text;
      $('modal').hidden = false;
      focusDialog($('modal'), $('modal-no'));
      function done(answer) {
        $('modal').hidden = true;
        $('modal-yes').onclick = $('modal-no').onclick = null;
        // A question asked over a panel gives the focus back to the panel, not to the page's body.
        if (!$('panel').hidden) focusDialog($('panel'), $('panel-close'));
        resolve(answer);
        hooks.afterAction();
        giveFocusBack();
      }
      $('modal-yes').onclick = function () { done(true); };
      $('modal-no').onclick = function () { done(false); };
    });
  }

  // A panel's body that scrolls (a long report in a small window) takes the focus in its turn, so
  // that the arrows and Page Down scroll it.
  function scrollTurn() {
    var body = $('panel-body');
    if (body.scrollHeight > body.clientHeight + 1) body.setAttribute('tabindex', '0');
    else body.removeAttribute('tabindex');
  }
  if (typeof ResizeObserver === 'function') new ResizeObserver(scrollTurn).observe($('panel-body'));

  // Enter in a field of a panel applies its action: the button on the field's own row, else the
  // panel's main button. A form of the panel (a search, a card's number) submits itself.
  $('panel').addEventListener('keydown', function (e) {
    if (e.key !== 'Enter' || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    var field = e.target.closest && e.target.closest('input:not([type="checkbox"]), select');
    if (!field || field.form) return;
    var row = field.closest('.list-row');
    var go = (row && row.querySelector('button:not([disabled])')) || $('panel-actions').querySelector('.button.primary:not([disabled])');
    if (!go) return;
    e.preventDefault();
    go.click();
  });

  // A panel: `build` fills its body and may add its own buttons to `actions`, beside "Fermer",
  // where they stay in view however long the body is.
  function panel(title, build) {
    noteOpener();
    $('panel-title').textContent = title;
    var body = $('panel-body');
    body.textContent = '';
    $('panel-actions').textContent = '';
    build(body, $('panel-actions'));
    $('panel').hidden = false;
    scrollTurn();
    focusDialog($('panel'), $('panel-close'));
  }
  function closePanel() {
    if ($('panel').hidden) return;
    $('panel').hidden = true;
    hooks.afterAction();
    giveFocusBack();
  }

  // --- pages -----------------------------------------------------------------------------------
  var PAGES = ['signin', 'landing', 'syncdown', 'settings', 'session', 'cashdesk', 'update'];
  var PATHS = {signin: '/auth/signin', landing: '/apps/cashdesk', syncdown: '/apps/cashdesk/sync-down',
               settings: '/apps/cashdesk/settings', session: '/apps/cashdesk/session',
               cashdesk: '/apps/cashdesk/main', update: '/update-app'};
  var current = {page: null};

  function showPage(name, replace) {
    $('boot').hidden = true;
    $('app').hidden = false;
    PAGES.forEach(function (p) { $(p + '-page').hidden = p !== name; });
    current.page = name;
    var path = PATHS[name];
    if (path && location.pathname !== path) {
      if (replace) history.replaceState({page: name}, '', path); else history.pushState({page: name}, '', path);
    }
    var s = host.session();
    $('user-box').hidden = !s || name === 'signin';
    $('user-name').textContent = s && s.user ? s.user.LIB : '';
  }
  function currentPage() { return current.page; }

  // The screens open one another by name: each screen's file says how it opens.
  var openers = {};
  function screen(name, open) { openers[name] = open; }
  function open(name) { return openers[name].apply(null, Array.prototype.slice.call(arguments, 1)); }

  return {$: $, el: el, setHooks: setHooks, typed: typed, message: message, shownMessage: shownMessage, clearMessage: clearMessage, movedOn: movedOn,
          showError: showError, busy: busy, holdBusy: holdBusy, isBusy: isBusy, focusDialog: focusDialog, dialogOpen: dialogOpen,
          focusPage: focusPage,
          ask: ask, panel: panel, closePanel: closePanel, PATHS: PATHS, showPage: showPage, currentPage: currentPage,
          screen: screen, open: open};
});
