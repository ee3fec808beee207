// The page's prints as the shell answers them: only "printed" counts; the reason of any other end
// in the cashier's words; one print at a time, each filling the print area at its turn.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';

const factory = createRequire(import.meta.url)('../../ui/js/printing.js');

// The shell: its prints answered by answer(args); a printer chosen unless said (print_state),
// the prints given up on counted (print_release). calls: the prints asked.
function withShell(answer, {chosen = true} = {}) {
  const kept = {};
  const calls = [];
  const released = [];
  const shell = {core: {invoke: (cmd, args) => {
    if (cmd === 'print_state') return Promise.resolve({chosen, printer: chosen ? 'P' : null});
    if (cmd === 'print_release') { released.push(args); return Promise.resolve(null); }
    calls.push({cmd, args});
    return answer(args);
  }}};
  const storage = {get: (k) => kept[k] || null, set: (k, v) => { kept[k] = v; }};
  return {printing: factory({}, shell, storage), calls, kept, released};
}

describe('printing', () => {
  const cases = [
    {name: 'printed', answer: () => Promise.resolve({outcome: 'printed', printer: 'Caisse'}),
     result: {printed: true, outcome: 'printed', printer: 'Caisse', error: null}},
    {name: 'cancelled without a printer', answer: () => Promise.resolve({outcome: 'cancelled', printer: null}),
     result: {printed: false, outcome: 'cancelled', printer: null, error: null},
     why: "aucune imprimante n'est choisie pour ce poste (impression annulée)"},
    {name: 'cancelled on a printer', answer: () => Promise.resolve({outcome: 'cancelled', printer: 'Caisse'}),
     result: {printed: false, outcome: 'cancelled', printer: 'Caisse', error: null}, why: 'impression annulée'},
    {name: 'failed', answer: () => Promise.resolve({outcome: 'failed', printer: 'Caisse', error: 'Printer not found'}),
     result: {printed: false, outcome: 'failed', printer: 'Caisse', error: 'Printer not found'},
     why: "l'impression sur « Caisse » a échoué : vérifiez que l'imprimante est allumée, reliée au poste et qu'elle a du papier"},
    // A shell that does not know the command, or an answer of no known outcome, is no print.
    {name: 'refused by the shell', answer: () => Promise.reject(new Error('Command print_page not found')),
     result: {printed: false, outcome: 'failed', printer: null, error: 'Command print_page not found'},
     why: "l'impression a échoué : vérifiez que l'imprimante est allumée, reliée au poste et qu'elle a du papier"},
    {name: 'an unknown answer', answer: () => Promise.resolve(null),
     result: {printed: false, outcome: 'failed', printer: null, error: 'réponse inattendue'}}
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const {printing, calls} = withShell(c.answer);
      let filled = 0;
      const result = await printing.print(() => { filled += 1; });
      assert.deepEqual(result, c.result);
      assert.equal(filled, 1);
      assert.deepEqual(calls, [{cmd: 'print_page', args: {choose: false}}]);
      if (c.why) assert.equal(printing.why(result), c.why);
    });
  }

  test('the printer named by the last answer is kept; choose is handed to the shell', async () => {
    const {printing, calls} = withShell(() => Promise.resolve({outcome: 'printed', printer: 'Caisse avant'}));
    assert.equal(printing.lastPrinter(), null);
    await printing.print(() => {}, {choose: true});
    assert.equal(printing.lastPrinter(), 'Caisse avant');
    assert.deepEqual(calls[0].args, {choose: true});
  });

  test('a direct print unanswered past its bound is given up (the shell\'s slot freed), the next goes on, its late answer still told', async () => {
    let answerLate;
    const answers = [new Promise((r) => { answerLate = r; }), Promise.resolve({outcome: 'printed', printer: 'P'})];
    const {printing, released} = withShell(() => answers.shift());
    printing.setBounds({direct: 30});
    const order = [];
    const a = printing.print(() => order.push('fill 1'));
    const b = printing.print(() => order.push('fill 2'));
    const first = await a;
    const {later, ...told} = first;
    assert.deepEqual(told, {printed: false, outcome: 'unanswered', printer: null, error: null});
    assert.match(printing.why(first), /^l'impression n'a pas répondu à temps : vérifiez l'imprimante ; sa réponse, si elle vient, est prise en compte$/);
    assert.equal((await b).printed, true);
    assert.deepEqual(order, ['fill 1', 'fill 2']);
    assert.equal(released.length, 1);
    answerLate({outcome: 'printed', printer: 'P'});
    assert.deepEqual(await later, {printed: true, outcome: 'printed', printer: 'P', error: null});
  });

  // The dialog is the cashier's: asked for, or no printer chosen, the print has no bound.
  for (const c of [{name: 'no printer chosen', chosen: false, opts: {}}, {name: 'the dialog asked for', chosen: true, opts: {choose: true}}]) {
    test(`through the dialog (${c.name}): no bound, told as such when handed to the shell`, async () => {
      let answer;
      const {printing, released} = withShell(() => new Promise((r) => { answer = r; }), {chosen: c.chosen});
      printing.setBounds({direct: 10});
      const started = [];
      const p = printing.print(() => {}, {...c.opts, started: (dialog) => started.push(dialog)});
      await new Promise((r) => setTimeout(r, 60));
      answer({outcome: 'cancelled', printer: null});
      assert.deepEqual(await p, {printed: false, outcome: 'cancelled', printer: null, error: null});
      assert.deepEqual(started, [true]);
      assert.equal(released.length, 0);
    });
  }

  test('one print at a time: the next fills the print area once the first has its answer', async () => {
    let release;
    const first = new Promise((r) => { release = r; });
    const answers = [first, Promise.resolve({outcome: 'printed', printer: 'P'})];
    const {printing} = withShell(() => answers.shift());
    const order = [];
    const a = printing.print(() => order.push('fill 1'));
    const b = printing.print(() => order.push('fill 2'));
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(order, ['fill 1']);
    release({outcome: 'cancelled', printer: 'P'});
    assert.equal((await a).printed, false);
    assert.equal((await b).printed, true);
    assert.deepEqual(order, ['fill 1', 'fill 2']);
    // A fill that throws fails its own print only.
    const c = printing.print(() => { throw new Error('no area'); });
    await assert.rejects(c, /no area/);
  });

  test('without the shell the browser\'s print view prints, and tells nothing: taken as done', async () => {
    let printed = 0;
    const printing = factory({print: () => { printed += 1; }}, null, null);
    assert.deepEqual(await printing.print(() => {}), {printed: true, outcome: 'unknown', printer: null, error: null});
    assert.equal(printed, 1);
    assert.equal(printing.canChoose, false);
  });
});
