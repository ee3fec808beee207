// The highlighted articles as the tiles of the article panel: each tile's title, colours, icon or
// image and price, and the copy of those rows the page keeps from each sync-down. Pure; nothing
// from a row reaches the page as markup: texts are set as text, colours only as hexadecimal
// colours, and an image only as a data URL of an image, set as the source of an img.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) module.exports = factory(require('./money.js'), require('./colours.js'));
  else root.VTQ.tiles = factory(root.VTQ.money, root.VTQ.colours);
})(this, function (money, colours) {
  'use strict';
  // The columns a tile is drawn from.
  var COLUMNS = ['AR_REF', 'AR_DESIGN', 'AR_PRIXVEN', 'IS_HGLT', 'HGLT_DESIGN', 'HGLT_COLOR', 'HGLT_ICON_BACKGROUND_COLOR',
                 'HGLT_ICON_COLOR', 'HGLT_ICON', 'HGLT_BACKGROUND_COLOR', 'HGLT_CSTM_CATEGORIE', 'HGLT_CSTM_SOUSCATEGORIE',
                 'HGLT_IS_IMG', 'HGLT_IMG_DATA'];
  function flag(v) { return v === true || v === 1 || v === '1'; }
  function text(v) { return v === null || v === undefined ? '' : String(v).trim(); }

  var colour = colours.colour;
  // The page may show images from its own build and data URLs only; of those an article's row can
  // only bring a data URL, and only one of an image kind is taken.
  var IMAGE = /^data:image\/(?:png|jpeg|gif|webp|bmp|avif|svg\+xml)[;,]/i;
  function imageSource(v) { return IMAGE.test(text(v)) ? text(v) : null; }

  // The rows of a sync-down's articles the page keeps for its tiles: the highlighted ones, with
  // the columns of a tile only.
  function keptRows(articles) {
    return (Array.isArray(articles) ? articles : []).filter(function (a) { return a && flag(a.IS_HGLT) && text(a.AR_REF); })
        .map(function (a) {
          var out = {};
          COLUMNS.forEach(function (c) { if (a[c] !== undefined) out[c] = a[c]; });
          return out;
        });
  }

  // Whether two colours read on each other (a contrast ratio of 2 at least): a title the colour
  // of its tile (white on white) takes the screen's own colour.
  function readable(fg, bg) {
    if (!fg || !bg) return fg;
    return colours.contrast(fg, bg) >= 2 ? fg : null;
  }

  // One tile: its short designation (the designation where it has none), its colours (null: the
  // screen's own; a text colour that would not read on its background too), its image where it shows one and the image is one the page may show (else its
  // icon, `imageRefused` telling why), its categories and the price as the article row gives it.
  function tileOf(a) {
    var wantsImage = flag(a.HGLT_IS_IMG);
    var image = wantsImage ? imageSource(a.HGLT_IMG_DATA) : null;
    return {ref: text(a.AR_REF), title: text(a.HGLT_DESIGN) || text(a.AR_DESIGN) || text(a.AR_REF),
            cents: money.toCents(a.AR_PRIXVEN || 0), colour: readable(colour(a.HGLT_COLOR), colour(a.HGLT_BACKGROUND_COLOR) || '#FFFFFF'),
            background: colour(a.HGLT_BACKGROUND_COLOR),
            iconColour: readable(colour(a.HGLT_ICON_COLOR), colour(a.HGLT_ICON_BACKGROUND_COLOR)),
            iconBackground: colour(a.HGLT_ICON_BACKGROUND_COLOR), icon: text(a.HGLT_ICON),
            image: image, imageRefused: wantsImage && !image, category: text(a.HGLT_CSTM_CATEGORIE),
            subcategory: text(a.HGLT_CSTM_SOUSCATEGORIE)};
  }

  // The tiles of the highlighted articles, by category then sub-category (in the order they first
  // come), each article once.
  function tilesOf(rows) {
    var seen = {}, cats = [], subs = [];
    var tiles = (rows || []).filter(function (a) {
      if (!a || !flag(a.IS_HGLT) || !text(a.AR_REF) || seen[text(a.AR_REF)]) return false;
      seen[text(a.AR_REF)] = true;
      return true;
    }).map(tileOf);
    tiles.forEach(function (t) {
      if (cats.indexOf(t.category) < 0) cats.push(t.category);
      if (subs.indexOf(t.category + '\u0000' + t.subcategory) < 0) subs.push(t.category + '\u0000' + t.subcategory);
    });
    return tiles.map(function (t, i) { return {t: t, i: i}; }).sort(function (x, y) {
      return cats.indexOf(x.t.category) - cats.indexOf(y.t.category) ||
          subs.indexOf(x.t.category + '\u0000' + x.t.subcategory) - subs.indexOf(y.t.category + '\u0000' + y.t.subcategory) || x.i - y.i;
    }).map(function (x) { return x.t; });
  }
  // The categories the tiles fall in, in their order ('' for tiles without one).
  function categoriesOf(tiles) {
    var out = [];
    tiles.forEach(function (t) { if (out.indexOf(t.category) < 0) out.push(t.category); });
    return out;
  }

  return {COLUMNS: COLUMNS, colour: colour, imageSource: imageSource, keptRows: keptRows, tileOf: tileOf, tilesOf: tilesOf,
          categoriesOf: categoriesOf};
});
