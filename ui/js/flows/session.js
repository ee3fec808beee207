// The flows of the cash desk's session: opening the cash-desk screen (its context), assigning this
// workstation to a cash desk, opening a session after the tenant did, the readers of the device
// record and the cash paid in or out of the drawer.
(function (root, factory) {
  'use strict';
  var VTQ = root.VTQ;
  VTQ.sessionFlows = factory(VTQ.api, VTQ.routes, VTQ.host, VTQ.tenant, VTQ.pageDb, VTQ.money, VTQ.drawer, VTQ.functions, VTQ.util,
                             VTQ.flowCommon, VTQ);
})(this, function (api, routes, host, tenant, pageDb, money, drawer, functions, util, common, VTQ) {
  'use strict';
  var now = common.now;

  var SESSION_MEMBERS = ['SITE_SESSION', 'SITE_SESSION_ETAT', 'SITE_SESSION_OUVERTURE', 'CAISSE_SESSION',
    'CAISSE_SESSION_ETAT', 'CAISSE_SESSION_OUVERTURE', 'CAISSE_SESSION_OUVERTURE_PAR_LOCALGID',
    'CAISSE_SESSION_OFFLINE_TRRSA_PK', 'LASTSEQ_TICKET', 'LASTSEQ_DUPLICATA'];

  // --- opening the cash-desk screen -----------------------------------------------------------
  // The tenant's sequences into the local device record, when the tenant has the cash desk.
  function refreshDevice(caissegid) {
    return tenant.getDevice(caissegid).then(function (remote) {
      if (!remote || !remote.CAISSEGID || remote.LASTSEQ_TICKET === null || remote.LASTSEQ_TICKET === undefined) return null;
      return api.findDevice(remote.CAISSEGID).then(function (d) {
        if (!d) return null;
        return api.post(routes.devices.update(d.ID), asMeant(Object.assign({}, d, {
          LASTSEQ_TICKET: remote.LASTSEQ_TICKET, LASTSEQ_DUPLICATA: remote.LASTSEQ_DUPLICATA})));
      });
    });
  }

  // A device record read, as it is posted back: the read answers an empty amount as 0, so an open
  // session's record gets its closing members empty again (an open session has no closing yet),
  // not the zeros read.
  function asMeant(record) {
    return record.CAISSE_SESSION && record.CAISSE_SESSION_ETAT === 1 ? Object.assign(record, VTQ.records.openedDevice()) : record;
  }

  function given(v) { return v !== null && v !== undefined; }
  // The first of the rows found, in order of precedence.
  function firstFound(rows) { return rows.filter(Boolean)[0] || null; }

  // The cash desk's context: its device record, parameters, currency, depot, sales series,
  // analytic account and the tariff lists. The look-ups that need nothing of the device record go
  // out with its refresh; those that take a member of the record (its series, its analytic
  // account) go out then too, with the tenant's copy of the record, and are asked again only
  // where the local record found after the refresh differs. The cashier's own depot and series
  // win over the main ones, the device's series over the main one.
  function openCashdesk(ctx) {
    var user = ctx.user, none = Promise.resolve(null), r = api.readsOnce();
    var device = refreshDevice(ctx.caissegid).then(function () { return api.findDevice(ctx.caissegid); });
    var souche = function (keys) { return api.oneRow(routes.data('psouchevente/get'), keys); };
    var ofDevice = function (d) {
      return [d && d.C_DO_SOUCHE > 0 ? r.oneRow(routes.data('psouchevente/get'), {DO_SOUCHE: d.C_DO_SOUCHE}) : none,
              VTQ.records.affairOf(d) ? r.oneRow(routes.data('fcomptea/get'), {CA_NUM: VTQ.records.affairOf(d), IS_AFFAIRE: 1})
                : none];
    };
    tenant.getDevice(ctx.caissegid).then(function (remote) {
      if (remote) ofDevice(remote).forEach(function (p) { p.catch(function () {}); });
    });
    var own = device.then(function (d) { return Promise.all(ofDevice(d)); });
    var reads = [
      api.oneRow(routes.data('pparams/get'), {CBMARQ: 1}), api.oneRow(routes.data('fnparams/get'), {CBMARQ: 1}),
      api.oneRow(routes.data('vxparams/get'), {CBMARQ: 1}), api.oneRow(routes.data('pdevises/get'), {D_MAIN: 1}),
      api.oneRow(routes.data('fdepot/get'), {DE_PRINCIPAL_F: true}),
      given(user.DE_NO) ? api.oneRow(routes.data('fdepot/get'), {DE_NO: user.DE_NO}) : none,
      souche({SV_PRINCIPAL_F: true}), given(user.DO_SOUCHE) ? souche({DO_SOUCHE: user.DO_SOUCHE}) : none,
      api.post(routes.data('ftarif/get')), api.post(routes.data('ftarifselect/get')),
      own.then(function (x) { return x[0]; }), own.then(function (x) { return x[1]; }),
      device,
      // The free-field definitions, which the models' formulas and the free-fields dialog read.
      api.post(routes.data('cbsyslibre/get'), {})
    ];
    return common.allAnswered(reads).then(function (v) {
          var d = v[12];
          var out = {device: d, pparams: v[0], fnparams: v[1], vxparams: v[2], devise: v[3],
                     depot: firstFound([v[5], v[4]]), souche: firstFound([v[7], v[10], v[6]]), comptea: v[11],
                     tarifs: v[8], tarifselects: v[9], freefields: v[13] || []};
          // The main currency's format is the cash desk's amount format.
          money.useMainCurrency(v[3]);
          var elsewhere = otherDeviceOnly(d);
          if (elsewhere) throw common.refused('Cette caisse ne peut pas être ouverte sur ce poste : ' + elsewhere);
          return out;
        });
  }

  // --- assigning this workstation to a cash desk ------------------------------------------------
  // Why a cash desk allowed on one device only is not for this one, naming both, or null.
  function otherDeviceOnly(d) {
    if (!d || !d.RUN_ONLY_ON_DEVICE || d.DEVICE_ID_ALLOWED === host.infos.DEVICE_ID) return null;
    return (d.DEVICE_ID_ALLOWED ? 'elle est réservée au poste ' + d.DEVICE_ID_ALLOWED
            : 'elle est réservée à un seul poste, que ses paramètres ne nomment pas') +
        ' (ce poste : ' + (host.infos.DEVICE_ID || 'inconnu') + '). Affectez ce poste à une autre caisse, ' +
        'ou faites changer le poste autorisé dans les paramètres de la caisse.';
  }

  // The numbers an open session of the tenant's starts after on this workstation, signed with the
  // session's key and kept in the file beside the piece in progress (VTQ.chain.openingRecord)
  // before the device record shows the session open, once: the verifier then tells a session whose
  // records were made from one that made none, and a row moved on from the one signed. A row the
  // session already has is kept as it is (one an earlier build wrote unsigned is not signed now:
  // its numbers were never proven).
  function holdOpening(ctx, remote) {
    if (!remote.CAISSE_SESSION || remote.CAISSE_SESSION_ETAT !== 1) return Promise.resolve(null);
    var key = VTQ.chain.openingKey(remote.CAISSEGID);
    return common.allAnswered([api.oneRow(routes.currentPieces.get, {MD_SITEGID: ctx.site.SITEGID, MD_CAISSE: key}),
                               common.currentPiece(ctx, remote)]).then(function (v) {
      var row = v[0], piece = v[1];
      if (row && row.MD_CAISSE_SESSION === remote.CAISSE_SESSION && VTQ.chain.openingOf([row], remote.CAISSEGID)) return row;
      var numbers = {TICKET: Math.max(remote.LASTSEQ_TICKET || 0, piece ? common.sequenceOf(piece.DC_PIECE) || 0 : 0),
                     DUPLICATA: remote.LASTSEQ_DUPLICATA || 0};
      var record = VTQ.chain.openingRecord(remote.CAISSEGID, remote.CAISSE_SESSION, numbers);
      return tenant.signingKey(remote.CAISSE_SESSION).then(function (signer) {
        return VTQ.signature.signOpening(record, signer, new Date().toISOString());
      }).then(function () {
        var body = {PK_ID: row ? row.PK_ID : util.uuid4(), MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE, MD_CAISSE: key,
                    MD_CAISSE_SESSION: remote.CAISSE_SESSION, DC_PIECE: VTQ.chain.openingPiece(record)};
        return row ? api.post(routes.currentPieces.update(row.PK_ID), Object.assign({ID: row.ID}, body))
            : api.post(routes.currentPieces.create, body);
      });
    });
  }

  // The tenant's session members replace the local ones only where they name the same session, or
  // the local one is not open: an open session is never replaced without its Z.
  function assignWorkstation(ctx, remote) {
    return api.findDevice(remote.CAISSEGID).then(function (d) {
      if (!d) throw common.refused('Cette caisse est absente des données du poste : lancez la synchronisation.');
      if (d.CAISSE_SESSION && d.CAISSE_SESSION_ETAT === 1 && d.CAISSE_SESSION !== remote.CAISSE_SESSION) {
        throw common.refused(tenant.stillOpenText(d));
      }
      return holdOpening(ctx, remote).then(function () {
        return api.post(routes.devices.update(d.ID), asMeant(Object.assign({}, d, common.pick(remote, SESSION_MEMBERS))));
      });
    }).then(function () {
      return api.findDevice(remote.CAISSEGID);
    }).then(function (device) {
      if (!device || !(device.LASTSEQ_TICKET > 0)) return device;
      return common.movePieceForward(ctx, device, true).then(function () { return device; });
    });
  }

  // --- opening a session (after the tenant has opened it) ----------------------------------------
  // The numbers a session opens after are never below those the cash desk's closed sessions
  // signed: a counter set back (the tenant's record in the page's database, the device record in
  // the file) would have the day take them again. The tenant's record is moved on past them, so
  // that the opening signs and the file takes the next free numbers. Answers {remote: the record
  // as it is now, told: what the cashier reads of a counter set back, or null}.
  function numbersFloor(remote) {
    return tenant.closedNumbers(remote.CAISSEGID).then(function (top) {
      var told = [['LASTSEQ_TICKET', 'TICKET', 'le ticket ', top.ticket], ['LASTSEQ_DUPLICATA', 'DUPLICATA', 'le duplicata ', top.duplicate]]
          .filter(function (c) { return top[c[1]] > (remote[c[0]] || 0); })
          .map(function (c) {
            return 'le compteur ' + c[0] + ' de la caisse (' + (remote[c[0]] || 0) + ') était en deçà du dernier numéro signé, ' +
                c[2] + c[3] + ' : la numérotation reprend au n° ' + common.pad(top[c[1]] + 1, 6);
          });
      if (!told.length) return {remote: remote, told: null};
      return tenant.noteSequences(remote.CAISSEGID, top.TICKET, top.DUPLICATA).then(function (raised) {
        var text = told.join(' ; ');
        return {remote: raised || remote, told: text.charAt(0).toUpperCase() + text.slice(1) + '.'};
      });
    });
  }

  function openSession(ctx, remote, openingFloat) {
    return api.oneRow(routes.devices.get, {CAISSEGID: remote.CAISSEGID, CAISSE_SESSION: remote.CAISSE_SESSION})
        .then(function (d) {
          return VTQ.soldFlows.begin(remote.CAISSE_SESSION).then(function () { return d; });
        }).then(function (d) {
          if (!d) return null;
          var record = Object.assign({}, d, VTQ.records.openedDevice(), {CAISSE_SESSION_OUVERTURE_FOND_CAISSE: openingFloat,
                                             LASTSEQ_TICKET: remote.LASTSEQ_TICKET,
                                             LASTSEQ_DUPLICATA: remote.LASTSEQ_DUPLICATA});
          return api.post(routes.devices.update(d.ID), record).then(function (saved) {
            if (!(record.LASTSEQ_TICKET > 0)) return saved;
            return common.movePieceForward(ctx, Object.assign({}, record, saved || {}), false).then(function () { return saved; });
          });
        });
  }

  // The readers of the device record outside the sale (journals, printing, error recovery).
  function deviceRecord(caissegid) { return api.findDevice(caissegid); }

  // The movement lists the cash desk offers: flags (money in or out), categories and natures.
  function movementLists(cash) { return functions.movementLists(functions.forCash(cash)); }

  // The cash paid in or out of the drawer as chosen ({flag, category, nature} codes of the lists),
  // signed in the session's journal as it happens and kept by the tenant with the open session. The entry's amount is positive; its flag and side
  // give the direction, its journal and accounts come from the settings.
  function cashOperation(ctx, cash, choice, reason, cents) {
    var kind = functions.movement(functions.forCash(cash), choice, cents);
    if (!kind.ok) return Promise.reject(common.refused(kind.error));
    var direction = drawer.DIRECTIONS[kind.direction];
    reason = String(reason || '').trim();
    if (!reason) return Promise.reject(common.refused('Saisissez le motif.'));
    return api.findDevice(ctx.caissegid).then(function (device) {
      device = common.requireDevice(device);
      if (!device.CAISSE_SESSION || device.CAISSE_SESSION_ETAT !== 1) throw common.refused("Aucune session de caisse n'est ouverte.");
      var cashMode = pageDb.paymentModes().filter(function (m) { return m.ZCD_IS_ESPECE; })[0] || {};
      var stamp = now();
      return VTQ.signingFlows.sealMovement({
        PK_ID: util.uuid4(), MD_SITEGID: ctx.site.SITEGID, MD_SITE: ctx.site.SITE, MD_CAISSE: device.CAISSEGID,
        MD_CAISSE_LIB: device.C_DENOMINATION || device.CAISSE || '', MD_CAISSIERGID: ctx.user.GID, MD_CAISSIER: ctx.user.LOGIN,
        MD_CAISSIER_LIB: ctx.user.LIB, MD_CAISSE_SESSION: device.CAISSE_SESSION, MD_LOCALGID: VTQ.records.sessionLocalId(device),
        MD_DATE_CREATION: stamp, MD_CBMARQ: 0, EC_FLAG: kind.columns.EC_FLAG, EC_DATE_ECR: stamp.slice(0, 10), EC_DATE: stamp.slice(0, 10),
        EC_HEURE: stamp.slice(11, 19), EC_REFERENCE: direction.code, EC_CATEGORIE: kind.columns.EC_CATEGORIE,
        EC_CATEGORIE_LIB: kind.columns.EC_CATEGORIE_LIB, EC_NATURE: kind.columns.EC_NATURE, EC_NATURE_LIB: kind.columns.EC_NATURE_LIB,
        JO_NUM: kind.columns.JO_NUM, CG_NUM: kind.columns.CG_NUM, CG_NUM_J: kind.columns.CG_NUM_J, EC_INTITULE: reason, EC_SENS: direction.sens, EC_MONTANT: money.fromCents(cents),
        N_REGLEMENT: cashMode.CBINDICE ? String(cashMode.CBINDICE) : '', N_REGLEMENTLIB: cashMode.R_INTITULE || '', ANA_ITEMS_JSON: '[]',
        ZSYNCUP_FLAG: 0, ZSYNCUP_STATUS: 'pending', ZSYNCUP_ERROR_MESSAGE: '', ZSYNCUP_DATETIME: '', ZSYNCUP_FEEDID: '',
        ZCLIENT_STATUS: 0
      });
    });
  }

  return {openCashdesk: openCashdesk, assignWorkstation: assignWorkstation, otherDeviceOnly: otherDeviceOnly, numbersFloor: numbersFloor,
          openSession: openSession,
          deviceRecord: deviceRecord, movementLists: movementLists, cashOperation: cashOperation};
});
