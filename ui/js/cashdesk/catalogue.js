// The article panel beside the search (the highlighted articles as tiles, by category; a tile adds
// its article) and the free-fields dialog (the ticket's and a line's free fields entered by their
// kind, the article's shown as its EXTRA gives them).
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.deskCatalogue = factory(VTQ.money, VTQ.tiles, VTQ.freeFields, VTQ.pageDb, VTQ.saleFlows, VTQ.ticket, VTQ.dom,
                              VTQ.deskState, VTQ.deskSaves, VTQ.deskPayment, VTQ.deskScan);
})(this, function (M, tiles, FF, pageDb, sale, T, dom, desk, saves, payment, scan) {
  'use strict';
  var $ = dom.$, el = dom.el, state = desk.state;
  var shown = {category: null};

  function allTiles() { return tiles.tilesOf(pageDb.tiles()); }
  // The panel's button is offered where the last sync-down brought highlighted articles.
  function refresh() {
    $('tiles-button').hidden = !allTiles().length;
    if (!$('tiles-box').hidden) drawTiles();
  }
  function toggleTiles() {
    $('tiles-box').hidden = !$('tiles-box').hidden;
    if (!$('tiles-box').hidden) drawTiles();
    scan.afterAction();
  }
  function closeTiles() { $('tiles-box').hidden = true; scan.afterAction(); }

  function drawTiles() {
    var all = allTiles(), cats = tiles.categoriesOf(all);
    if (cats.indexOf(shown.category) < 0) shown.category = cats[0];
    var tabs = $('tiles-cats');
    tabs.textContent = '';
    if (cats.length > 1) {
      cats.forEach(function (c) {
        var b = el('button', {className: 'button tiles-cat' + (c === shown.category ? ' chosen' : ''), type: 'button', 'data-category': c},
                   c || 'Autres');
        b.onclick = function () { shown.category = c; drawTiles(); scan.afterAction(); };
        tabs.appendChild(b);
      });
    }
    var box = $('tiles');
    box.textContent = '';
    all.filter(function (t) { return t.category === shown.category; }).forEach(function (t) { box.appendChild(tileButton(t)); });
  }

  // A tile: its icon (a badge in the icon's colours: the build carries no icon set, so the badge
  // holds the title's first letter and names the icon on hover) or its image, its title and price.
  function tileButton(t) {
    var b = el('button', {className: 'hl-tile', type: 'button', 'data-ref': t.ref, title: t.title + (t.subcategory ? ' · ' + t.subcategory : '')});
    if (t.background) b.style.backgroundColor = t.background;
    if (t.colour) b.style.color = t.colour;
    if (t.image) {
      var img = el('img', {className: 'hl-img', alt: ''});
      img.src = t.image;
      b.appendChild(img);
    } else {
      var icon = el('span', {className: 'hl-icon', title: t.icon}, t.title.charAt(0).toUpperCase());
      if (t.iconBackground) icon.style.backgroundColor = t.iconBackground;
      if (t.iconColour) icon.style.color = t.iconColour;
      b.appendChild(icon);
    }
    b.appendChild(el('span', {className: 'hl-title'}, t.title));
    b.appendChild(el('span', {className: 'hl-price'}, M.format(t.cents)));
    b.onclick = function () { addTile(b, t); };
    return b;
  }

  // A tile's article added as a scan of it would be, the quantity field's quantity with it; on a
  // closed ticket shown, to the next sale.
  function addTile(b, t) {
    dom.busy(b, function () {
      var field = $('code-qty');
      var qty = field.value.trim() ? dom.typed(field, desk.quantityTyped).qty : null;
      field.value = '';
      return (!desk.isActive(state.ticket) ? payment.nextTicket() : Promise.resolve()).then(function () {
        desk.ticketForLines(null);
        return scan.addFound({AR_REF: t.ref}, qty ? M.fromQty(qty) : null);
      });
    }, true);
  }

  // --- free fields -------------------------------------------------------------------------------
  // An input for a free field, by its kind; one the cash desk keeps for itself is shown only.
  function fieldInput(def, file, value) {
    var kind = FF.kindOf(def);
    var attrs = {id: 'field-' + file + '-' + def.CB_POS, 'data-name': def.CB_NAME, autocomplete: 'off',
                 type: kind === FF.DATE ? 'date' : 'text'};
    if (kind === FF.NUMBER) attrs.inputmode = 'decimal';
    if (kind === FF.TEXT && Number(def.CB_LEN) > 0) attrs.maxlength = String(def.CB_LEN);
    var input = el('input', attrs);
    input.value = FF.shown(def, value);
    if (!FF.enterable(def)) input.disabled = true;
    var row = el('label', {className: 'list-row'}, def.CB_NAME + ' ');
    row.appendChild(input);
    return {row: row, input: input};
  }
  function section(body, title, defs, file, values) {
    var inputs = {};
    if (!defs.length) return inputs;
    body.appendChild(el('h3', {}, title));
    defs.forEach(function (d) {
      var f = fieldInput(d, file, values[d.CB_NAME]);
      inputs[d.CB_NAME] = f.input;
      body.appendChild(f.row);
    });
    return inputs;
  }
  function typedOf(inputs) {
    var out = {};
    Object.keys(inputs).forEach(function (k) { out[k] = inputs[k].value; });
    return out;
  }

  // The free fields of the ticket on the screen and of one of its lines (the last by default),
  // entered by their kind and stored in the header's and the line's CL_EXTRAS under their names;
  // the line's article's free fields shown from its EXTRA. With no ticket open, the definitions.
  function fieldsDialog(button) {
    dom.busy(button, function () {
      return sale.freeFields().then(function (out) {
        var t = state.ticket;
        var headerDefs = FF.definitions(out.all, FF.FILES.header), lineDefs = FF.definitions(out.lines, FF.FILES.line);
        var articleDefs = FF.definitions(out.all, FF.FILES.article);
        dom.panel('Champs libres', function (body, actions) {
          if (!desk.isActive(t)) {
            body.appendChild(el('p', {className: 'muted'}, 'Aucun ticket en cours : les champs libres des lignes.'));
            if (!lineDefs.length) body.appendChild(el('p', {className: 'muted'}, 'Aucun champ libre.'));
            lineDefs.forEach(function (f) { body.appendChild(el('div', {className: 'list-row'}, f.CB_POS + '. ' + f.CB_NAME)); });
            return;
          }
          var header = section(body, 'Ticket', headerDefs, 'header', FF.valuesOf(t.ENTETE.CL_EXTRAS));
          var lines = t.LIGNES.filter(function (l) { return !T.fixedLine(l); });
          var pick = el('select', {id: 'fields-line', 'aria-label': 'Ligne'});
          lines.forEach(function (l, i) { pick.appendChild(el('option', {value: String(i)}, (i + 1) + '. ' + l.DL_DESIGN)); });
          var lineBox = el('div', {id: 'fields-line-box'});
          var lineInputs = {};
          function drawLine() {
            lineBox.textContent = '';
            var l = lines[Number(pick.value)];
            if (!l) return;
            lineInputs = section(lineBox, 'Ligne', lineDefs, 'line', FF.valuesOf(l.CL_EXTRAS));
            var p = state.contexts[l.PK_ID];
            var values = FF.valuesOf(p && p.article ? p.article.EXTRA : null);
            var shownDefs = articleDefs.filter(function (d) { return values[d.CB_NAME] !== undefined; });
            if (shownDefs.length) lineBox.appendChild(el('h3', {}, 'Article'));
            shownDefs.forEach(function (d) {
              lineBox.appendChild(el('div', {className: 'list-row', 'data-article-field': d.CB_NAME}, d.CB_NAME + ' : ' + FF.shown(d, values[d.CB_NAME])));
            });
          }
          if (lines.length && (lineDefs.length || articleDefs.length)) {
            pick.value = String(lines.length - 1);
            pick.onchange = drawLine;
            var row = el('label', {className: 'list-row'}, 'Ligne ');
            row.appendChild(pick);
            body.appendChild(row);
            body.appendChild(lineBox);
            drawLine();
          }
          if (!headerDefs.length && !lineDefs.length) { body.appendChild(el('p', {className: 'muted'}, 'Aucun champ libre à saisir.')); return; }
          var go = el('button', {className: 'button primary big', type: 'button', id: 'fields-save'}, 'Enregistrer');
          go.onclick = function () {
            var h = FF.readAll(headerDefs, typedOf(header));
            var l = lines[Number(pick.value)];
            var ln = l ? FF.readAll(lineDefs, typedOf(lineInputs)) : {ok: true, values: {}};
            var refusal = !h.ok ? h : !ln.ok ? ln : null;
            if (refusal) { dom.message(refusal.error, 'error'); return; }
            saves.edit(go, function (tk) {
              tk.ENTETE.CL_EXTRAS = FF.withValues(tk.ENTETE.CL_EXTRAS, h.values);
              if (l) l.CL_EXTRAS = FF.withValues(l.CL_EXTRAS, ln.values);
              dom.closePanel();
            });
          };
          actions.appendChild(go);
        });
      });
    });
  }

  return {refresh: refresh, toggleTiles: toggleTiles, closeTiles: closeTiles, fieldsDialog: fieldsDialog};
});
