// The colours of the shop's rows as the screen takes them: the contrast ratio of two colours by
// their relative luminance (the reference pairs are the usual ones: black on white 21:1, #767676
// on white 4.54:1, #777777 4.48:1), and the text colour a payment button takes on the shop's
// colour (the demo shop's modes among them: white on its green and orange read at 3.30 and 2.37).
import assert from 'node:assert/strict';
import path from 'node:path';
import {createRequire} from 'node:module';
import {describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const colours = createRequire(import.meta.url)(path.join(ROOT, 'ui/js/colours.js'));

describe('the contrast ratio of two colours', () => {
  for (const [a, b, ratio] of [['#FFFFFF', '#000000', 21], ['#000', '#fff', 21], ['#767676', '#FFFFFF', 4.54], ['#777777', '#FFFFFF', 4.48],
                               ['#43A047', '#FFFFFF', 3.30], ['#FB8C00', '#FFFFFF', 2.37], ['#1E88E5', '#1E88E5', 1]]) {
    test(`${a} on ${b}: ${ratio}:1`, () => assert.equal(Math.round(colours.contrast(a, b) * 100) / 100, ratio));
  }
});

describe('the text colour of a payment button on the shop\'s colour', () => {
  const CASES = [
    // [background, the row's text colour, the text colour taken]
    ['#8E24AA', '#FFFFFF', '#FFFFFF'],   // white reads (7.04): the row's own
    ['#767676', '#FFFFFF', '#FFFFFF'],   // 4.54: just enough
    ['#777777', '#FFFFFF', '#000000'],   // 4.48: black instead (4.69)
    ['#43A047', '#FFFFFF', '#000000'],   // the demo's cash green: 3.30 in white
    ['#FB8C00', '#FFFFFF', '#000000'],   // the demo's orange: 2.37 in white
    ['#E53935', null, '#000000'],        // no text colour: the better of white (4.23) and black (4.97)
    ['#546E7A', 'white', '#FFFFFF'],     // a colour that is no hexadecimal one is not taken
    ['#FFFFFF', '#FFFFFF80', '#000000'], // one with transparency cannot be checked: not taken
    ['#1b5e20', '#a5d6a7', '#a5d6a7']    // a light text on a dark colour, kept (4.79)
  ];
  for (const [bg, fg, want] of CASES) test(`${fg} on ${bg}: ${want}`, () => assert.equal(colours.textOn(bg, fg), want));
  test('a background that is no hexadecimal colour keeps the screen\'s own look', () => {
    for (const bg of [null, '', 'red', 'rgb(0,0,0)', '#12345', 'url(x)']) assert.equal(colours.textOn(bg, '#FFFFFF'), null, String(bg));
  });
  test('whatever the background, the text taken reads at 4.5:1 at least', () => {
    for (let r = 0; r < 256; r += 17) for (let g = 0; g < 256; g += 17) for (let b = 0; b < 256; b += 51) {
      const bg = '#' + [r, g, b].map((x) => x.toString(16).padStart(2, '0')).join('');
      const fg = colours.textOn(bg, '#FFFFFF');
      assert.ok(colours.contrast(fg, bg) >= colours.READABLE, `${fg} on ${bg}: ${colours.contrast(fg, bg)}`);
    }
  });
});
