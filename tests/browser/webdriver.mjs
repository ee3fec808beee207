// A small W3C WebDriver client (node's fetch) for WebKitWebDriver, which drives WebKitGTK's
// MiniBrowser: the engine the workstation shows its page in.
import {spawn} from 'node:child_process';
import net from 'node:net';

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The WebDriver key code points that the tests press, by the names playwright uses.
const KEYS = {Enter: '\uE007', Escape: '\uE00C', Tab: '\uE004', Backspace: '\uE003', Delete: '\uE017', ArrowUp: '\uE013',
              ArrowDown: '\uE015', ArrowLeft: '\uE012', ArrowRight: '\uE014', Alt: '\uE00A', Shift: '\uE008', Control: '\uE009'};
for (let i = 1; i <= 12; i++) KEYS['F' + i] = String.fromCharCode(0xE031 + i - 1);
export function keyValue(name) {
  if (KEYS[name]) return KEYS[name];
  if ([...name].length === 1) return name;
  throw new Error('no WebDriver code for key ' + name);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => { const {port} = s.address(); s.close(() => resolve(port)); });
  });
}

export class WebDriverError extends Error {
  constructor(command, answer) {
    super(`${command}: ${answer.error}: ${answer.message}`);
    this.code = answer.error;
  }
}

// A command's answer is waited for this long at most unless the caller says otherwise: above the
// session's own script and page-load bounds, so that the driver's answer comes first.
const COMMAND_MS = 90000;

// Starts the driver on a free port with the given environment (DISPLAY for the browser it starts);
// `track` registers the child with the rig so that it is killed however the test process ends.
// The port is free when probed, but another run may take it before the driver listens: a driver
// that ends, or does not say it is ready in time, is stopped and the start fails (to be retried).
export async function startDriver({binary = 'WebKitWebDriver', env, track = (p) => p, kill = (p) => p.kill('SIGKILL'),
                                   timeoutMs = 30000}) {
  const port = await freePort();
  const proc = track(spawn(binary, ['--port=' + port, '--host=127.0.0.1'], {env, stdio: ['ignore', 'ignore', 'pipe'], detached: true}));
  let stderr = '', spawnError = null;
  proc.stderr.on('data', (c) => { stderr += c.toString(); });
  proc.on('error', (e) => { spawnError = e; });
  const base = 'http://127.0.0.1:' + port;
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      // Each look is short: something else may hold the port and never answer.
      const r = await fetch(base + '/status', {signal: AbortSignal.timeout(2000)});
      if (r.ok && (await r.json()).value?.ready) break;
    } catch { /* not listening yet */ }
    const ended = spawnError || proc.exitCode !== null || proc.signalCode !== null;
    if (ended || Date.now() > end) {
      await kill(proc);
      throw new Error('WebKitWebDriver on port ' + port + ' ' + (ended ? 'ended' : 'not ready within ' + timeoutMs / 1000 + ' s') +
                      ': ' + (spawnError ? spawnError.message : stderr));
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return {base, proc};
}

export class Session {
  constructor(base, id) { this.base = base; this.id = id; }

  static async create(base, capabilities, timeoutMs = COMMAND_MS) {
    const answer = await command(base, 'POST', '/session', {capabilities: {alwaysMatch: capabilities}}, timeoutMs);
    return new Session(base, answer.sessionId);
  }

  cmd(method, path, body) { return command(this.base, method, '/session/' + this.id + path, body); }

  navigate(url) { return this.cmd('POST', '/url', {url}); }
  refresh() { return this.cmd('POST', '/refresh', {}); }
  // Runs `script` (a function body) with `args`; its last argument is the callback that ends it.
  executeAsync(script, args) { return this.cmd('POST', '/execute/async', {script, args}); }
  async find(css) { return (await this.cmd('POST', '/element', {using: 'css selector', value: css}))[ELEMENT]; }
  click(element) { return this.cmd('POST', '/element/' + element + '/click', {}); }
  clear(element) { return this.cmd('POST', '/element/' + element + '/clear', {}); }
  sendKeys(element, text) { return this.cmd('POST', '/element/' + element + '/value', {text}); }
  // Presses and releases keys, one after the other, on whatever has the focus.
  async typeKeys(values) {
    const actions = values.flatMap((value) => [{type: 'keyDown', value}, {type: 'keyUp', value}]);
    await this.cmd('POST', '/actions', {actions: [{type: 'key', id: 'keyboard', actions}]});
    await this.cmd('DELETE', '/actions');
  }
  pressKey(value) { return this.typeKeys([value]); }
  // Keys held together ("Alt+x"): pressed in order, let go in the reverse order.
  async chord(values) {
    const actions = [...values.map((value) => ({type: 'keyDown', value})), ...values.slice().reverse().map((value) => ({type: 'keyUp', value}))];
    await this.cmd('POST', '/actions', {actions: [{type: 'key', id: 'keyboard', actions}]});
    await this.cmd('DELETE', '/actions');
  }
  async screenshot() { return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64'); }
  setWindowRect(rect) { return this.cmd('POST', '/window/rect', rect); }
  setTimeouts(t) { return this.cmd('POST', '/timeouts', t); }
  close(timeoutMs = COMMAND_MS) { return command(this.base, 'DELETE', '/session/' + this.id, undefined, timeoutMs); }
}

async function command(base, method, path, body, timeoutMs = COMMAND_MS) {
  let r, text;
  try {
    r = await fetch(base + path, {method, headers: {'content-type': 'application/json'}, signal: AbortSignal.timeout(timeoutMs),
                                  body: body === undefined ? undefined : JSON.stringify(body)});
    text = await r.text();
  } catch (e) {
    if (e.name === 'TimeoutError') throw new Error(method + ' ' + path + ': WebKitWebDriver gave no answer within ' + timeoutMs / 1000 + ' s');
    throw new Error(method + ' ' + path + ': ' + e.message, {cause: e});
  }
  const answer = text ? JSON.parse(text) : {};
  if (!r.ok) throw new WebDriverError(method + ' ' + path, answer.value || {error: String(r.status), message: text});
  return answer.value;
}
