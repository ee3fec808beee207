// The two engines the flows run in, behind one small page interface: Debian's Chromium (through
// playwright-core) and the workstation's own engine, WebKitGTK, as its MiniBrowser driven by
// WebKitWebDriver. Each engine gives goto, click, fill, press, evaluate, screenshot and the viewport
// size; everything else a test reads or waits for is built once on evaluate, so that both engines
// answer it the same way.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {describe} from 'node:test';
import * as h from './harness.mjs';
import {Session, keyValue, startDriver} from './webdriver.mjs';

// A hand's keys come further apart than the page's scan rule takes for a scanner's (60 ms).
const HAND_KEY_MS = 90;

export const MINIBROWSER = process.env.VTQ_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const POLL_MS = 50;

function inPath(name) { return spawnSync('sh', ['-c', 'command -v ' + name]).status === 0; }

// What a test reads and waits for, the same in both engines. `d` is the engine's driver.
class RigPage {
  constructor(engineName, d) {
    this.engineName = engineName;
    this.d = d;
    this.timeout = 10000;
    this.sizeName = null;
  }
  setDefaultTimeout(ms) { this.timeout = ms; }

  // Every call into the engine is bounded, above the engine's own bounds (so that theirs, which
  // say more, come first): a browser that stops answering fails the step that waited on it.
  call(what, run, ms = h.START_MS) { return h.within(ms, this.engineName + ' ' + what, run()); }

  goto(url) { return this.call('goto ' + url, () => this.d.goto(url), h.START_MS + 15000); }
  reload() { return this.call('reload', () => this.d.reload(), h.START_MS + 15000); }
  evaluate(fn, arg, ms) { return this.call('evaluate', () => this.d.evaluate(fn, arg === undefined ? null : arg), ms); }
  screenshot(file) { return this.call('screenshot', () => this.d.screenshot(file)); }
  // The viewport, named for the screenshots taken at this size.
  async setViewport(width, height) {
    await this.call('viewport', () => this.d.setViewport(width, height));
    this.sizeName = width + 'x' + height;
  }

  // As a cashier would: waits until the element is visible and enabled (unless forced).
  async click(selector, {force = false} = {}) {
    await this.waitForSelector(selector, {state: force ? 'attached' : 'enabled'});
    await this.call('click ' + selector, () => this.d.click(selector, force));
  }
  async fill(selector, text) {
    await this.waitForSelector(selector, {state: 'enabled'});
    await this.call('fill ' + selector, () => this.d.fill(selector, text));
  }
  async press(selector, key) {
    await this.waitForSelector(selector);
    await this.call('press ' + key + ' on ' + selector, () => this.d.press(selector, key));
  }
  // A field filled key by key at a hand's pace, slower than any scanner: WebKit's fill types as
  // fast as one, so a long number filled so (a card's) would be taken for a code scanned.
  async fillByHand(selector, text) {
    await this.fill(selector, '');
    for (const ch of text) {
      await this.press(selector, ch);
      await new Promise((r) => setTimeout(r, HAND_KEY_MS));
    }
  }
  // A key on whatever has the focus.
  keyboard(key) { return this.call('key ' + key, () => this.d.keyboard(key)); }
  // Characters typed by hand, to whatever has the focus.
  typeText(text) { return this.call('typing ' + text, () => this.d.type(text)); }
  // What a barcode scanner does: the code's characters then Enter, to whatever has the focus.
  // In one go, at a scanner's pace (a few ms a key), Enter included.
  scanner(code) { return this.call('scanning ' + code, () => this.d.scan(code)); }

