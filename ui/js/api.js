// The local API client: plain JSON over HTTP to the workstation's own back end, with the page's
// headers, the error rule ("Message" of the error body, else the default text) and the shorthands
// the cash-desk flows use (one-row look-ups, header filters).
(function (root, factory) {
  'use strict';
  root.VTQ.api = factory(root, root.VTQ.settings, root.VTQ.host, root.VTQ.routes);
})(this, function (window, settings, host, routes) {
  'use strict';
  var DEFAULT_ERROR = 'Une erreur est survenue lors de la requete au serveur';
  // What the cashier is told where the back end's own text would tell him nothing he can act on.
  var UNREACHABLE = 'Le service local de la caisse ne répond pas. Réessayez dans quelques secondes ; ' +
      "s'il ne revient pas, redémarrez le poste.";
  var DISK_FULL = "Le disque du poste est plein : rien n'a été enregistré. Libérez de la place sur le disque " +
      '(ou appelez le support), puis réessayez.';

  function ApiFailure(status, message) {
    this.name = 'ApiFailure';
    this.status = status;
    this.message = message;
  }
  ApiFailure.prototype = Object.create(Error.prototype);

  var onUnauthorized = function () {};

  // Where the local API listens and the secret it requires, kept in this closure only: from the
  // shell, which answers once the back end has bound its address (and refuses when it could not
  // start: then nothing is sent); from the test harness, whose global is removed once read. A
  // page without the shell has no local API.
  var given = window.__VTQ_LOCAL_API__ || null;
  try { delete window.__VTQ_LOCAL_API__; } catch (e) { /* not deletable: left as it was */ }
  var localApi = given ? Promise.resolve({url: String(given.url), token: String(given.token || '')})
      : host.shell ? host.shell.localApi.take().then(function (a) {
        return {url: String(a.url), token: String(a.token)};
      })
      : Promise.reject(new Error('no local API'));
  // No local API in this start: a failure the boot does not wait out.
  localApi.catch(function () {});
  function noLocalApi() {
    var failure = new ApiFailure(0, DEFAULT_ERROR);
    failure.noLocalApi = true;
    return failure;
  }

  var BUSY = 'Le service local est occupé, réessayez dans un instant.';
  var INTERNAL = "Le service local n'a pas pu traiter la demande. Réessayez dans un instant ; si cela se répète, " +
      'redémarrez le poste (ou appelez le support).';
  var NOT_FOUND = "Cet enregistrement n'est plus sur le poste (une clôture Z l'a peut-être envoyé au serveur) : " +
      'rouvrez la caisse pour relire ses tickets.';
  // The back end's own texts that tell the cashier nothing he can act on (the database's, a crash
  // of the handler), as he reads them; the back end's text goes to the log. A data set the store
  // refused (`path` the sync-down's, answered 400) is told by the back end's own words, which name
  // the data set and what in it was refused: whoever loads the data can act on them.
  var DATA_REFUSED = 'Le service local a refusé les données : ';
  // Whether a request's path (the local API's address before it) is the given route.
  function isRoute(path, route) { return path.slice(-route.length) === route; }
  function cashierText(status, message, path) {
    // SQLite's "database or disk is full" (code 13), whatever wraps it.
    if (/database or disk is full|\(code: 13\)/.test(message)) return DISK_FULL;
    // Another writer holds the database (codes 5 and 6).
    if (/database (table )?is locked|database is busy|\(code: (5|6|517|261)\)/i.test(message)) return BUSY;
    if (status === 400 && isRoute(String(path || ''), routes.syncDown)) return DATA_REFUSED + message;
    if (/^RecordNotFound Error: | not found$/.test(message)) return NOT_FOUND;
    if (status >= 500 || /^(Execution|Query|Connection|Type|Custom) Error: |^Failed to |^None of the records|^Erreur interne/.test(message)) {
      return INTERNAL;
    }
    return message;
  }

  // The text shown for a failed request: the error body's "Message" when it has one, in words
  // the cashier can act on.
  function failureFrom(response, local, path) {
    return response.text().then(function (text) {
      var message = DEFAULT_ERROR;
      try {
        var body = JSON.parse(text);
        if (body && typeof body.Message === 'string' && body.Message !== '') message = body.Message;
      } catch (e) { /* not JSON: the default text */ }
      var shown = local && message !== DEFAULT_ERROR ? cashierText(response.status, message, path) : message;
      if (shown !== message) console.error('Service local (' + response.status + ') :', message);
      var failure = new ApiFailure(response.status, shown);
      failure.backendText = message;
      return failure;
    }, function () { return new ApiFailure(response.status, DEFAULT_ERROR); });
  }

  // One request. A body of undefined sends no body and no Content-Type; members whose value is
  // undefined are left out by JSON.stringify, null values are sent as null. taken: what the flow
  // takes of a successful answer: its value (undefined; 'large' for one that may be megabytes),
  // nothing ('unread': let go without being read, null), or its value with its bytes ('withBytes':
  // {value, bytes: an ArrayBuffer}, for a flow that keeps the answer as it came).
  function request(method, url, body, scope, taken) {
    if (scope === 'local') {
      return localApi.then(function (a) {
        return send(method, a.url + url, body, a.token ? {'X-VTQ-Local-Token': a.token} : {}, true, taken);
      }, function () { throw noLocalApi(); });
    }
    return send(method, url, body, {}, false, taken);
  }

  // A local API that refuses the secret this document was handed has started anew (a start
  // makes a new secret, and may bind a new address): the hand-over is once per document, so a
  // new document takes the new ones (the basket and the flows under way are kept by the page).
  // The tab keeps the fingerprint of the secret last refused, never the secret: the same one
  // refused again after the reload means no new one came, and the user is signed out, never
  // left in a loop of reloads. Answers whether the page reloads.
  var RESTARTED = 'Le service local de la caisse a redémarré : la page se recharge pour s\'y reconnecter.';
  var REFUSED_KEY = 'vtq.local-api-refused';
  function fingerprint(text) {
    return window.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)).then(function (d) {
      return Array.prototype.map.call(new Uint8Array(d), function (b) { return (b + 256).toString(16).slice(1); }).join('');
    });
  }
  // Decided once per document: the refusals of the requests out together share the decision.
  var retaking = null;
  function retakeLocalApi() {
    retaking = retaking || localApi.then(function (a) { return fingerprint(a.token); }).then(function (refused) {
      if (window.sessionStorage.getItem(REFUSED_KEY) === refused) return false;
      window.sessionStorage.setItem(REFUSED_KEY, refused);
      window.location.reload();
      return true;
    }).then(null, function () { return false; });
    return retaking;
  }
  // The back end's refusal of the secret (any other 401 is the session's).
  function secretRefused(response) {
    return response.text().then(function (text) { return /X-VTQ-Local-Token/.test(text); }, function () { return false; });
  }

  // A request gets its answer within a bound, or is given up as one whose answer was lost (what
  // it did is not known, and the flows recover as they do from a lost answer): the cashier is
  // never left before a busy screen without a word. The steps that carry a whole data set or
  // empty the day's tables have a longer bound.
  // A large answer (the X's and the Z's reads of a session's tickets and headers) is read up to a
  // size, five times a busy day's (1 000 tickets: 19 MB of tickets, 7.4 MB of headers): past it the
  // page would hold several times its size at once, and the webview gives way (300 MiB did).
  var bounds = {answer: 20000, long: 600000, largeBytes: 96 * 1024 * 1024};
  function tooLarge(limit) {
    var size = limit >= 1024 * 1024 ? Math.round(limit / (1024 * 1024)) + ' Mo' : Math.max(1, Math.round(limit / 1024)) + ' Ko';
    var failure = new ApiFailure(0, 'Les tickets de la session dépassent ce que la caisse lit en une fois (' + size +
        ') : la lecture est arrêtée, rien n\'a été modifié. ' +
        'Appelez le support.');
    failure.tooLarge = true;
    return failure;
  }
  var LONG_ROUTES = [routes.syncDown, routes.devices.sync, routes.devices.deleteAll, routes.zClosing, routes.cleanDatas];
  function noAnswerText(ms) {
    return 'Le service local de la caisse ne répond pas (aucune réponse en ' + Math.round(ms / 1000) + ' s). ' +
        "Réessayez dans quelques secondes ; s'il ne revient pas, redémarrez le poste.";
  }

  // A large answer (a day's tickets) is decoded from its bytes in one pass: Chromium's text() of
  // one holding accented letters took a third more of the processor; WebKitGTK takes as long
  // either way.
  var DECODED_WHOLE_FROM = 1024 * 1024;
  function answerText(response) {
    if (typeof TextDecoder === 'function' && response.headers && Number(response.headers.get('content-length')) >= DECODED_WHOLE_FROM) {
      return response.arrayBuffer().then(function (bytes) { return new TextDecoder().decode(bytes); });
    }
    return response.text();
  }
  // The answer's value and its bytes: the webview's database copies bytes as they are, where
  // the same answer as objects costs it the clone of every field.
  function answerWithBytes(response) {
    return response.arrayBuffer().then(function (bytes) {
      var text = new TextDecoder().decode(bytes);
      return {value: text ? JSON.parse(text) : null, bytes: bytes};
    });
  }
  // The document is going away (a reload, the page the Z closing opens): the engine cuts the
  // requests still out, which says nothing of the service.
  var leaving = false;
  if (typeof window.addEventListener === 'function') {
    window.addEventListener('pagehide', function () { leaving = true; });
    window.addEventListener('beforeunload', function () { leaving = true; });
    window.addEventListener('pageshow', function () { leaving = false; });
  }

  // A large answer (a session's tickets) through XMLHttpRequest, taken whole: Chromium hands a
  // fetch's body to the page in pieces, at a third of the speed (19 MB: 0.55 s against 0.18 s;
  // wrapping the bytes in a Response would cost as much again, so the answer is a small object of
  // the same shape); WebKitGTK takes as long either way. Where there is no XMLHttpRequest, fetch.
  // Its size is bounded (bounds.largeBytes): by the length its head announces, else as its bytes come.
  function fetchWhole(url, init) {
    var limit = bounds.largeBytes;
    if (typeof XMLHttpRequest !== 'function') {
      return fetch(url, init).then(function (response) {
        if (Number(response.headers.get('content-length')) > limit) { letGo(response); throw tooLarge(limit); }
        return response;
      });
    }
    return new Promise(function (resolve, reject) {
      var x = new XMLHttpRequest();
      var past = false;
      var stop = function () { past = true; x.abort(); };
      x.open(init.method, url);
      x.responseType = 'arraybuffer';
      if (init.credentials === 'include') x.withCredentials = true;
      Object.keys(init.headers).forEach(function (k) { x.setRequestHeader(k, init.headers[k]); });
      x.onload = function () {
        var bytes = x.response || new ArrayBuffer(0);
        resolve({status: x.status, ok: x.status >= 200 && x.status < 300, body: null,
                 headers: {get: function (name) { return x.getResponseHeader(name); }},
                 arrayBuffer: function () { return Promise.resolve(bytes); },
                 text: function () { return Promise.resolve(new TextDecoder().decode(bytes)); }});
      };
      x.onreadystatechange = function () {
        if (x.readyState === 2 && Number(x.getResponseHeader('content-length')) > limit) stop();
      };
      x.onprogress = function (e) { if (e.loaded > limit) stop(); };
      x.onerror = x.onabort = x.ontimeout = function () { reject(past ? tooLarge(limit) : new TypeError('Failed to fetch')); };
      if (init.signal) init.signal.addEventListener('abort', function () { x.abort(); });
      x.send(init.body === undefined ? null : init.body);
    });
  }
  // An answer not read: its bytes are not taken from the connection, which closes.
  function letGo(response) {
    if (response.body && typeof response.body.cancel === 'function') response.body.cancel().then(null, function () {});
    return null;
  }

  function send(method, url, body, extra, local, taken) {
    var headers = Object.assign(host.requestHeaders(method), extra);
    var init = {method: method, headers: headers};
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    if (headers['X-XSRF-TOKEN']) init.credentials = 'include';
    // The bound runs until the whole answer is read.
    var path = url.split('?')[0];
    var bound = LONG_ROUTES.some(function (r) { return isRoute(path, r); }) ? bounds.long : bounds.answer;
    var giveUp = typeof AbortController === 'function' ? new AbortController() : null;
    var timedOut = false;
    var timer = giveUp ? setTimeout(function () { timedOut = true; giveUp.abort(); }, bound) : null;
    if (giveUp) init.signal = giveUp.signal;
    var unreachable = function (err) {
      if (err && err.tooLarge) throw err;
      var failure = new ApiFailure(0, timedOut ? noAnswerText(bound) : UNREACHABLE);
      failure.unreachable = true;
      failure.noAnswer = timedOut;
      failure.leaving = leaving && !timedOut;
      throw failure;
    };
    var transport = taken === 'withBytes' || taken === 'large' ? fetchWhole : fetch;
    return transport(url, init).then(function (response) {
      if (response.status === 401) {
        var retaken = local ? secretRefused(response).then(function (yes) { return yes && retakeLocalApi(); }) : Promise.resolve(false);
        return retaken.then(function (yes) {
          if (yes) throw new ApiFailure(401, RESTARTED);
          onUnauthorized();
          throw new ApiFailure(401, 'Session expirée');
        });
      }
      if (!response.ok) return failureFrom(response, local, path).then(function (f) { throw f; });
      if (taken === 'unread') return letGo(response);
      // An answer cut on its way is no answer: what the request did is not known.
      if (taken === 'withBytes') return answerWithBytes(response).then(null, unreachable);
      return answerText(response).then(function (text) { return text ? JSON.parse(text) : null; }).then(null, unreachable);
    }, unreachable).then(function (answer) {
      if (timer) clearTimeout(timer);
      return answer;
    }, function (err) {
      if (timer) clearTimeout(timer);
      throw err;
    });
  }


  function firstOf(rows) { return Array.isArray(rows) && rows.length > 0 ? rows[0] : null; }
  // The look-ups of the flows over a way of posting: the list, a one-row look-up (the keys with
  // one page of one row; the first element or null) and the first element of a whole list.
  function lookups(post) {
    return {
      post: post,
      oneRow: function (path, keys) {
        return post(path, Object.assign({}, keys || {}, {PAGINATED: true, PAGESIZE: 1, PAGENUMBER: 1})).then(firstOf);
      },
      first: function (path, keys) { return post(path, keys).then(firstOf); }
    };
  }
  function post(path, body) { return request('POST', path, body, 'local'); }
  // A request the flow sends for its effect on the peer or its status only (see request).
  function postUnread(path, body) { return request('POST', path, body, 'local', 'unread'); }
  // A read whose answer the flow also keeps as it came: {value, bytes}.
  function postWithBytes(path, body) { return request('POST', path, body, 'local', 'withBytes'); }
  // A read whose answer may be megabytes (a session's tickets or headers).
  function postLarge(path, body) { return request('POST', path, body, 'local', 'large'); }

  // Look-ups of one piece of work sent once each: the same path with the same body gets the
  // first request's answer (the articles of a resumed ticket share their customer, families and
  // tickets). For reads only.
  function readsOnce() {
    var sent = {};
    return lookups(function (path, body) {
      var key = path + ' ' + JSON.stringify(body === undefined ? null : body);
      return sent[key] || (sent[key] = post(path, body));
    });
  }

  var api = Object.assign(lookups(post), {
    DEFAULT_ERROR: DEFAULT_ERROR,
    ApiFailure: ApiFailure,
    cashierText: cashierText,
    setUnauthorizedHandler: function (fn) { onUnauthorized = fn; },
    request: request,
    postUnread: postUnread,
    postWithBytes: postWithBytes,
    postLarge: postLarge,
    // A path of the local API (its address is added here).
    get: function (path) { return request('GET', path, undefined, 'local'); },
    readsOnce: readsOnce,
    // A piece number given as text becomes the equality filter; a filter object is kept as given.
    headerFilter: function (value) {
      return typeof value === 'string' ? {operator: 'eq', value: value} : value;
    },
    // The device record of a cash desk; a failing find counts as no record.
    findDevice: function (caissegid) {
      return api.get(routes.devices.find(caissegid)).then(function (d) {
        return d && typeof d === 'object' ? d : null;
      }, function (err) {
        if (err.status === 401) throw err;
        return null;
      });
    },
    // The bound of an ordinary request's answer (ms); the rig shortens it.
    setAnswerBound: function (ms) { bounds.answer = Number(ms) > 0 ? Number(ms) : bounds.answer; },
    // The bound of a large answer's size (bytes); the rig lowers it.
    setLargeAnswerBound: function (bytes) { bounds.largeBytes = Number(bytes) > 0 ? Number(bytes) : bounds.largeBytes; },
    errorText: function (err) {
      return err && (err.name === 'ApiFailure' || err.storageRefused) ? err.message : DEFAULT_ERROR;
    }
  });

  // Runs one piece of work after the ones queued before it: the cashier's flows and the sync-up
  // passes take turns on the tickets instead of interleaving their reads and writes.
  var queue = Promise.resolve();
  api.exclusive = function (work) {
    var result = queue.then(function () { return work(); });
    queue = result.catch(function () {});
    return result;
  };
  return api;
});
