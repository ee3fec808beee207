// The page benchmark's probe: runs in every document of the page before the page's own scripts,
// after the rig's stand-in of the shell (whose hand-over names the local API), and times one action
// at a time.
//
// How an action is timed:
// - start: the first keydown or click after arm(), taken in a capture listener on window (it runs
//   before any listener of the page), on performance.now();
// - the requests: fetch and XMLHttpRequest are wrapped; every call to the local API counts as in flight, and each made
//   after the start is kept with its method, path, headers, body and status, its start and its end,
//   the end being when the page has read the answer's body (or, for an answer the page does not
//   read, when its headers came);
// - idle: the action's own screen condition has been met once (a list of checks on DOM ids given to
//   arm(), e.g. one more row in the lines table), no request to the local API is in flight and the
//   page's busy state (the class "busy" on body) is off. Every request's start and end and every DOM
//   change re-check it; when it turns idle, the first animation frame after is the end, i.e. the frame
//   that paints the settled screen. Any request or busy state after that moves the end on, unless the
//   page stayed idle for QUIET_MS first: then the action is over and the end stands.
// - an action that reloads the page (the Z closing) keeps its start and requests in session storage
//   when the document goes, and the new document's probe takes them up and goes on timing.
// Times are absolute (performance.timeOrigin + performance.now()) so that they survive the reload.
export function benchProbe() {
  var apiOrigin = (window.__VTQ_LOCAL_API__ || {}).url;
  if (!apiOrigin) throw new Error('bench probe: no local API handed over');
  var QUIET_MS = 200;
  var KEY = 'vtq.bench.carry';
  var now = function () { return performance.timeOrigin + performance.now(); };
  var st = null;       // the action being timed, or null
  var inflight = 0;
  var observer = null;
  var rafPending = false;
  var waiters = [];

  function busy() { return !!(document.body && document.body.classList.contains('busy')); }
  function shown(e) {
    var r = e && e.getBoundingClientRect();
    return !!(r && r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden');
  }
  // One check of the screen condition: {sel, count} | {sel, text} | {sel, notText} | {sel, shown}.
  function holds(c) {
    if (c.count !== undefined) return document.querySelectorAll(c.sel).length === c.count;
    var e = document.querySelector(c.sel);
    if (c.shown !== undefined) return shown(e) === c.shown;
    var text = e ? e.textContent : null;
    if (c.text !== undefined) return text === c.text;
    if (c.notText !== undefined) return text !== null && text !== c.notText;
    return false;
  }
  function idleNow() {
    if (!st.condMet) st.condMet = st.cond.every(holds);
    return st.condMet && inflight === 0 && !busy();
  }
  function check() {
    if (!st || st.start === null || st.done) return;
    if (!idleNow()) { st.idleAt = null; return; }
    if (st.idleAt !== null || rafPending) return;
    rafPending = true;
    requestAnimationFrame(function () {
      rafPending = false;
      if (!st || st.done || st.idleAt !== null || !idleNow()) return;
      var at = now();
      st.idleAt = at;
      setTimeout(function () {
        if (st && !st.done && st.idleAt === at && idleNow()) finish();
      }, QUIET_MS);
    });
  }
  function finish() {
    st.done = true;
    if (observer) observer.disconnect();
    observer = null;
    var out = result();
    waiters.splice(0).forEach(function (w) { w(out); });
  }
  function result() {
    return {start: st.start, end: st.idleAt, done: st.done, condMet: st.condMet, inflight: inflight, busy: busy(),
            requests: st.requests};
  }
  function observe() {
    if (observer) observer.disconnect();
    observer = new MutationObserver(check);
    observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
  }
  function begin(e) {
    if (!st || st.start !== null || (e.type === 'keydown' && e.key !== st.key)) return;
    st.start = now();
    observe();
    check();
  }
  window.addEventListener('keydown', begin, true);
  window.addEventListener('click', begin, true);

  // A local request under way: kept when an action is being timed, in flight until the function
  // answered (called once) ends it.
  function started(rec) {
    rec.t0 = now();
    rec.t1 = null;
    if (st && st.start !== null && !st.done) st.requests.push(rec);
    inflight += 1;
    var ended = false;
    return function () {
      if (ended) return;
      ended = true;
      rec.t1 = now();
      inflight -= 1;
      check();
    };
  }

  var origFetch = window.fetch;
  window.fetch = function (input, init) {
    var url = typeof input === 'string' ? input : input.url;
    if (url.indexOf(apiOrigin) !== 0) return origFetch.apply(this, arguments);
    var headers = {};
    var given = (init && init.headers) || {};
    if (typeof given.forEach === 'function') given.forEach(function (v, k) { headers[k] = v; });
    else Object.keys(given).forEach(function (k) { headers[k] = given[k]; });
    var rec = {method: (init && init.method) || 'GET', path: url.slice(apiOrigin.length), headers: headers,
               body: init && typeof init.body === 'string' ? init.body : null};
    var end = started(rec);
    return origFetch.apply(this, arguments).then(function (response) {
      rec.status = response.status;
      rec.bytes = Number(response.headers.get('content-length')) || null;
      var read = false;
      ['text', 'json', 'arrayBuffer', 'blob'].forEach(function (m) {
        var orig = response[m];
        response[m] = function () {
          read = true;
          return orig.call(response).then(function (v) { end(); return v; }, function (err) { end(); throw err; });
        };
      });
      // The page's own handler runs before this timer: an answer it does not read ends here.
      setTimeout(function () { if (!read) end(); }, 0);
      return response;
    }, function (err) { end(); throw err; });
  };

  // The page's large reads go through XMLHttpRequest: each is kept the same way, its end when
  // its whole answer came (loadend).
  var origOpen = XMLHttpRequest.prototype.open, origSetHeader = XMLHttpRequest.prototype.setRequestHeader;
  var origSend = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url) {
    this.__vtqRec = String(url).indexOf(apiOrigin) === 0
      ? {method: method, path: String(url).slice(apiOrigin.length), headers: {}, body: null} : null;
    return origOpen.apply(this, arguments);
  };
  XMLHttpRequest.prototype.setRequestHeader = function (k, v) {
    if (this.__vtqRec) this.__vtqRec.headers[k] = v;
    return origSetHeader.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function (body) {
    var rec = this.__vtqRec, x = this;
    if (rec) {
      rec.body = typeof body === 'string' ? body : null;
      var end = started(rec);
      x.addEventListener('loadend', function () {
        rec.status = x.status;
        rec.bytes = Number(x.getResponseHeader('content-length')) || null;
        end();
      });
    }
    return origSend.apply(this, arguments);
  };

  // The document goes (a reload): the action goes on in the next one.
  window.addEventListener('pagehide', function () {
    if (st && st.start !== null && !st.done) {
      try { sessionStorage.setItem(KEY, JSON.stringify(st)); } catch (e) { /* too big: the action times out */ }
    }
  });
  var carried = null;
  try { carried = JSON.parse(sessionStorage.getItem(KEY) || 'null'); sessionStorage.removeItem(KEY); } catch (e) { carried = null; }
  if (carried) {
    st = carried;
    st.idleAt = null;
    st.reloaded = true;
    observe();
  }

  window.__vtqBench = {
    // plan: {cond: [checks], key: 'Enter' (keydown) or null (click only)}.
    arm: function (plan) {
      if (observer) observer.disconnect();
      observer = null;
      st = {cond: plan.cond, key: plan.key || null, start: null, idleAt: null, condMet: false, done: false,
            reloaded: false, requests: []};
    },
    reloaded: function () { return !!(st && st.reloaded); },
    // Resolves with the action's figures once it is over, or with its state when it is not after timeoutMs.
    wait: function (timeoutMs) {
      if (st && st.done) return Promise.resolve(result());
      check();
      return new Promise(function (resolve) {
        waiters.push(resolve);
        setTimeout(function () { resolve(st ? result() : null); }, timeoutMs);
      });
    },
    // No request in flight and not busy: a settled page to arm the next action on.
    settled: function () { return inflight === 0 && !busy(); }
  };
}