  textContent(selector) { return this.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector); }
  inputValue(selector) { return this.evaluate((s) => document.querySelector(s).value, selector); }
  isDisabled(selector) { return this.evaluate((s) => document.querySelector(s).disabled, selector); }
  count(selector) { return this.evaluate((s) => document.querySelectorAll(s).length, selector); }
  isVisible(selector) { return this.evaluate(elementState, {selector, state: 'visible'}); }
  focused() { return this.evaluate(() => document.activeElement && document.activeElement.id); }
  // The element's box in the viewport, or null when it is not shown.
  box(selector) {
    return this.evaluate((s) => {
      const e = document.querySelector(s);
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return r.width && r.height ? {x: r.x, y: r.y, width: r.width, height: r.height} : null;
    }, selector);
  }
  viewport() { return this.evaluate(() => ({width: window.innerWidth, height: window.innerHeight})); }

  async selectOption(selector, value) {
    await this.waitForSelector(selector, {state: 'enabled'});
    await this.evaluate(([s, v]) => {
      const e = document.querySelector(s);
      e.value = v;
      e.dispatchEvent(new Event('input', {bubbles: true}));
      e.dispatchEvent(new Event('change', {bubbles: true}));
    }, [selector, value]);
  }
  // A file chosen in a file field, as the file dialog would hand it to the page.
  setInputFiles(selector, {name, mimeType, buffer}) {
    return this.evaluate(([s, n, type, b64]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], n, {type}));
      const e = document.querySelector(s);
      e.files = dt.files;
      e.dispatchEvent(new Event('change', {bubbles: true}));
    }, [selector, name, mimeType, buffer.toString('base64')]);
  }

  // The page itself looks again every POLL_MS for up to a slice of the wait, so that a long wait
  // costs a call into the engine per slice rather than per look (a WebDriver call costs the test
  // process, the driver and both browser processes about 10 ms of processor time); a document
  // that goes away during a slice (a reload) ends it, and the next slice looks in the new one.
  async waitForFunction(fn, arg, {timeout = this.timeout} = {}) {
    const end = Date.now() + timeout;
    const slice = inPageWait(fn);
    for (;;) {
      let value, error;
      const left = Math.max(end - Date.now(), 0);
      // A look that does not answer ends with the wait (and a little more, for the engine's own
      // answer to come first), not after it.
      try {
        const got = await this.evaluate(slice, {arg, ms: Math.min(left, SLICE_MS), poll: POLL_MS}, left + 5000);
        value = got.value;
        if (got.error) error = new Error(got.error);
      } catch (e) { error = e; }
      if (value) return value;
      if (Date.now() > end) {
        throw new Error('timed out waiting for ' + String(fn).slice(0, 160) + (error ? ' (' + error.message + ')' : '') +
                        await this.messageShown());
      }
      if (error) await new Promise((r) => setTimeout(r, POLL_MS));
    }
  }
  // What the page's message bar says, for a failed wait's error: what the cashier would have read.
  async messageShown() {
    try {
      const m = await this.evaluate(() => {
        const bar = document.getElementById('message-bar'), text = document.getElementById('message-text');
        return text ? {text: text.textContent, error: !!(bar && bar.classList.contains('error'))} : null;
      }, null, 5000);
      return m ? '; message bar' + (m.error ? ' (error)' : '') + ': ' + JSON.stringify(m.text) : '';
    } catch (e) { return ''; }
  }
  // state: visible (default), hidden (absent or not shown), attached, enabled (visible and enabled).
  waitForSelector(selector, {state = 'visible', timeout = this.timeout} = {}) {
    return this.waitForFunction(elementState, {selector, state}, {timeout}).catch((e) => {
      throw new Error(`${this.engineName}: ${selector} not ${state}: ${e.message}`);
    });
  }
}

// A wait's slice as one function to run in the page: `fn` looked at every `poll` ms until it
// answers a true value or `ms` have passed; answers {value} and the last error it threw, if any.
// Built as source text, so that each engine sends it as it sends any function.
const SLICE_MS = 2000;
function inPageWait(fn) {
  return new Function('{arg, ms, poll}', 'const fn = (' + fn + ');\n' +
    'return (async () => {\n' +
    '  const end = Date.now() + ms;\n' +
    '  let error = null;\n' +
    '  for (;;) {\n' +
    '    try { const value = await fn(arg); error = null; if (value) return {value, error}; } catch (e) { error = String(e && e.message || e); }\n' +
    '    if (Date.now() >= end) return {value: null, error};\n' +
    '    await new Promise((r) => setTimeout(r, poll));\n' +
    '  }\n' +
    '})();');
}

