// The cash desk's exchanges with the local API, one function per flow, each waiting for every
// answer before its next request. The screens call these; the business rules (prices, totals,
// numbers) are computed here from the reference data the flows read.
(function () {
  'use strict';
  var VTQ = window.VTQ;
  var api = VTQ.api, host = VTQ.host, tenant = VTQ.tenant, util = VTQ.util, money = VTQ.money;
  var enc = api.enc;
  var D = '/api/cashdesk/datas/';

  var STATUS = {ACTIVE: 0, PAUSED: 1, CLOSED: 2, CANCELLED: 3};
  var SESSION_MEMBERS = ['SITE_SESSION', 'SITE_SESSION_ETAT', 'SITE_SESSION_OUVERTURE', 'CAISSE_SESSION',
    'CAISSE_SESSION_ETAT', 'CAISSE_SESSION_OUVERTURE', 'CAISSE_SESSION_OUVERTURE_PAR_LOCALGID',
    'CAISSE_SESSION_OFFLINE_TRRSA_PK', 'LASTSEQ_TICKET', 'LASTSEQ_DUPLICATA'];

  function pad(n, width) { var s = String(Math.max(0, Math.floor(n))); while (s.length < width) s = '0' + s; return s; }
  function pick(record, names) {
    var out = {};
    names.forEach(function (n) { if (record && record[n] !== undefined) out[n] = record[n]; });
    return out;
  }
  function now() { return util.nowText(); }
  function nowUtc() { return new Date().toISOString().replace(/\.\d{3}Z$/, 'Z'); }
  function today() { return now().slice(0, 10).replace(/-/g, ''); }

  // Numbers: the last six digits of a piece number are its sequence.
  function sequenceOf(text) {
    var m = /(\d{1,6})$/.exec(String(text || ''));
    return m ? parseInt(m[1], 10) : 0;
  }
  function pieceNumber(device, seq) { return (device.CAISSE || 'C') + '-' + pad(seq, 6); }

  function requireDevice(device) {
    if (!device) throw new api.ApiFailure(0, "Ce poste n'est affecté à aucune caisse.");
    return device;
  }

  // --- the current piece: moved forward to a sequence, or created with it ------------------------
  function pieceBody(piece, ctx, device, dcPiece) {
    return {ID: piece.ID, PK_ID: piece.PK_ID, MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE,
            MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION, DC_PIECE: dcPiece};
  }

  function movePieceForward(ctx, device, createWhenNone) {
    var seq = device.LASTSEQ_TICKET;
    return api.oneRow('/api/cashdesk/tickcurrentpieces/get',
                      {MD_SITEGID: ctx.site.SITEGID, MD_CAISSE: device.CAISSEGID}).then(function (piece) {
      if (piece) {
        if (sequenceOf(piece.DC_PIECE) >= seq) return piece;
        return api.post('/api/cashdesk/tickcurrentpieces/update/' + enc(piece.PK_ID),
                        pieceBody(piece, ctx, device, pieceNumber(device, seq)));
      }
      if (!createWhenNone) return null;
      return api.post('/api/cashdesk/tickcurrentpieces/create', {
        PK_ID: util.uuid4(), MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE,
        MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION,
        DC_PIECE: pieceNumber(device, seq)});
    });
  }

  // --- opening the cash-desk screen -----------------------------------------------------------
  function openCashdesk(ctx) {
    var caissegid = ctx.caissegid;
    var out = {};
    return tenant.getDevice(caissegid).then(function (remote) {
      if (!remote || !remote.CAISSEGID || remote.LASTSEQ_TICKET === null || remote.LASTSEQ_TICKET === undefined) return null;
      return api.findDevice(remote.CAISSEGID).then(function (d) {
        if (!d) return null;
        return api.post('/api/cashdesk/pdevice/update/' + enc(d.ID), Object.assign({}, d, {
          LASTSEQ_TICKET: remote.LASTSEQ_TICKET, LASTSEQ_DUPLICATA: remote.LASTSEQ_DUPLICATA}));
      });
    }).then(function () {
      return api.findDevice(caissegid);
    }).then(function (device) {
      out.device = device;
      return api.oneRow(D + 'pparams/get', {CBMARQ: 1});
    }).then(function (r) {
      out.pparams = r;
      return api.oneRow(D + 'fnparams/get', {CBMARQ: 1});
    }).then(function (r) {
      out.fnparams = r;
      return api.oneRow(D + 'vxparams/get', {CBMARQ: 1});
    }).then(function (r) {
      out.vxparams = r;
      return api.oneRow(D + 'pdevises/get', {D_MAIN: 1});
    }).then(function (r) {
      out.devise = r;
      return api.oneRow(D + 'fdepot/get', {DE_PRINCIPAL_F: true});
    }).then(function (r) {
      out.depot = r;
      if (ctx.user.DE_NO === null || ctx.user.DE_NO === undefined) return null;
      return api.oneRow(D + 'fdepot/get', {DE_NO: ctx.user.DE_NO}).then(function (own) { if (own) out.depot = own; });
    }).then(function () {
      return api.oneRow(D + 'psouchevente/get', {SV_PRINCIPAL_F: true});
    }).then(function (r) {
      out.souche = r;
      var device = out.device;
      if (!device || !(device.C_DO_SOUCHE > 0)) return null;
      return api.oneRow(D + 'psouchevente/get', {DO_SOUCHE: device.C_DO_SOUCHE}).then(function (s) { if (s) out.souche = s; });
    }).then(function () {
      if (ctx.user.DO_SOUCHE === null || ctx.user.DO_SOUCHE === undefined) return null;
      return api.oneRow(D + 'psouchevente/get', {DO_SOUCHE: ctx.user.DO_SOUCHE}).then(function (s) { if (s) out.souche = s; });
    }).then(function () {
      out.comptea = null;
      if (!out.device || !out.device.C_CA_NUM) return null;
      return api.oneRow(D + 'fcomptea/get', {CA_NUM: out.device.C_CA_NUM, IS_AFFAIRE: 1}).then(function (c) { out.comptea = c; });
    }).then(function () {
      return api.post(D + 'ftarif/get');
    }).then(function (r) {
      out.tarifs = r;
      return api.post(D + 'ftarifselect/get');
    }).then(function (r) {
      out.tarifselects = r;
      var d = out.device;
      if (d && d.RUN_ONLY_ON_DEVICE && d.DEVICE_ID_ALLOWED !== host.infos.DEVICE_ID) {
        throw new api.ApiFailure(0, "Cette caisse ne peut pas être ouverte sur ce poste.");
      }
      return out;
    });
  }

  // --- assigning this workstation to a cash desk ------------------------------------------------
  function assignWorkstation(ctx, remote) {
    return api.findDevice(remote.CAISSEGID).then(function (d) {
      if (!d) throw new api.ApiFailure(0, "Cette caisse est absente des données du poste : lancez la synchronisation.");
      return api.post('/api/cashdesk/pdevice/update/' + enc(d.ID), Object.assign({}, d, pick(remote, SESSION_MEMBERS)));
    }).then(function () {
      return api.findDevice(remote.CAISSEGID);
    }).then(function (device) {
      if (!device || !(device.LASTSEQ_TICKET > 0)) return device;
      return movePieceForward(ctx, device, true).then(function () { return device; });
    });
  }

  // --- opening a session (after the tenant has opened it) ----------------------------------------
  function openSession(ctx, remote, openingFloat) {
    return api.oneRow('/api/cashdesk/pdevice/get', {CAISSEGID: remote.CAISSEGID, CAISSE_SESSION: remote.CAISSE_SESSION})
        .then(function (d) {
          if (!d) return null;
          var record = Object.assign({}, d, {CAISSE_SESSION_OUVERTURE_FOND_CAISSE: openingFloat,
                                             LASTSEQ_TICKET: remote.LASTSEQ_TICKET,
                                             LASTSEQ_DUPLICATA: remote.LASTSEQ_DUPLICATA});
          return api.post('/api/cashdesk/pdevice/update/' + enc(d.ID), record).then(function (saved) {
            if (!(record.LASTSEQ_TICKET > 0)) return saved;
            return movePieceForward(ctx, Object.assign({}, record, saved || {}), false).then(function () { return saved; });
          });
        });
  }

  // --- a new ticket -------------------------------------------------------------------------
  function emptyHeader() {
    return {
      MD_DOGID: null, MD_CBMARQ: 0, DO_REF: '', DO_COORD02: '', DO_COORD03: '', DO_COORD04: '',
      CO_NO: 0, CO_LIB: null, DO_DEVISE: 0, DO_DEVISELIB: 'Euro', DO_DEVISE_FORMAT: '#,##0.00 €',
      DO_DEVISE_INV: 0, DO_COURS: 1, CT_TAUX01: 0, DO_REM_CONFLICT_MODE: 0, DO_TOTALHT: 0,
      DO_TOTALHTNET: 0, DO_TOTALTTC: 0, DO_TOTALTTC_P: 0, DO_SOLDETTC: 0, DO_NETAPAYER: 0,
      DO_MONTANTREGLE: 0, DO_TAXES: 0, ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending',
      ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: '', ZSYNCUP_FEEDID: '', ZTICKET_STATUS: STATUS.ACTIVE,
      ZSTORAGE_MODE: 0, LC_CARTE_NUM: '', DO_PRINT_NB: 0, DO_EMAIL_NB: 0, DO_TYPE_OP: 'VENTE',
      DO_NB_LIGNES: 0, DO_TOT_QTE: 0, DO_TAXE_ITEMS_JSON: '[]',
      // Signed when the ticket is closed or cancelled.
      DO_PIECE_INTERNAL_PREVIOUS: null, DO_SIGNATURE_OFFLINE: 0, DO_SIGNATURE_REPORT: 0,
      DO_SIGNATURE: null, DO_SIGNATURE_DATETIME: null, DO_SIGNATURE_PREVIOUS: null, DO_SIGNATURE_DATA: null,
      DO_RG_ESP_RECU_TOT: 0, DO_RG_ESP_RENDU_TOT: 0, DO_RG_MONTANTECART: 0, DO_MONTANTREGLE_F: 0,
      ZSYNCAGENTUP_FLAG: 0
    };
  }

  function cashierKeys(ctx, device) {
    return {MD_SITEGID: ctx.site.SITEGID, MD_CAISSE: device.CAISSEGID,
            MD_CAISSE_SESSION: device.CAISSE_SESSION, MD_CAISSIERGID: ctx.user.GID};
  }

  function newTicket(ctx, cash) {
    var device = requireDevice(cash.device);
    if (!device.CAISSE_SESSION || device.CAISSE_SESSION_ETAT !== 1) {
      return Promise.reject(new api.ApiFailure(0, "Aucune session de caisse n'est ouverte."));
    }
    var keys = cashierKeys(ctx, device);
    var found = {};
    return api.post('/api/cashdesk/tickets-entetes/get', Object.assign({}, keys, {ZTICKET_STATUS: [STATUS.ACTIVE]}))
        .then(function (rows) {
          if (rows && rows.length) return rows;
          return api.post('/api/cashdesk/tickets-entetes/get',
                          Object.assign({}, keys, {DO_SOLDETTC: 0, ZTICKET_STATUS: [STATUS.PAUSED]}));
        }).then(function (rows) {
          if (rows && rows.length) {
            found.reopened = true;
            return api.get('/api/cashdesk/tickets/find/' + enc(rows[0].DO_PIECE_INTERNAL));
          }
          return createTicket(ctx, cash, device, keys);
        }).then(function (ticket) {
          ticket.reopened = !!found.reopened;
          return ticket;
        });
  }

  function createTicket(ctx, cash, device, keys) {
    var c = {};
    var customerKeys = {CT_NUM: device.C_COMPTOIR_CTNUM};
    if (ctx.user.OWN_CUSTOMERS_ONLY) Object.assign(customerKeys, {CO_NO: ctx.user.CO_NO, COLLABORATEUR_ONLY: true});
    return api.oneRow(D + 'fclients/get', customerKeys).then(function (r) {
      c.customer = r;
      return api.oneRow(D + 'fdepot/get', {DE_NO: cash.depot ? cash.depot.DE_NO : 0});
    }).then(function (r) {
      if (!r) throw new api.ApiFailure(0, 'Dépôt introuvable.');
      c.depot = r;
      return api.oneRow(D + 'psouchevente/get', {DO_SOUCHE: cash.souche ? cash.souche.DO_SOUCHE : 0});
    }).then(function (r) {
      c.souche = r;
      if (!device.C_CA_NUM) return null;
      return api.oneRow(D + 'fcomptea/get', {CA_NUM: device.C_CA_NUM, IS_AFFAIRE: 1}).then(function (a) {
        if (!a) throw new api.ApiFailure(0, 'Compte analytique introuvable.');
        c.comptea = a;
      });
    }).then(function () {
      return api.oneRow('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: ctx.site.SITEGID, MD_CAISSE: device.CAISSEGID});
    }).then(function (piece) {
      if (piece) {
        c.seq = Math.max(sequenceOf(piece.DC_PIECE), device.LASTSEQ_TICKET || 0) + 1;
        return api.post('/api/cashdesk/tickcurrentpieces/update/' + enc(piece.PK_ID),
                        pieceBody(piece, ctx, device, pieceNumber(device, c.seq)));
      }
      return api.findDevice(device.CAISSEGID).then(function (d) {
        c.seq = Math.max((d && d.LASTSEQ_TICKET) || 0, device.LASTSEQ_TICKET || 0) + 1;
        return api.post('/api/cashdesk/tickcurrentpieces/create', {
          PK_ID: util.uuid4(), MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE,
          MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION,
          DC_PIECE: pieceNumber(device, c.seq)});
      });
    }).then(function () {
      // The number is taken: the tenant keeps it, so that neither a reload, a Z closing that
      // cancels the ticket, nor another workstation of this cash desk issues it again.
      return tenant.noteSequences(device.CAISSEGID, c.seq, null);
    }).then(function () {
      return api.findDevice(device.CAISSEGID);
    }).then(function (d) {
      c.device = d || device;
      if (c.device.C_CO_NO_MODE !== 1 || !(c.device.C_CO_NO > 0)) return null;
      return api.oneRow(D + 'fclients/get', customerKeys).then(function (r) {
        if (r) c.customer = r;
        return api.first(D + 'fcollaborateurs/get', {CO_NO: c.device.C_CO_NO});
      }).then(function (co) { c.collaborateur = co; });
    }).then(function () {
      return api.oneRow(D + 'pdossier/get', {});
    }).then(function (r) {
      c.dossier = r;
      return api.first(D + 'fclients/get', {CT_NUM: device.C_COMPTOIR_CTNUM});
    }).then(function (r) {
      if (r) c.customer = r;
      var stamp = now();
      var seq = pad(c.seq, 6);
      var header = Object.assign(emptyHeader(), keys, {
        MD_SITE: ctx.site.SITE, MD_CAISSE_LIB: device.C_DENOMINATION || device.CAISSE || '',
        MD_CAISSIER: ctx.user.LOGIN, MD_CAISSIER_LIB: ctx.user.LIB, MD_LOCALGID: util.uuid4(),
        MD_DATE_CREATION: stamp, DO_PIECE: 'TK' + seq,
        DO_PIECE_INTERNAL: (device.CAISSE || 'C') + '-' + today() + '-' + seq,
        DO_DATE: stamp, DO_DATE_UTC: nowUtc(), DO_DATEDEBUT: stamp,
        DO_TIERS: c.customer ? c.customer.CT_NUM : (device.C_COMPTOIR_CTNUM || ''),
        CT_INTITULE: c.customer ? c.customer.CT_INTITULE : '',
        CT_TAUX01: c.customer ? c.customer.CT_TAUX01 || 0 : 0,
        DE_NO: c.depot.DE_NO, DE_INTITULE: c.depot.DE_INTITULE || '',
        DO_SOUCHE: c.souche ? c.souche.DO_SOUCHE : 0, DO_SOUCHELIB: c.souche ? c.souche.SV_INTITULE : null,
        CA_NUM: c.comptea ? c.comptea.CA_NUM : null, CA_INTITULE: c.comptea ? c.comptea.CA_INTITULE : null,
        VTQ_APP_VERSION: host.infos.APP_VERSION_ID,
        DO_MOREPARAMS_JSON: JSON.stringify({ORIGINE: 'CAISSE', TENANT: tenant.name})
      });
      if (cash.devise) {
        header.DO_DEVISELIB = cash.devise.D_INTITULE || header.DO_DEVISELIB;
        header.DO_DEVISE_FORMAT = cash.devise.D_FORMAT || header.DO_DEVISE_FORMAT;
      }
      if (c.collaborateur) { header.CO_NO = c.collaborateur.CO_NO; header.CO_LIB = c.collaborateur.CO_LIB; }
      c.header = header;
      return api.post('/api/cashdesk/tickets-entetes/get', {DO_PIECE_INTERNAL: api.headerFilter(header.DO_PIECE_INTERNAL)});
    }).then(function () {
      return api.post('/api/cashdesk/tickets/create', c.header);
    });
  }

  // --- working on a ticket -------------------------------------------------------------------
  function searchArticles(text) {
    var first;
    return api.post(D + 'farticles/get', {SEARCH: '%' + text + '%'}).then(function (rows) {
      first = rows || [];
      return api.post(D + 'farticles/get', {SEARCH: text, PAGINATED: true, PAGESIZE: 150, PAGENUMBER: 1});
    }).then(function (rows) {
      var seen = {};
      first.forEach(function (a) { seen[a.AR_REF] = true; });
      return first.concat((rows || []).filter(function (a) { return !seen[a.AR_REF]; }));
    });
  }

  function searchCustomers(text) {
    return api.post(D + 'fclients/get', {SEARCH: text, PAGINATED: true, PAGESIZE: 150, PAGENUMBER: 1});
  }

  // A scanned or typed code: an enumerated reference (a variant), then a packaging, then a search.
  function lookUpCode(code) {
    return api.post(D + 'fartenumrefs/get', {AE_CODEBARRE: code}).then(function (refs) {
      if (refs && refs.length === 1) return {AR_REF: refs[0].AR_REF, variant: refs[0]};
      return api.post(D + 'fconditions/get', {CO_CODEBARRE: code}).then(function (conds) {
        if (conds && conds.length === 1) return {AR_REF: conds[0].AR_REF, condition: conds[0]};
        return searchArticles(code).then(function (list) {
          var exact = list.filter(function (a) { return a.AR_REF === code || a.AR_CODEBARRE === code; });
          if (exact.length === 1) return {AR_REF: exact[0].AR_REF};
          if (list.length === 1) return {AR_REF: list[0].AR_REF};
          return {choices: list};
        });
      });
    });
  }

  // The pricing context of an article for the ticket's customer, read request by request.
  function pricingContext(header, arRef) {
    var p = {};
    return api.oneRow(D + 'farticles/get', {AR_REF: arRef}).then(function (a) {
      if (!a) throw new api.ApiFailure(0, 'Article introuvable : ' + arRef);
      p.article = a;
      return api.first(D + 'fclients/get', {CT_NUM: header.DO_TIERS});
    }).then(function (r) {
      p.customer = r;
      return api.post(D + 'fartclients/get', {AR_REF: arRef});
    }).then(function (r) {
      p.artclients = r || [];
      return api.post(D + 'fartcomptas/get', {AR_REF: arRef});
    }).then(function (r) {
      p.artcomptas = r || [];
      return api.post(D + 'ftarifgam/get', {AR_REF: arRef});
    }).then(function (r) {
      p.tarifgams = r || [];
      return api.post(D + 'ftarifqte/get', {AR_REF: arRef});
    }).then(function (r) {
      p.tarifqtes = r || [];
      return api.post(D + 'fconditions/get', {AR_REF: arRef});
    }).then(function (r) {
      p.conditions = r || [];
      return api.post(D + 'ftarifcond/get', {AR_REF: arRef});
    }).then(function (r) {
      p.tarifconds = r || [];
      p.family = p.article.FA_FAMNV2 || p.article.FA_FAMNV1 || '';
      return api.post(D + 'ffamcompta/get', {FA_CODEFAMILLE: p.family});
    }).then(function (r) {
      p.famcomptas = r || [];
      return api.post(D + 'ffamclient/get', {CT_NUM: header.DO_TIERS, FA_CODEFAMILLE: p.family});
    }).then(function (r) {
      p.famclients = r || [];
      return api.post(D + 'ffamtarif/get', {FA_CODEFAMILLE: p.family, FT_CATEGORIE: money.categoryOf(p.customer)});
    }).then(function (r) {
      p.famtarifs = r || [];
      return api.post(D + 'ffamtarifqte/get', {FA_CODEFAMILLE: p.family, FQ_REFCF: [header.DO_TIERS, money.refcf(money.categoryOf(p.customer))]});
    }).then(function (r) {
      p.famtarifqtes = r || [];
      return api.post(D + 'ftarif/get');
    }).then(function (r) {
      p.tarifs = r || [];
      return api.post(D + 'ftarifselect/get');
    }).then(function (r) {
      p.tarifselects = r || [];
      return api.post(D + 'fmodele/get');
    }).then(function (r) {
      p.modeles = r || [];
      return api.post(D + 'fartmodele/get', {AR_REF: arRef});
    }).then(function (r) {
      p.artmodeles = r || [];
      return api.post('/api/cashdesk/tickets-lignes/get', {AR_REF: arRef, DE_NO: header.DE_NO, MD_CAISSE_SESSION: header.MD_CAISSE_SESSION});
    }).then(function (lines) {
      // Quantities already sold in this session, on tickets that are not cancelled.
      p.soldInSession = 0;
      var chain = Promise.resolve();
      (lines || []).forEach(function (l) {
        chain = chain.then(function () {
          return api.post('/api/cashdesk/tickets-entetes/get', {DO_PIECE_INTERNAL: api.headerFilter(l.DO_PIECE_INTERNAL),
                                                                 MD_CAISSE_SESSION: header.MD_CAISSE_SESSION});
        }).then(function (heads) {
          if (heads && heads.length && heads[0].ZTICKET_STATUS !== STATUS.CANCELLED &&
              heads[0].DO_PIECE_INTERNAL !== header.DO_PIECE_INTERNAL) {
            p.soldInSession = money.addQty(p.soldInSession, l.DL_QTE || 0);
          }
        });
      });
      return chain.then(function () { return p; });
    });
  }

  // The packaging a line is counted in (a pack or carton barcode), found again from its unit.
  function conditionOf(p, line) {
    if (!line.EU_ENUMERE) return null;
    return (p.conditions || []).filter(function (c) { return c.EC_ENUMERE === line.EU_ENUMERE && c.EC_QUANTITE !== 1; })[0] || null;
  }
  function variantOf(line) { return line.AG_NO1 ? {AG_NO1: line.AG_NO1, AG_NO2: line.AG_NO2} : null; }

  // Prices a line again from its context, for its quantity; its components follow its quantity.
  function priceLine(ticket, line, p) {
    money.applyPrice(line, money.priceOf(p, {variant: variantOf(line), condition: conditionOf(p, line),
                                             qty: money.toQty(line.DL_QTE), now: now()}));
    ticket.LIGNES.forEach(function (l) {
      if (l.AR_REFCOMPOSE && l.AR_REFCOMPOSE === line.AR_REF && l.perParent) {
        l.DL_QTE = money.componentQty(l.perParent, line.DL_QTE);
        money.computeLine(l);
      }
    });
    return line;
  }

  function newLine(header, p, opts) {
    var a = p.article;
    var variant = opts.variant || null;
    var condition = opts.condition && opts.condition.EC_QUANTITE !== 1 ? opts.condition : null;
    var line = Object.assign({
      MD_DOGID: header.MD_DOGID, PK_ID: util.uuid4(), MD_SITEGID: header.MD_SITEGID, MD_SITE: header.MD_SITE,
      MD_CAISSE: header.MD_CAISSE, MD_CAISSIERGID: header.MD_CAISSIERGID, MD_CAISSIER: header.MD_CAISSIER,
      MD_CAISSE_SESSION: header.MD_CAISSE_SESSION, MD_LOCALGID: util.uuid4(), MD_DATE_CREATION: now(),
      MD_CBMARQ: 0, DL_NO: 0, DO_PIECE: header.DO_PIECE, DO_PIECE_INTERNAL: header.DO_PIECE_INTERNAL,
      DL_LIGNE: 0, DE_NO: header.DE_NO, DE_INTITULE: header.DE_INTITULE, AR_REF: a.AR_REF,
      FA_CODEFAMILLE: p.family, AR_REFCOMPOSE: opts.parent || '', DL_DESIGN: a.AR_DESIGN || a.AR_REF,
      AG_NO1: variant ? variant.AG_NO1 || 0 : 0, AG_NO1LIB: variant ? variant.AG_NO1LIB || '' : '',
      AG_NO2: variant ? variant.AG_NO2 || 0 : 0, AG_NO2LIB: variant ? variant.AG_NO2LIB || '' : '',
      AR_SUIVISTOCK: 0, LS_NOSERIE: '', LS_COMPLEMENT: '', LS_QTE: 0, DL_QTE: opts.qty || 1,
      DL_REMISE01REM_VALEUR: 0, DL_REMISE01REM_TYPE: 0, DL_REMISE02REM_VALEUR: 0, DL_REMISE02REM_TYPE: 0,
      DL_REMISE03REM_VALEUR: 0, DL_REMISE03REM_TYPE: 0, EU_ENUMERE: condition ? condition.EC_ENUMERE : (a.AR_UNITEVEN || ''),
      DL_TTC: 1, DL_VALORISE: opts.parent ? 0 : 1, DL_TIMBRE: 0, DL_REMISEG: 0, DL_NOSOUSTOTAL: 0,
      EST_SOUSTOTAL: false, NBLIGNES_SOUSTOTAL: 0, DL_LCREC: 0, LC_REC_PTS_NB: 0, LC_REC_TYPE: 0,
      DL_GIFTCARD: false, DL_GF_C_TOTAL_TTC_INIT: 0, CL_EXTRAS: null, Z_CHECKED: false
    }, money.taxesOf(p));
    if (variant && variant.AE_REF) line.DL_DESIGN += ' ' + [variant.AG_NO1LIB, variant.AG_NO2LIB].filter(Boolean).join(' ');
    if (condition) line.DL_DESIGN += ' — ' + condition.EC_ENUMERE;
    if (opts.parent) { line.DL_PUTTC = 0; return money.computeLine(line); }
    if (opts.giftCard !== undefined) return refusedUnless(money.giftCardLine(line, opts.giftCard)) && line;
    money.applyPrice(line, money.priceOf(p, {variant: variant, condition: condition, qty: money.toQty(line.DL_QTE), now: now()}));
    return line;
  }

  function isComposed(article) {
    var n = String(article.AR_NOMENCLLIB || '');
    return n !== '' && n !== 'Aucun';
  }

  // The line a scan adds to: the same article, variant and packaging, not a component.
  function matchingLine(ticket, found, contexts) {
    var v = found.variant || {};
    var unit = found.condition && found.condition.EC_QUANTITE !== 1 ? found.condition.EC_ENUMERE : null;
    return ticket.LIGNES.filter(function (l) {
      var p = contexts[l.PK_ID];
      if (!p || l.AR_REFCOMPOSE || l.AR_REF !== found.AR_REF) return false;
      var pack = conditionOf(p, l);
      return (l.AG_NO1 || 0) === (v.AG_NO1 || 0) && (l.AG_NO2 || 0) === (v.AG_NO2 || 0) && (pack ? pack.EC_ENUMERE : null) === unit;
    })[0] || null;
  }

  // Adds `qty` (in the line's unit, one when not given) of an article (and, for a composed one,
  // its components) to the ticket in memory; a scan of an article already on the ticket adds to
  // its line, priced again for the new quantity.
  function addArticle(ticket, found, contexts, qty) {
    var header = ticket.ENTETE;
    var match = matchingLine(ticket, found, contexts);
    qty = qty || 1;
    if (match) {
      setQuantity(ticket, match, money.addQty(match.DL_QTE, qty), contexts);
      return Promise.resolve(match);
    }
    return pricingContext(header, found.AR_REF).then(function (p) {
      var line = newLine(header, p, {variant: found.variant, condition: found.condition, qty: qty});
      line.stockLeft = p.article.ARTSTOCK_TOT !== undefined && p.article.ARTSTOCK_TOT !== null
          ? money.fromQty(money.toQty(p.article.ARTSTOCK_TOT) - money.toQty(p.soldInSession)) : null;
      contexts[line.PK_ID] = p;
      ticket.LIGNES.push(line);
      if (!isComposed(p.article)) return line;
      return api.post(D + 'fnomenclatures/get', {AR_REF: p.article.AR_REF}).then(function (parts) {
        var chain = Promise.resolve();
        (parts || []).forEach(function (part) {
          chain = chain.then(function () {
            return api.oneRow(D + 'farticles/get', {AR_REF: part.NO_REFDET});
          }).then(function (component) {
            if (!component) return;
            var cp = {article: component, customer: p.customer, artcomptas: [], famcomptas: p.famcomptas,
                      family: component.FA_FAMNV2 || component.FA_FAMNV1 || ''};
            var sub = newLine(header, cp, {parent: p.article.AR_REF, qty: money.componentQty(part.NO_QTE || 1, line.DL_QTE)});
            sub.perParent = part.NO_QTE || 1;
            ticket.LIGNES.push(sub);
          });
        });
        return chain.then(function () { return line; });
      });
    });
  }

  // A new quantity (in the line's unit: packs for a pack line); the line is priced again.
  function setQuantity(ticket, line, qty, contexts) {
    if (!(money.toQty(qty) > 0) || line.DL_GIFTCARD) return;
    line.DL_QTE = money.fromQty(money.toQty(qty));
    var p = contexts[line.PK_ID];
    if (p) priceLine(ticket, line, p);
    else money.computeLine(line);
  }

  function removeLine(ticket, line) {
    ticket.LIGNES = ticket.LIGNES.filter(function (l) {
      return l !== line && !(l.AR_REFCOMPOSE && l.AR_REFCOMPOSE === line.AR_REF && !line.AR_REFCOMPOSE);
    });
  }

  // Reads the pricing context of every line again (a resumed ticket, another customer) and, when
  // asked, prices the lines again; components get back their quantity per composed article.
  function refreshPricing(ticket, contexts, reprice) {
    var chain = Promise.resolve();
    ticket.LIGNES.forEach(function (line) {
      if (line.AR_REFCOMPOSE || line.DL_GIFTCARD) return;
      chain = chain.then(function () { return pricingContext(ticket.ENTETE, line.AR_REF); }).then(function (p) {
        contexts[line.PK_ID] = p;
        ticket.LIGNES.forEach(function (l) {
          if (l.AR_REFCOMPOSE === line.AR_REF && !l.perParent) l.perParent = money.perParentOf(l.DL_QTE, line.DL_QTE);
        });
        if (reprice) priceLine(ticket, line, p);
      });
    });
    return chain.then(function () { return ticket; });
  }

  // The customer of the ticket: the header takes him, and every line is priced for him.
  function setCustomer(ticket, customer, contexts) {
    var h = ticket.ENTETE;
    h.DO_TIERS = customer.CT_NUM;
    h.CT_INTITULE = customer.CT_INTITULE;
    h.CT_TAUX01 = customer.CT_TAUX01 || 0;
    return refreshPricing(ticket, contexts, true);
  }

  // A ticket in progress has its ticket discount spread again over the lines as they are now.
  function computeTotals(ticket) {
    if (ticket.ENTETE.ZTICKET_STATUS === STATUS.ACTIVE) money.spreadTicketDiscount(ticket);
    return money.computeTotals(ticket);
  }

  // --- what the cashier changes by hand -------------------------------------------------------------
  function refusedUnless(r) {
    if (!r.ok) throw new api.ApiFailure(0, r.error);
    return r;
  }
  function articleOf(line, contexts) {
    var p = contexts[line.PK_ID];
    return p ? p.article : {AR_REF: line.AR_REF, FA_CODEFAMILLE: line.FA_CODEFAMILLE};
  }
  function canChangePrice(cash, line, contexts) {
    return !line.AR_REFCOMPOSE && !line.DL_GIFTCARD && money.priceChangeAllowed(cash && cash.fnparams, articleOf(line, contexts));
  }
  // The cashier's discount on a line: d from money.parseDiscount (null takes it off).
  function setLineDiscount(line, d) {
    refusedUnless(money.setLineDiscount(line, d));
  }
  // A unit price with taxes typed by the cashier, only where the cash desk allows it; the line is
  // priced again (its tariff discount comes back when the priced price is typed again).
  function changePrice(ticket, line, cents, cash, contexts) {
    if (!canChangePrice(cash, line, contexts)) throw new api.ApiFailure(0, 'Le prix de cet article ne peut pas être modifié.');
    refusedUnless(money.changePrice(line, cents));
    var p = contexts[line.PK_ID];
    if (p) priceLine(ticket, line, p);
  }
  // The discount on the whole ticket, where the cash desk has global discounts on.
  function setTicketDiscount(ticket, d, cash) {
    if (d && !(cash && cash.fnparams && cash.fnparams.FN_REMISEG_ENABLED)) {
      throw new api.ApiFailure(0, "Les remises sur le ticket ne sont pas activées sur cette caisse.");
    }
    return refusedUnless(money.setTicketDiscount(ticket, d)).cents;
  }

  // --- gift cards ----------------------------------------------------------------------------------
  function cardParams(cash) { return (cash && cash.fnparams && cash.fnparams.FN_CARTECADEAUX_PARAMS) || {}; }
  // A gift card of `cents` sold on the ticket: a line of its value with no tax. The card itself is
  // made when the ticket is closed, so a ticket given up sells none.
  function addGiftCard(ticket, cents, cash) {
    if (!(cash && cash.fnparams && cash.fnparams.FN_CARTECADEAUX_ENABLED)) {
      throw new api.ApiFailure(0, 'Les cartes cadeaux ne sont pas activées sur cette caisse.');
    }
    var line = newLine(ticket.ENTETE, {article: {AR_REF: '', AR_DESIGN: 'Carte cadeau'}, family: ''}, {giftCard: cents});
    line.DL_GF_CARTE_DESIGNATION = line.DL_DESIGN;
    ticket.LIGNES.push(line);
    return line;
  }
  function isCardPayment(r) { return !!r.RG_REFERENCE && VTQ.giftcards.isCardMode(r.N_REGLEMENTLIB); }
  // What the ticket's payments take from each card, in cents by number.
  function cardSpends(ticket) {
    var out = {};
    ticket.REGLEMENTS.forEach(function (r) {
      if (isCardPayment(r)) out[r.RG_REFERENCE] = (out[r.RG_REFERENCE] || 0) + money.toCents(r.RG_MONTANT);
    });
    return out;
  }
  // Why the card `number` cannot pay `cents` more on this ticket (its other payments with the card
  // counted), or null.
  function cardRefusal(ticket, number, cents) {
    var n = String(number || '').trim();
    if (!n) return 'Saisissez le numéro de la carte cadeau.';
    return VTQ.giftcards.refusal(tenant.giftCard(n), (cardSpends(ticket)[n] || 0) + cents, now());
  }
  // At the closing, before signing: every card payment is checked again, then the cards sold are
  // made and their numbers and dates written into their lines.
  function makeGiftCards(ticket, cash) {
    var spends = cardSpends(ticket), h = ticket.ENTETE;
    Object.keys(spends).forEach(function (n) {
      var why = VTQ.giftcards.refusal(tenant.giftCard(n), spends[n], now());
      if (why) throw new api.ApiFailure(0, why);
    });
    var chain = Promise.resolve();
    ticket.LIGNES.forEach(function (l) {
      if (!l.DL_GIFTCARD || l.DL_GF_CARTE_NUM) return;
      chain = chain.then(function () {
        return tenant.sellGiftCard({valueCents: money.toCents(l.DL_GF_C_TOTAL_TTC_INIT), designation: l.DL_GF_CARTE_DESIGNATION,
                                    customer: {CT_NUM: h.DO_TIERS, CT_INTITULE: h.CT_INTITULE}, ticket: h.DO_PIECE_INTERNAL,
                                    place: pick(h, ['MD_SITEGID', 'MD_SITE', 'MD_CAISSE', 'MD_CAISSIERGID', 'MD_CAISSIER',
                                                    'MD_CAISSE_SESSION', 'MD_LOCALGID'])}, cardParams(cash));
      }).then(function (card) {
        l.DL_GF_CARTE_NUM = card.CARTE_NUM;
        l.DL_GF_DATE_DEBUT = card.DATE_DEBUT;
        l.DL_GF_DATE_EXP = card.DATE_EXP;
      });
    });
    return chain.then(function () { return ticket; });
  }
  // Once the closed ticket is stored: the cards it was paid with lose what they paid. A payment
  // taken off before has lowered nothing.
  function spendGiftCards(ticket) {
    var spends = cardSpends(ticket), chain = Promise.resolve();
    Object.keys(spends).forEach(function (n) {
      chain = chain.then(function () { return tenant.spendGiftCard(n, spends[n], now()); });
    });
    return chain;
  }

  function paymentRecord(ticket, mode, split) {
    var h = ticket.ENTETE;
    var code = (mode.R_MORE_PARAMS && mode.R_MORE_PARAMS.CODE) || String(mode.CBINDICE);
    var amount = money.fromCents(split.amount);
    var p = {
      MD_DOGID: h.MD_DOGID, PK_ID: util.uuid4(), MD_SITEGID: h.MD_SITEGID, MD_SITE: h.MD_SITE,
      MD_CAISSE: h.MD_CAISSE, MD_CAISSIERGID: h.MD_CAISSIERGID, MD_CAISSIER: h.MD_CAISSIER,
      MD_CAISSE_SESSION: h.MD_CAISSE_SESSION, MD_LOCALGID: util.uuid4(), MD_DATE_CREATION: now(), MD_CBMARQ: 0,
      RG_NO_INTERNAL: ticket.REGLEMENTS.length + 1, DO_PIECE: h.DO_PIECE, DO_PIECE_INTERNAL: h.DO_PIECE_INTERNAL,
      RG_DATE: now(), N_REGLEMENT_MODE: code, N_REGLEMENT: String(mode.CBINDICE), N_REGLEMENTLIB: mode.R_INTITULE,
      RG_MONTANT: amount, RG_PROV: 0, N_DEVISE_ENABLE: false, N_DEVISE: 0, N_DEVISE_LIB: h.DO_DEVISELIB,
      RG_MONTANTDEV: amount, RG_COURS: 1, RG_REFERENCE: null, RG_ECART: 0, RG_MONTANTECART: 0,
      RG_MONTANTECART_F: 0, RG_MONTANT_F: amount
    };
    if (split.received !== null) {
      p.RG_ESP_RECU = money.fromCents(split.received);
      p.RG_ESP_RENDU = money.fromCents(split.change);
    }
    return p;
  }

  // A payment of `typed` cents by `mode` (a refund owed when the balance is negative); refused
  // with the module's message. A gift card pays with its number as `reference`, within its balance.
  function newPayment(ticket, mode, typed, reference) {
    var h = computeTotals(ticket);
    var already = 0;
    ticket.REGLEMENTS.forEach(function (r) { if (String(r.N_REGLEMENT) === String(mode.CBINDICE)) already += money.toCents(r.RG_MONTANT); });
    var split = money.payment(money.toCents(h.DO_SOLDETTC), typed, mode, already);
    if (!split.ok) throw new api.ApiFailure(0, split.error);
    var card = VTQ.giftcards.isCardMode(mode.R_INTITULE);
    var why = card && cardRefusal(ticket, reference, split.amount);
    if (why) throw new api.ApiFailure(0, why);
    var p = paymentRecord(ticket, mode, split);
    if (card) p.RG_REFERENCE = String(reference).trim();
    ticket.REGLEMENTS.push(p);
    return p;
  }

  // Only the stored columns travel: the page's own notes on a line stay in the page.
  function wireLine(l) {
    var out = {};
    Object.keys(l).forEach(function (k) { if (k !== 'stockLeft' && k !== 'perParent') out[k] = l[k]; });
    return out;
  }

  function saveTicket(ticket) {
    var h = computeTotals(ticket);
    h.ZSYNCUP_FLAG = 0;
    h.ZSYNCUP_STATUS = 'pending';
    var body = {ENTETE: h, LIGNES: ticket.LIGNES.map(wireLine), REGLEMENTS: ticket.REGLEMENTS};
    return api.post('/api/cashdesk/tickets/update/' + enc(h.DO_PIECE_INTERNAL), body);
  }

  // A ticket given up: stored as cancelled, with its lines, never thrown away.
  function cancelTicket(ticket) {
    ticket.ENTETE.ZTICKET_STATUS = STATUS.CANCELLED;
    ticket.ENTETE.DO_DATEFIN = now();
    return saveTicket(ticket);
  }

  // --- lists of tickets ------------------------------------------------------------------------
  function pausedTickets() {
    return api.post('/api/cashdesk/tickets-entetes/get', {ZTICKET_STATUS: [STATUS.PAUSED], SORT_COLUMN: 'MD_DATE_CREATION', SORT_DIRECTION: 'desc'});
  }

  function sessionTickets(session) {
    var out = {};
    return api.post('/api/cashdesk/tickets-entetes/get', {MD_CAISSE_SESSION: session, SORT_COLUMN: 'MD_DATE_CREATION', SORT_DIRECTION: 'desc'})
        .then(function (heads) {
          out.headers = heads || [];
          return api.post('/api/cashdesk/tickets-reglements/get', {MD_CAISSE_SESSION: session});
        }).then(function (payments) {
          out.payments = payments || [];
          out.paid = money.fromCents(out.payments.reduce(function (a, p) { return a + money.toCents(p.RG_MONTANT); }, 0));
          return out;
        });
  }

  function findTicket(piece) { return api.get('/api/cashdesk/tickets/find/' + enc(piece)); }

  // --- the signature chain: the records a signature would follow ---------------------------------
  function signatureChain(session, piece) {
    var out = {};
    var keys = {MD_CAISSE_SESSION: session, ZTICKET_STATUS: [STATUS.CLOSED, STATUS.CANCELLED],
                DO_PIECE_INTERNAL: {operator: 'ne', value: piece}};
    return api.oneRow('/api/cashdesk/tickets-entetes/get', Object.assign({}, keys, {SORT_COLUMN: 'DO_DATE', SORT_DIRECTION: 'desc'}))
        .then(function (h) {
          out.byDate = h;
          return api.oneRow('/api/cashdesk/tickets-entetes/get', Object.assign({}, keys, {SORT_COLUMN: 'DO_SIGNATURE_DATETIME', SORT_DIRECTION: 'desc'}));
        }).then(function (h) { out.bySignature = h; return out; });
  }

  function duplicateChain(session) {
    return api.oneRow('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: session, SORT_COLUMN: 'DUP_DATE_UTC', SORT_DIRECTION: 'desc'});
  }

  // The session's key, from the enciphered text that the device record carries.
  function sessionKey(device) {
    return tenant.signingKey(device.CAISSE_SESSION, device.CAISSE_SESSION_OFFLINE_TRRSA_PK);
  }

  // Signs a ticket that is being closed or cancelled (its totals computed), after the chain
  // look-ups: it follows the last ticket of the session signed before it.
  function signTicket(ticket, device) {
    var h = ticket.ENTETE;
    var c = {};
    return signatureChain(h.MD_CAISSE_SESSION, h.DO_PIECE_INTERNAL).then(function (chain) {
      c.chain = chain;
      return sessionKey(device);
    }).then(function (key) {
      return VTQ.signature.signTicket(ticket, c.chain.bySignature, key, new Date().toISOString());
    });
  }

  // The cash paid in or out of the drawer (direction: a member of VTQ.drawer.DIRECTIONS), kept by
  // the tenant with the open session. The entry's amount is positive; its side gives the direction.
  function cashOperation(ctx, direction, reason, cents) {
    reason = String(reason || '').trim();
    if (!reason) return Promise.reject(new api.ApiFailure(0, 'Saisissez le motif.'));
    if (!(cents > 0)) return Promise.reject(new api.ApiFailure(0, 'Saisissez un montant.'));
    return api.findDevice(ctx.caissegid).then(function (device) {
      device = requireDevice(device);
      if (!device.CAISSE_SESSION || device.CAISSE_SESSION_ETAT !== 1) throw new api.ApiFailure(0, "Aucune session de caisse n'est ouverte.");
      var cash = VTQ.pageDb.paymentModes().filter(function (m) { return m.ZCD_IS_ESPECE; })[0] || {};
      var stamp = now();
      return tenant.addCashOp({
        PK_ID: util.uuid4(), MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE, MD_CAISSE: device.CAISSEGID,
        MD_CAISSE_LIB: device.C_DENOMINATION || device.CAISSE || '', MD_CAISSIERGID: ctx.user.GID, MD_CAISSIER: ctx.user.LOGIN,
        MD_CAISSIER_LIB: ctx.user.LIB, MD_CAISSE_SESSION: device.CAISSE_SESSION, MD_LOCALGID: util.uuid4(),
        MD_DATE_CREATION: stamp, MD_CBMARQ: 0, EC_FLAG: '0', EC_DATE_ECR: stamp.slice(0, 10), EC_DATE: stamp.slice(0, 10),
        EC_HEURE: stamp.slice(11), EC_REFERENCE: direction.code, EC_CATEGORIE: direction.code, EC_CATEGORIE_LIB: direction.label,
        EC_NATURE: direction.code, EC_NATURE_LIB: direction.label, JO_NUM: cash.JO_NUMCLI || '', CG_NUM: '', CG_NUM_J: '',
        EC_INTITULE: reason, EC_SENS: direction.sens, EC_MONTANT: money.fromCents(cents),
        N_REGLEMENT: cash.CBINDICE ? String(cash.CBINDICE) : '', N_REGLEMENTLIB: cash.R_INTITULE || '', ANA_ITEMS_JSON: '[]',
        ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending', ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: '', ZSYNCUP_FEEDID: '',
        ZCLIENT_STATUS: 0
      });
    });
  }

  // A print of the ticket's receipt, noted in its header: how many, the first and the last time.
  function notePrint(header) {
    var stamp = now();
    header.DO_PRINT_NB = (header.DO_PRINT_NB || 0) + 1;
    header.DO_PRINT_AT = header.DO_PRINT_AT || stamp;
    header.DO_PRINT_LAST = stamp;
    return header;
  }

  // The first print of a closed ticket that was left unprinted at its sale.
  function markPrinted(header) {
    var h = Object.assign(notePrint(Object.assign({}, header)), {ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending'});
    return api.post('/api/cashdesk/tickets-entetes/update/' + enc(h.DO_PIECE_INTERNAL), h);
  }

  // The session's last closed ticket, for the reprint of the last receipt.
  function lastClosedTicket(session) {
    return api.oneRow('/api/cashdesk/tickets-entetes/get', {MD_CAISSE_SESSION: session, ZTICKET_STATUS: [STATUS.CLOSED],
                                                             SORT_COLUMN: 'DO_DATE', SORT_DIRECTION: 'desc'})
        .then(function (h) { return h ? findTicket(h.DO_PIECE_INTERNAL) : null; });
  }

  // The chains of the cash desk's open session, checked from the stored records.
  function verifyChain(caissegid) {
    var c = {};
    return api.findDevice(caissegid).then(function (device) {
      c.device = requireDevice(device);
      c.publicKey = tenant.sessionPublicKey(c.device.CAISSE_SESSION);
      if (!c.publicKey) throw new api.ApiFailure(0, "La clé publique de cette session est inconnue.");
      return api.post('/api/cashdesk/tickets/get', {MD_CAISSE_SESSION: c.device.CAISSE_SESSION});
    }).then(function (tickets) {
      c.tickets = tickets || [];
      return api.post('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: c.device.CAISSE_SESSION});
    }).then(function (dups) {
      c.duplicates = dups || [];
      return VTQ.signature.importPublicKey(c.publicKey);
    }).then(function (key) {
      return VTQ.signature.verifySession(c.tickets, c.duplicates, key);
    }).then(function (result) {
      return Object.assign(result, {session: c.device.CAISSE_SESSION, publicKey: c.publicKey});
    });
  }

  // --- a duplicate of a printed ticket -----------------------------------------------------------
  // previous: the session's last duplicate, from the chain look-up (or null).
  function duplicate(ctx, ticketHeader, reason, previous) {
    var c = {};
    return api.oneRow('/api/cashdesk/duplicatas/get', {MD_SITEGID: ticketHeader.MD_SITEGID, MD_CAISSE: ticketHeader.MD_CAISSE})
        .then(function (last) {
          c.last = last;
          // The reprint number counts the duplicates of this ticket, whichever came in between.
          return api.post('/api/cashdesk/duplicatas/get', {MD_CAISSE_SESSION: ticketHeader.MD_CAISSE_SESSION});
        }).then(function (dups) {
          c.n = 0;
          (dups || []).forEach(function (d) {
            if (d.DO_PIECE_INTERNAL === ticketHeader.DO_PIECE_INTERNAL) c.n = Math.max(c.n, d.DUP_NUMIMP || 0);
          });
          return api.findDevice(ticketHeader.MD_CAISSE);
        }).then(function (device) {
          c.device = requireDevice(device);
          return sessionKey(device);
        }).then(function (key) {
          var device = c.device;
          var seq = Math.max(c.last ? sequenceOf(c.last.DUP_PIECE_INTERNAL) : 0, (device && device.LASTSEQ_DUPLICATA) || 0) + 1;
          var n = c.n;
          var stamp = now();
          c.seq = seq;
          return VTQ.signature.signDuplicate({
            DUP_PIECE_INTERNAL: (device ? device.CAISSE : 'C') + '-DUP-' + today() + '-' + pad(seq, 6),
            MD_SITEGID: ticketHeader.MD_SITEGID, MD_CAISSE: ticketHeader.MD_CAISSE,
            MD_CAISSE_LIB: ticketHeader.MD_CAISSE_LIB, MD_CAISSIERGID: ctx.user.GID, MD_CAISSIER_LIB: ctx.user.LIB,
            MD_CAISSE_SESSION: ticketHeader.MD_CAISSE_SESSION, MD_LOCALGID: util.uuid4(), MD_DATE_CREATION: stamp,
            DUP_DATE: stamp, DUP_DATE_UTC: nowUtc(), DUP_NUMIMP: n + 1, DO_PIECE_INTERNAL: ticketHeader.DO_PIECE_INTERNAL,
            DO_TYPE_OP: ticketHeader.DO_TYPE_OP || 'VENTE', DO_DATE: ticketHeader.DO_DATE, DUP_MOTIF: reason.code,
            DUP_MOTIF_LIB: reason.label, DUP_MOTIF_AUTRE: reason.other || null,
            VTQ_APP_VERSION: host.infos.APP_VERSION_ID,
            DUP_SIGNATURE_OFFLINE: 0, DUP_SIGNATURE_DATETIME: null, DUP_SIGNATURE_REPORT: 0, DUP_SIGNATURE: null,
            DUP_SIGNATURE_PREVIOUS: null, DUP_SIGNATURE_DATA: null,
            ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending', ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: '', ZSYNCUP_FEEDID: ''
          }, previous || null, key, new Date().toISOString());
        }).then(function (signed) {
          return api.post('/api/cashdesk/duplicatas/create', signed);
        }).then(function (dup) { dup.seq = c.seq; return dup; });
  }

  function trace(piece) {
    return api.post(D + 'vtqzticktrace/get', {DO_PIECE_INTERNAL: piece});
  }

  function freeFields() {
    var out = {};
    return api.post(D + 'cbsyslibre/get', {}).then(function (all) {
      out.all = all || [];
      return api.post(D + 'cbsyslibre/get', {CB_FILE: 'F_DOCLIGNE'});
    }).then(function (lines) {
      out.lines = (lines || []).slice().sort(function (a, b) { return a.CB_POS - b.CB_POS; });
      return out;
    });
  }

  // --- the sync-down: the tenant's data sets into the local tables ---------------------------------
  function asJsonText(v) { return v === null || v === undefined || typeof v === 'string' ? v : JSON.stringify(v); }

  function syncDown(data, progress) {
    var steps = {};
    progress = progress || function () {};
    progress('sync', 'running');
    return api.post('/api/cashdesk/sync-down', data).then(function () {
      progress('sync', 'done');
      return api.post('/api/cashdesk/pdevice/get', {});
    }, function (err) {
      progress('sync', 'failed');
      throw err;
    }).then(function (locals) {
      steps.locals = locals || [];
      var devices = (data.DEVICES || []).map(function (d) {
        var out = Object.assign({}, d);
        if (out.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID) {
          var mine = steps.locals.filter(function (l) { return l.CAISSE_SESSION === out.CAISSE_SESSION; })[0];
          if (!mine || mine.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID !== out.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID) {
            out.CAISSE_SESSION_OUVERTURE_PAR_LOCALGID = null;
          }
        }
        out.C_SUPERVISEURS_IDS = asJsonText(out.C_SUPERVISEURS_IDS);
        out.DEVICES_SUPERVISEURS = asJsonText(out.DEVICES_SUPERVISEURS);
        out.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS = asJsonText(out.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS);
        return out;
      });
      steps.devices = devices;
      progress('devices', 'running');
      return api.post('/api/cashdesk/pdevice/delete_all', {});
    }).then(function () {
      VTQ.pageDb.fill(data);
      tenant.rememberDataSets(Object.assign({}, data, {DEVICES: steps.devices}));
      return api.post('/api/cashdesk/pdevice/sync', steps.devices);
    }).then(function () {
      progress('devices', 'done');
      return steps.devices;
    });
  }

  // --- closing reports: the session's totals by payment mode and tax, from whole tickets ---------
  function closingReport(tickets, device, scope) {
    var cashModes = {};
    VTQ.pageDb.paymentModes().forEach(function (m) { if (m.ZCD_IS_ESPECE) cashModes[String(m.CBINDICE)] = true; });
    var report = Object.assign({scope: scope, caisse: device.C_DENOMINATION || device.CAISSE, session: device.CAISSE_SESSION,
                                opened: device.CAISSE_SESSION_OUVERTURE || '', printed: now()},
                               money.closingTotals(tickets, cashModes, device.CAISSE_SESSION_OUVERTURE_FOND_CAISSE || 0));
    // The drawer: the cash paid in and out during the session counts in the expected cash.
    return VTQ.drawer.applyToReport(report, tenant.cashOps(device.CAISSE_SESSION));
  }

  // X closing: the cashier's interim report of the session.
  function xClosing(ctx, device) {
    var keys = {MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION, MD_CAISSIERGID: ctx.user.GID};
    return api.post('/api/cashdesk/tickets-entetes/get', keys).then(function () {
      return api.post('/api/cashdesk/tickets/get', keys);
    }).then(function (tickets) { return closingReport(tickets, device, 'X'); });
  }

  // Z closing: the session's tickets still open are cancelled, the tenant closes the session, the
  // workstation takes the closed record, drops its pieces in progress, prints the report and
  // empties its ticket tables. Every step may be run again after a failure.
  // count: the cashier's count of the drawer (VTQ.drawer.count), kept in the closed record.
  function zClosing(ctx, device, print, count) {
    var c = {};
    var session = {MD_CAISSE: device.CAISSEGID, MD_CAISSE_SESSION: device.CAISSE_SESSION};
    return api.post('/api/cashdesk/tickets-entetes/get', session).then(function (heads) {
      c.heads = heads || [];
      return api.post('/api/cashdesk/tickets/get', Object.assign({}, session, {MD_CAISSIERGID: ctx.user.GID}));
    }).then(function (tickets) {
      c.tickets = tickets || [];
      var open = c.tickets.filter(function (t) {
        return t.ENTETE.ZTICKET_STATUS === STATUS.ACTIVE || t.ENTETE.ZTICKET_STATUS === STATUS.PAUSED;
      });
      var chain = Promise.resolve();
      open.forEach(function (t) {
        chain = chain.then(function () {
          var h = Object.assign({}, t.ENTETE, {ZTICKET_STATUS: STATUS.CANCELLED, ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending',
                                               DO_DATEFIN: now()});
          var cancelled = {ENTETE: h, LIGNES: t.LIGNES || [], REGLEMENTS: t.REGLEMENTS || []};
          return signTicket(cancelled, device).then(function () {
            return api.post('/api/cashdesk/tickets/update/' + enc(h.DO_PIECE_INTERNAL), cancelled);
          }).then(function (saved) {
            t.ENTETE = saved.ENTETE;
          });
        });
      });
      return chain;
    }).then(function () {
      c.report = closingReport(c.tickets, device, 'Z');
      if (count) VTQ.drawer.applyCount(c.report, count);
      return tenant.closeSession(device.CAISSEGID, device.CAISSE_SESSION, c.report, c.tickets);
    }).then(function (closed) {
      c.closed = closed;
      return api.oneRow('/api/cashdesk/pdevice/get', {CAISSEGID: device.CAISSEGID, CAISSE_SESSION: device.CAISSE_SESSION});
    }).then(function (found) {
      if (!found) return null;
      return api.post('/api/cashdesk/pdevice/update/' + enc(found.ID), Object.assign({}, c.closed, {ID: found.ID}));
    }).then(function () {
      return api.post('/api/cashdesk/tickcurrentpieces/delete', {MD_CAISSE_SESSION: device.CAISSE_SESSION});
    }).then(function () {
      return api.post('/api/cashdesk/run-zclosing', session);
    }).then(function () {
      return print(c.report);
    }).then(function () {
      return api.post('/api/cashdesk/tickcurrentpieces/delete', {MD_CAISSE: device.CAISSEGID});
    }).then(function () {
      return api.post('/api/cashdesk/clean-datas', {});
    }).then(function () { return c.report; });
  }

  // The printed session report: the device, the session's headers, then each whole ticket.
  function sessionReport(caissegid) {
    var c = {tickets: []};
    return api.findDevice(caissegid).then(function (device) {
      c.device = requireDevice(device);
      return api.post('/api/cashdesk/tickets-entetes/get', {MD_CAISSE: c.device.CAISSEGID, MD_CAISSE_SESSION: c.device.CAISSE_SESSION});
    }).then(function (heads) {
      var chain = Promise.resolve();
      (heads || []).forEach(function (h) {
        chain = chain.then(function () { return findTicket(h.DO_PIECE_INTERNAL); }).then(function (t) { c.tickets.push(t); });
      });
      return chain;
    }).then(function () { return closingReport(c.tickets, c.device, 'session'); });
  }

  // The readers of the device record outside the sale (journals, printing, error recovery).
  function deviceRecord(caissegid) { return api.findDevice(caissegid); }

  // --- a return voucher for a closed sale ----------------------------------------------------------
  function isReturn(h) { return String(h.DO_TYPE_OP || '').indexOf('RETOUR') === 0; }

  // The lines that earlier vouchers of this sale returned, by the sale line they came from.
  function returnsOf(original) {
    var o = original.ENTETE;
    return api.post('/api/cashdesk/tickets/get', {MD_CAISSE: o.MD_CAISSE, MD_CAISSE_SESSION: o.MD_CAISSE_SESSION})
        .then(function (tickets) {
          var out = {};
          (tickets || []).forEach(function (t) {
            if (!isReturn(t.ENTETE) || t.ENTETE.ZTICKET_STATUS === STATUS.CANCELLED) return;
            var more = {};
            try { more = JSON.parse(t.ENTETE.DO_MOREPARAMS_JSON || '{}') || {}; } catch (e) { more = {}; }
            if (more.RETOUR_DE !== o.DO_PIECE_INTERNAL) return;
            (t.LIGNES || []).forEach(function (l) {
              var from = money.extrasOf(l).RETOUR_LIGNE;
              if (from) (out[from] = out[from] || []).push(l);
            });
          });
          return out;
        });
  }

  // What each line of the sale can still be returned (in thousandths), from returnsOf's answer.
  function returnableLines(original, earlier) {
    return (original.LIGNES || []).filter(function (l) { return !l.AR_REFCOMPOSE; }).map(function (l) {
      return {line: l, left: money.returnable(l, earlier[l.PK_ID] || [])};
    });
  }

  // choice: {quantities: sale line PK_ID -> quantity to return (thousandths), mode: the refund's
  // payment mode}. Components follow their composed article; the amounts are the sale's, negated.
  function returnVoucher(ctx, cash, original, choice) {
    var device = requireDevice(cash.device);
    var o = original.ENTETE;
    if (o.ZTICKET_STATUS !== STATUS.CLOSED || isReturn(o)) {
      return Promise.reject(new api.ApiFailure(0, 'Seul un ticket de vente clôturé peut être retourné.'));
    }
    var c = {};
    return returnsOf(original)
        .then(function (earlier) {
          c.earlier = earlier;
          c.picked = returnableLines(original, earlier).filter(function (x) { return (choice.quantities[x.line.PK_ID] || 0) > 0; });
          if (!c.picked.length) throw new api.ApiFailure(0, 'Choisissez au moins une ligne à retourner.');
          c.picked.forEach(function (x) {
            if (choice.quantities[x.line.PK_ID] > x.left) {
              throw new api.ApiFailure(0, 'Il ne reste que ' + money.fromQty(x.left) + ' à retourner pour ' + x.line.DL_DESIGN + '.');
            }
          });
          return api.oneRow('/api/cashdesk/tickcurrentpieces/get', {MD_SITEGID: ctx.site.SITEGID, MD_CAISSE: device.CAISSEGID});
        }).then(function (piece) {
          // The voucher takes the next number of the cash desk's series and moves the piece in
          // progress past it, as a sale does: otherwise the next sale would carry the same number.
          if (piece) {
            c.seq = Math.max(sequenceOf(piece.DC_PIECE), device.LASTSEQ_TICKET || 0) + 1;
            return api.post('/api/cashdesk/tickcurrentpieces/update/' + enc(piece.PK_ID),
                            pieceBody(piece, ctx, device, pieceNumber(device, c.seq)));
          }
          c.seq = (device.LASTSEQ_TICKET || 0) + 1;
          return api.post('/api/cashdesk/tickcurrentpieces/create', {
            PK_ID: util.uuid4(), MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE, MD_CAISSE: device.CAISSEGID,
            MD_CAISSE_SESSION: device.CAISSE_SESSION, DC_PIECE: pieceNumber(device, c.seq)});
        }).then(function () {
          return tenant.noteSequences(device.CAISSEGID, c.seq, null);
        }).then(function () {
          var stamp = now();
          var seq = pad(c.seq, 6);
          var h = Object.assign({}, o, {
            MD_DOGID: util.uuid4(), MD_LOCALGID: util.uuid4(), MD_DATE_CREATION: stamp,
            MD_CAISSE_SESSION: device.CAISSE_SESSION, MD_CAISSIERGID: ctx.user.GID, MD_CAISSIER: ctx.user.LOGIN,
            MD_CAISSIER_LIB: ctx.user.LIB, DO_PIECE: 'TK' + seq,
            DO_PIECE_INTERNAL: (device.CAISSE || 'C') + '-' + today() + '-' + seq,
            DO_DATE: stamp, DO_DATE_UTC: nowUtc(), DO_DATEDEBUT: stamp, DO_DATEFIN: stamp,
            DO_TYPE_OP: host.storage.get('testEnv') === '1' ? 'RETOUR_TEST' : 'RETOUR',
            DO_REF: 'Retour ' + o.DO_PIECE_INTERNAL, ZTICKET_STATUS: STATUS.CLOSED,
            ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending', ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: '', ZSYNCUP_FEEDID: '',
            ZSYNCAGENTUP_FLAG: 0, DO_PRINT_NB: 0, DO_EMAIL_NB: 0, VTQ_APP_VERSION: host.infos.APP_VERSION_ID,
            DO_PIECE_INTERNAL_PREVIOUS: null, DO_SIGNATURE: null, DO_SIGNATURE_DATETIME: null,
            DO_SIGNATURE_PREVIOUS: null, DO_SIGNATURE_DATA: null,
            DO_MOREPARAMS_JSON: JSON.stringify({ORIGINE: 'CAISSE', TENANT: tenant.name, RETOUR_DE: o.DO_PIECE_INTERNAL})
          });
          delete h.ID;
          ['DO_TOTALHT', 'DO_TOTALHTNET', 'DO_TOTALTTC', 'DO_TOTALTTC_P', 'DO_SOLDETTC', 'DO_NETAPAYER', 'DO_MONTANTREGLE',
           'DO_MONTANTREGLE_F', 'DO_TAXES', 'DO_NB_LIGNES', 'DO_TOT_QTE', 'DO_REMISE_MT', 'DO_RG_ESP_RECU_TOT',
           'DO_RG_ESP_RENDU_TOT'].forEach(function (k) { h[k] = 0; });
          h.DO_TAXE_ITEMS_JSON = '[]';
          c.header = h;
          return api.post('/api/cashdesk/tickets-retour-entetes/create', h);
        }).then(function (created) {
          c.header = Object.assign(c.header, created);
          return findTicket(c.header.DO_PIECE_INTERNAL);
        }).then(function () {
          return findTicket(c.header.DO_PIECE_INTERNAL);
        }).then(function (voucher) {
          var h = voucher.ENTETE;
          var lines = [];
          function voucherLine(l, amounts) {
            var x = Object.assign({}, l, amounts, {PK_ID: util.uuid4(), MD_LOCALGID: util.uuid4(), MD_DOGID: h.MD_DOGID,
                                                   MD_DATE_CREATION: now(), MD_CAISSE_SESSION: h.MD_CAISSE_SESSION,
                                                   MD_CAISSIERGID: h.MD_CAISSIERGID, MD_CAISSIER: h.MD_CAISSIER,
                                                   DO_PIECE: h.DO_PIECE, DO_PIECE_INTERNAL: h.DO_PIECE_INTERNAL,
                                                   CL_EXTRAS: JSON.stringify({RETOUR_LIGNE: l.PK_ID})});
            delete x.ID;
            lines.push(x);
          }
          c.picked.forEach(function (x) {
            var parts = (original.LIGNES || []).filter(function (part) { return part.AR_REFCOMPOSE === x.line.AR_REF; });
            money.returnLines(x.line, parts, c.earlier[x.line.PK_ID], choice.quantities[x.line.PK_ID]).forEach(function (r) {
              voucherLine(r.from, r.amounts);
            });
          });
          var ticket = {ENTETE: h, LIGNES: lines, REGLEMENTS: []};
          var due = money.toCents(computeTotals(ticket).DO_SOLDETTC);
          if (due !== 0) {
            var split = money.payment(due, -due, choice.mode, 0);
            if (!split.ok) throw new api.ApiFailure(0, split.error);
            ticket.REGLEMENTS.push(paymentRecord(ticket, choice.mode, split));
          }
          computeTotals(ticket);
          c.ticket = ticket;
          return api.post('/api/cashdesk/tickets-lignes/create', lines.map(wireLine));
        }).then(function () {
          return api.post('/api/cashdesk/tickets-reglements/create', c.ticket.REGLEMENTS);
        }).then(function () {
          return signTicket(c.ticket, device);
        }).then(function () {
          var h = Object.assign({}, c.ticket.ENTETE, {ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending'});
          return api.post('/api/cashdesk/tickets-entetes/update/' + enc(h.DO_PIECE_INTERNAL), h);
        }).then(function () {
          return findTicket(c.header.DO_PIECE_INTERNAL);
        }).then(function (voucher) { voucher.seq = c.seq; return voucher; });
  }

  // --- fixing the payment mode of a closed ticket ----------------------------------------------------
  // changes: PK_ID of a payment -> the payment mode it takes.
  function fixPayments(piece, changes) {
    var c = {};
    return findTicket(piece).then(function (ticket) {
      c.ticket = ticket;
      var h = Object.assign({}, ticket.ENTETE, {ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending'});
      return api.post('/api/cashdesk/tickets-entetes/update/' + enc(piece), h);
    }).then(function (header) {
      c.ticket.ENTETE = header;
      var chain = Promise.resolve();
      c.ticket.REGLEMENTS.forEach(function (p, i) {
        var mode = changes[p.PK_ID];
        if (!mode) return;
        chain = chain.then(function () {
          var fixed = Object.assign({}, p, {N_REGLEMENT: String(mode.CBINDICE), N_REGLEMENTLIB: mode.R_INTITULE});
          return api.post('/api/cashdesk/tickets-reglements/update', fixed).then(function () { c.ticket.REGLEMENTS[i] = fixed; });
        });
      });
      return chain;
    }).then(function () { return c.ticket; });
  }

  VTQ.flows = {
    STATUS: STATUS, sequenceOf: sequenceOf,
    openCashdesk: openCashdesk, assignWorkstation: assignWorkstation, openSession: openSession,
    newTicket: newTicket, searchArticles: searchArticles, searchCustomers: searchCustomers,
    lookUpCode: lookUpCode, addArticle: addArticle, setQuantity: setQuantity, removeLine: removeLine,
    refreshPricing: refreshPricing, setCustomer: setCustomer, cancelTicket: cancelTicket,
    canChangePrice: canChangePrice, setLineDiscount: setLineDiscount, changePrice: changePrice,
    setTicketDiscount: setTicketDiscount, addGiftCard: addGiftCard, cardRefusal: cardRefusal,
    makeGiftCards: makeGiftCards, spendGiftCards: spendGiftCards,
    returnsOf: returnsOf, returnableLines: returnableLines,
    computeTotals: computeTotals, newPayment: newPayment, saveTicket: saveTicket,
    pausedTickets: pausedTickets, sessionTickets: sessionTickets, findTicket: findTicket,
    signatureChain: signatureChain, duplicateChain: duplicateChain, duplicate: duplicate, signTicket: signTicket,
    cashOperation: cashOperation, notePrint: notePrint, markPrinted: markPrinted, lastClosedTicket: lastClosedTicket,
    verifyChain: verifyChain,
    trace: trace, freeFields: freeFields, syncDown: syncDown, isComposed: isComposed,
    closingReport: closingReport, xClosing: xClosing, zClosing: zClosing, sessionReport: sessionReport,
    deviceRecord: deviceRecord, returnVoucher: returnVoucher, fixPayments: fixPayments
  };
})();
