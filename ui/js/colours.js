// Colours read from the shop's rows: a hexadecimal colour or nothing, its relative luminance, the
// contrast ratio of two colours, and the text colour that reads on a background. Pure; a colour
// from a row reaches the page only as a hexadecimal colour.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.VTQ.colours = factory();
})(this, function () {
  'use strict';
  var HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
  function text(v) { return v === null || v === undefined ? '' : String(v).trim(); }
  // A row's colour: "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA"; anything else is no colour.
  function colour(v) { return HEX.test(text(v)) ? text(v) : null; }

  // The relative luminance of a colour (its alpha is not read), as the contrast ratio counts it.
  function luminance(hex) {
    var h = hex.slice(1);
    if (h.length <= 4) h = h.split('').map(function (c) { return c + c; }).join('');
    return [0, 2, 4].map(function (i) {
      var c = parseInt(h.slice(i, i + 2), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    }).reduce(function (sum, c, i) { return sum + c * [0.2126, 0.7152, 0.0722][i]; }, 0);
  }
  // From 1 (the same luminance) to 21 (black on white).
  function contrast(a, b) {
    var x = luminance(a), y = luminance(b);
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  }

  // What ordinary text needs to read on its background.
  var READABLE = 4.5;
  var WHITE = '#FFFFFF', BLACK = '#000000';
  // The text colour for a background: the one asked for where it reads at 4.5:1 at least, else
  // white or black, whichever reads better (one of them always reads at 4.5:1 or more). A colour
  // with transparency is not one a text can be checked against: it is not taken.
  function textOn(background, wanted) {
    var bg = colour(background);
    if (!bg) return null;
    var fg = colour(wanted);
    if (fg && fg.length !== 5 && fg.length !== 9 && contrast(fg, bg) >= READABLE) return fg;
    return contrast(WHITE, bg) >= contrast(BLACK, bg) ? WHITE : BLACK;
  }

  return {colour: colour, luminance: luminance, contrast: contrast, textOn: textOn, READABLE: READABLE};
});