// Runs in the page.
function elementState({selector, state}) {
  const e = document.querySelector(selector);
  if (state === 'attached') return !!e;
  const r = e && e.getBoundingClientRect();
  const shown = !!(r && r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden');
  if (state === 'hidden') return !shown;
  if (state === 'enabled') return shown && !e.disabled;
  return shown;
}

// --- Chromium through playwright-core --------------------------------------------------------------
const chromium = {
  name: 'chromium',
  missing: () => h.missingTools(),
  async launch(display) {
    const browser = await h.launchBrowser(display);
    return {
      async newPage({web, config, width, height, initScript}) {
        const initScripts = [[h.installStandIn, config]];
        if (initScript) initScripts.push([{content: initScript}]);
        const {context, page} = await h.newChromiumPage(browser, {viewport: {width, height}, initScripts, manifest: null});
        web.setStandIn(null);
        return {
          goto: (url) => page.goto(url, {timeout: h.START_MS}).then(() => {}),
          reload: () => page.reload().then(() => {}),
          evaluate: (fn, arg) => page.evaluate(fn, arg),
          screenshot: (file) => page.screenshot({path: file}),
          setViewport: (w, ht) => page.setViewportSize({width: w, height: ht}),
          click: (s, force) => page.click(s, {force}),
          fill: (s, text) => page.fill(s, text),
          press: (s, key) => page.press(s, key),
          keyboard: (key) => page.keyboard.press(key),
          type: (text) => page.keyboard.type(text),
          scan: async (code) => { await page.keyboard.type(code); await page.keyboard.press('Enter'); },
          close: () => context.close(),
          // The DevTools protocol of the page (the benchmark's processor profiles).
          cdp: () => context.newCDPSession(page)
        };
      },
      close: () => browser.close()
    };
  }
};

// --- WebKitGTK: MiniBrowser through WebKitWebDriver ---------------------------------------------------
// Xvfb has no GPU: WebKit's GPU painting thread then runs on Mesa's software rasteriser, which
// was seen to crash under load (a segfault in swrast_dri.so ending the session mid-file), so the
// web process paints on the CPU. (Turning the DMA-BUF renderer off as well stops WebDriver's
// screenshots answering.)
const WEBKIT_ENV = {WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1'};
// The caret does not blink: a blinking caret has the web process paint and Xvfb take the window
// again twice a second for as long as a field has the focus, most of an idle rig's processor
// time (and a screenshot shows the caret or not by chance). GTK's own setting, in a settings
// file of this process's own.
let gtkConfig = null;
function steadyCaretConfig() {
  if (!gtkConfig) {
    gtkConfig = fs.mkdtempSync(path.join(os.tmpdir(), 'vtq-gtk-'));
    fs.mkdirSync(path.join(gtkConfig, 'gtk-3.0'));
    fs.writeFileSync(path.join(gtkConfig, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink=false\n');
    process.once('exit', () => fs.rmSync(gtkConfig, {recursive: true, force: true}));
  }
  return gtkConfig;
}
const webkit = {
  name: 'webkit',
  missing() {
    const missing = h.missingTools().filter((m) => m !== h.CHROMIUM && m !== 'playwright-core');
    if (!inPath('WebKitWebDriver')) missing.push('WebKitWebDriver (webkit2gtk-driver)');
    if (!fs.existsSync(MINIBROWSER)) missing.push(MINIBROWSER);
    return missing;
  },
  async launch(display) {
    const {base, proc} = await h.retried('WebKitWebDriver start', 3,
                                         () => startDriver({env: {...process.env, ...WEBKIT_ENV, XDG_CONFIG_HOME: steadyCaretConfig(), DISPLAY: display},
                                                                       track: h.track, kill: h.kill}));
    const sessions = [];
    return {
      async newPage({web, config, width, height, initScript}) {
        // The page's stand-in of the shell comes with the start page (WebDriver has no init scripts).
        web.setStandIn(config, initScript);
        // A session whose browser missed the bound on a loaded machine is asked for again; the
        // driver drops the one it could not finish.
        const s = await h.retried('WebDriver session', 2, () => Session.create(base, {
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': {binary: MINIBROWSER, args: ['--automation']}
        }, h.START_MS));
        sessions.push(s);
        await s.setTimeouts({script: 60000, pageLoad: h.START_MS});
        const find = (selector) => s.find(selector);
        const d = {
          goto: (url) => s.navigate(url),
          reload: () => s.refresh(),
          async evaluate(fn, arg) {
            const answer = await s.executeAsync(
              'var done = arguments[arguments.length - 1], arg = arguments[0];' +
              'Promise.resolve().then(function () { return (' + fn + ')(arg); }).then(' +
              'function (v) { done({value: v === undefined ? null : v}); },' +
              'function (e) { done({error: String(e && e.stack || e)}); });', [arg]);
            if (answer.error) throw new Error('in the page: ' + answer.error);
            return answer.value;
          },
          async screenshot(file) { fs.writeFileSync(file, await s.screenshot()); },
          // The window is sized so that the page's viewport has the size asked for.
          // On a loaded machine the resize reaches the page a while after the driver answers:
          // the size is read until it settles (bounded) before the window is corrected.
          async setViewport(w, ht) {
            const inner = () => d.evaluate(() => ({width: window.innerWidth, height: window.innerHeight}));
            let want = {width: w, height: ht}, got;
            for (let i = 0; i < 4; i++) {
              await s.setWindowRect(want);
              const settleBy = Date.now() + 3000;
              let last = null;
              for (;;) {
                got = await inner();
                if (got.width === w && got.height === ht) return;
                if (last && last.width === got.width && last.height === got.height && Date.now() > settleBy - 2500) break;
                if (Date.now() > settleBy) break;
                last = got;
                await new Promise((r) => setTimeout(r, POLL_MS * 2));
              }
              want = {width: want.width + w - got.width, height: want.height + ht - got.height};
            }
            throw new Error('MiniBrowser viewport not ' + w + 'x' + ht + ' (' + got.width + 'x' + got.height + ')');
          },
          async click(selector) { await s.click(await find(selector)); },
          async fill(selector, text) {
            const e = await find(selector);
            await s.clear(e);
            if (text) await s.sendKeys(e, text);
          },
          async press(selector, key) { await s.sendKeys(await find(selector), keyValue(key)); },
          keyboard: (key) => (key.length > 1 && key.includes('+') ? s.chord(key.split('+').map(keyValue)) : s.pressKey(keyValue(key))),
          type: (text) => s.typeKeys([...text]),
          scan: (code) => s.typeKeys([...code, keyValue('Enter')]),
          close: () => s.close()
        };
        await d.goto('about:blank');
        return d;
      },
      async close() {
        for (const s of sessions) await s.close(h.STOP_MS).catch(() => {});
        await h.kill(proc);
      }
    };
  }
};

export const ENGINES = [chromium, webkit];

// A page of the rig in the given engine, at the given size, on the application's start page.
// initScript (source text) runs in every document of the page before the page's own scripts.
export async function openRigPage(engine, browser, {web, apiUrl, token = null, shell = true, timerScale = 1000,
                                                    width = 1400, height = 860, path: start = '/', initScript = null}) {
  const d = await browser.newPage({web, config: {apiUrl, token, shell, timerScale}, width, height, initScript});
  const page = new RigPage(engine.name, d);
  await page.setViewport(width, height);
  page.sizeName = null;
  await page.goto(web.url + start);
  return page;
}

// Xvfb, the back end, the recording proxy, the page's files and the engine's browser with one page
// on the start page; the fields are set as they start, so that h.stopRig stops what did.
// Without the proxy (proxy: false) the page talks to the back end straight, as a timed run needs.
export async function startRig(engine, rig = {}, {proxy = true, initScript = null} = {}) {
  rig.xvfb = await h.startXvfb();
  rig.backend = await h.startBackend();
  if (proxy) rig.proxy = await h.startProxy(rig.backend.url);
  rig.web = await h.startStatic();
  rig.browser = await engine.launch(rig.xvfb.display);
  rig.page = await openRigPage(engine, rig.browser, {web: rig.web, apiUrl: proxy ? rig.proxy.url : rig.backend.url,
                                                     token: rig.backend.token, initScript});
  return rig;
}

// Every engine's own describe block, or its skip note when a piece of it is missing here.
// VTQ_BROWSER_ENGINES (comma-separated names) keeps only those engines; CTest runs one at a time.
export function eachEngine(title, body) {
  const only = process.env.VTQ_BROWSER_ENGINES ? process.env.VTQ_BROWSER_ENGINES.split(',') : null;
  for (const engine of ENGINES) {
    if (only && !only.includes(engine.name)) continue;
    const missing = engine.missing();
    describe(engine.name + ': ' + title, {skip: missing.length ? 'missing: ' + missing.join(', ') : false}, () => body(engine));
  }
}
