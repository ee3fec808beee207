#!/usr/bin/env python3
"""Makes the demo shop that the local tenant offers at the first start (ui/demo/demo-shop.json).

The input is a whole sync-down data set (the 35 keys), such as the shared data generator writes at
scale S with seed 1. The demo keeps one cash desk with its device, one depot, a few hundred
articles with everything that refers to them (prices, taxes, variants, barcodes, packagings,
nomenclatures whose components stay in the shop) and a hundred customers; the device starts with
no open session and its sequences at 0, so that a fresh workstation begins at ticket 1.

usage: make_demo_shop.py <sync-down data set> <output file> [articles] [customers]
"""
import json
import sys


# The cash desk's functions under the keys the shop's server writes (docs/shop-settings.md's table of
# functions says what the cash desk does with each). The euro's notes and coins count the float.
EURO = [("Billet de 50 €", 50.0), ("Billet de 20 €", 20.0), ("Billet de 10 €", 10.0), ("Billet de 5 €", 5.0),
        ("Pièce de 2 €", 2.0), ("Pièce de 1 €", 1.0), ("Pièce de 50 c", 0.5), ("Pièce de 20 c", 0.2),
        ("Pièce de 10 c", 0.1), ("Pièce de 5 c", 0.05), ("Pièce de 2 c", 0.02), ("Pièce de 1 c", 0.01)]
SCOPE_NONE = {"MODE": "list", "AR_ITEMS": [], "FA_ITEMS": [], "EXCLUDE_AR_ITEMS": [], "EXCLUDE_FA_ITEMS": []}
FUNCTIONS = {
    # The stamp on the cash part of a payment, by bands of that cash.
    "FN_TIMBRE_ENABLED": True,
    "FN_TIMBRE_PARAMS": {"AR_REF": "TIMBRE", "DL_DESIGN": "Timbre fiscal", "USE_TRANCHE": True, "MODE_CALCUL": "value",
                         "TIMBRE_VAL_P": 0.0, "TIMBRE_VAL_M": 0.2,
                         "TR_ITEMS": [{"ESP_MT_BORNE_INF": 0.0, "ESP_MT_BORNE_SUP": 149.99, "MODE_CALCUL": "none",
                                       "TIMBRE_VAL_P": 0.0, "TIMBRE_VAL_M": 0.0},
                                      {"ESP_MT_BORNE_INF": 150.0, "ESP_MT_BORNE_SUP": 999.99, "MODE_CALCUL": "value",
                                       "TIMBRE_VAL_P": 0.0, "TIMBRE_VAL_M": 0.2},
                                      {"ESP_MT_BORNE_INF": 1000.0, "ESP_MT_BORNE_SUP": 99999.99,
                                       "MODE_CALCUL": "percentage", "TIMBRE_VAL_P": 0.1, "TIMBRE_VAL_M": 0.0}]},
    "FN_REMISEG_ENABLED": True,
    "FN_REMISEG_PARAMS": {"AR_REF": "REMISE", "ENABLE_REMISEG_LIBRE": True, "FORCE_ROUNDOWN_COUPURE_MIN": False,
                          "COUPURE_MIN": 0.01,
                          "PREDEFINED_REM_ITEMS": [
                              {"REMISEG_LIB": "Fidélité 5 %", "MODE_CALCUL": "percentage", "REMISEG_VAL_P": 5.0,
                               "REMISEG_VAL_M": 0.0, "USE_DIFFERENT_AR_REF": False, "AR_REF": ""},
                              {"REMISEG_LIB": "Personnel 10 % HT", "MODE_CALCUL": "percentage_ht", "REMISEG_VAL_P": 10.0,
                               "REMISEG_VAL_M": 0.0, "USE_DIFFERENT_AR_REF": True, "AR_REF": "REMISEPERS"},
                              {"REMISEG_LIB": "Geste commercial 5 €", "MODE_CALCUL": "value", "REMISEG_VAL_P": 0.0,
                               "REMISEG_VAL_M": 5.0, "USE_DIFFERENT_AR_REF": False, "AR_REF": ""}]},
    "FN_FOND_CAISSE_ENABLED": True,
    "FN_FOND_CAISSE_PARAMS": {"CP_ITEMS": [{"CP_LIB": lib, "CP_VAL": val} for lib, val in EURO]},
    # The movement lists' items as the shared generator writes them (a code and a label; a nature its account).
    "FN_MVTS_CAISSE_ENABLED": True,
    "FN_MVTS_CAISSE_PARAMS": {"JO_NUM_CAISSE": "CAI", "CG_NUM_CAISSE": "53100000", "MAX_MT_SORTIE": 300.0,
                              "CATEGORIE_ITEMS": [{"CODE": "FDC", "LIB": "Fond de caisse"},
                                                  {"CODE": "DEP", "LIB": "Dépenses courantes"}],
                              "FLAG_ITEMS": [{"CODE": "E", "LIB": "Entrée"}, {"CODE": "S", "LIB": "Sortie"}],
                              "NATURE_ITEMS": [{"CODE": "APPRO", "LIB": "Apport", "CG_NUM": "58000000"},
                                               {"CODE": "BANQUE", "LIB": "Remise en banque", "CG_NUM": "58000000"},
                                               {"CODE": "FOURN", "LIB": "Petite fourniture", "CG_NUM": "60630000"}]},
    # The credit note is the payment mode of CBINDICE 6 ("Avoir").
    "FN_RETOURS_ENABLED": True,
    "FN_RETOURS_PARAMS": {"DELAI_MAX_RETOUR": 30, "BLOQUER_RETOUR_AUTRES_SITES": True, "BON_ACHAT_RG_MODE": 6,
                          "BON_ACHAT_PREFIX_LIB_RG": "Avoir n°", "DELAI_MAX_BON_ACHAT": 365},
    "FN_CARTECADEAUX_ENABLED": True,
    "FN_CARTECADEAUX_PARAMS": {"AR_REF_ITEMS": ["CARTECADEAU"], "CHECK_UNICITE_CARTE_NUM_ONLINE": False},
    "FN_CASHOPTS_ENABLED": True,
    "FN_CASHOPTS_PARAMS": {"OPT_ARRONDIAUTO_ENABLED": True, "OPT_ARRONDIAUTO_MODE": "nearest",
                           "OPT_ARRONDIAUTO_MULTIPLE": 0.05,
                           "OPT_ARRONDIAUTO_ECARTRG_CGNUM_INF": "65800000", "OPT_ARRONDIAUTO_ECARTRG_JONUM_INF": "OD",
                           "OPT_ARRONDIAUTO_ECARTRG_CGNUM_SUP": "75800000", "OPT_ARRONDIAUTO_ECARTRG_JONUM_SUP": "OD"},
    "FN_BALANCES_ENABLED": False,
    "FN_BALANCES_PARAMS": {"B_ITEMS": []},
    # Price changes: one listed article, one family, one exception in it.
    "FN_MODIFPRIX_ENABLED": True,
    "FN_MODIFPRIX_PARAMS": {"MODE": "list", "AR_ITEMS": ["AR000002"], "FA_ITEMS": ["EPI"],
                            "EXCLUDE_AR_ITEMS": ["AR000043"], "EXCLUDE_FA_ITEMS": []},
    "FN_QTENEG_ENABLED": False,
    "FN_QTENEG_PARAMS": SCOPE_NONE,
}
# The display complements under the keys the shop's server writes.
DISPLAY = {
    "VX_QUICKACCESS_ENABLED": True,
    "VX_QUICKACCESS_PARAMS": {"ZONE_A_ENABLED": True, "ZONE_B_ENABLED": True,
                              "NEW_TICKET_ZONE_B_PANEL_INITIALLY_OPENED": False,
                              "NEW_TICKET_TRIGGERS_ZONE_B_AUTO_STATE_REINIT": True},
    "VX_CSTMELEMENTS_ENABLED": True,
    "VX_CSTMELEMENTS_PARAMS": {"CSTMELEMENT_ITEMS": [{"ELEMENT_MODE": 1, "LIB": "Emballage cadeau"},
                                                     {"ELEMENT_MODE": 2, "LIB": "Sur place"}]},
    "VX_MAPANDBOOKING_ENABLED": False,
    "VX_MAPANDBOOKING_PARAMS": {},
}


# What the demo shows of the pricing codes beyond the generator's rows (each by the codes the
# records define): brackets that apply (AC_QTEMONT 1 quantity, 2 amount, 3 net price on the
# category-1 row of an article with a01 brackets), a tariff in force from its first day on
# (TF_TYPEP 3), a packaging that is the article's main one (CO_PRINCIPAL), and compositions
# whose components follow the composed quantity (NO_TYPE 1) or carry a share of its amount
# (NO_REPARTITION).
BRACKETS = {"AR000023": 1, "AR000077": 2, "AR000071": 3}
TARIFF_FROM = 12
MAIN_PACK = ("AR000007", 2)
COMPOSED_PER_UNIT = "AR000020"
COMPOSED_SHARES = {"AR000086": 100.0}


def pricing_codes(out):
    for r in out["ARTCLIENTS"]:
        if r["AR_REF"] in BRACKETS and r["AC_CATEGORIE"] == 1:
            r["AC_QTEMONT"] = BRACKETS[r["AR_REF"]]
            r["AC_TYPEREM"] = 0
    for t in out["TARIFS"]:
        if t["TF_NO"] == TARIFF_FROM:
            t["TF_TYPEP"], t["TF_TYPEPLIB"], t["TF_FIN"] = 3, "A partir du", None
    for r in out["CONDITIONS"]:
        if r["AR_REF"] == MAIN_PACK[0]:
            r["CO_PRINCIPAL"] = int(r["CO_NO"] == MAIN_PACK[1])
    for r in out["NOMENCLATURES"]:
        if r["AR_REF"] == COMPOSED_PER_UNIT:
            r["NO_TYPE"] = 1
        share = COMPOSED_SHARES.get(r["AR_REF"])
        if share:
            parts = [x for x in out["NOMENCLATURES"] if x["AR_REF"] == r["AR_REF"]]
            r["NO_REPARTITION"] = round(share / len(parts), 2)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    data = json.load(open(sys.argv[1], encoding="utf-8"))
    n_articles = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    n_customers = int(sys.argv[4]) if len(sys.argv) > 4 else 100

    device = dict(data["DEVICES"][0])
    for key in ("SITE_SESSION", "SITE_SESSION_OUVERTURE", "SITE_SESSION_CLOTURE", "CAISSE_SESSION",
                "CAISSE_SESSION_OUVERTURE", "CAISSE_SESSION_CLOTURE",
                "CAISSE_SESSION_OUVERTURE_PAR_LOCALGID", "CAISSE_SESSION_OUVERTURE_FOND_CAISSE",
                "CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE", "CAISSE_SESSION_CLOTURE_SOLDE_CAISSE",
                "CAISSE_SESSION_CLOTURE_SOLDE_ECART", "CAISSE_SESSION_OFFLINE_TRRSA_PK",
                "CLOTURE_SOLDE_FOND_CAISSE", "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS",
                "DEVICE_ID_ALLOWED", "SESSION_TEST_CODE"):
        device[key] = None
    device.update({"SITE_SESSION_ETAT": 0, "CAISSE_SESSION_ETAT": 0, "LASTSEQ_TICKET": 0,
                   "LASTSEQ_DUPLICATA": 0, "RUN_ONLY_ON_DEVICE": False, "SESSION_TEST_ENV": False,
                   "DEVICES_SUPERVISEURS": "[]"})

    # The cash desk's analytic account must be a job account, or no ticket could be created.
    account = next((c for c in data["COMPTEAS"] if c.get("IS_AFFAIRE")), None)
    device["C_CA_NUM"] = account["CA_NUM"] if account else None
    device["C_N_ANALYTIQUE"] = account["N_ANALYTIQUE"] if account else None

    depot = next(d for d in data["DEPOTS"] if d.get("DE_PRINCIPAL_F"))
    articles = data["ARTICLES"][:n_articles]
    refs = {a["AR_REF"] for a in articles}
    for a in articles:
        items = a.get("ARTSTOCK_ITEMS_JSON")
        if isinstance(items, list):
            a["ARTSTOCK_ITEMS_JSON"] = [i for i in items if i.get("DE_NO") == depot["DE_NO"]]
    counter = device.get("C_COMPTOIR_CTNUM")
    customers = [c for c in data["CLIENTS"] if c["CT_NUM"] == counter]
    customers += [c for c in data["CLIENTS"] if c["CT_NUM"] != counter][:n_customers - len(customers)]
    numbers = {c["CT_NUM"] for c in customers}

    out = {}
    for key, value in data.items():
        if key == "DEVICES":
            out[key] = [device]
        elif key == "DEPOTS":
            out[key] = [depot]
        elif key == "ARTICLES":
            out[key] = articles
        elif key == "CLIENTS":
            out[key] = customers
        elif key == "FN_PARAMS" and value:
            out[key] = dict(value, **FUNCTIONS)
        elif key == "VX_PARAMS" and value:
            out[key] = dict(value, **DISPLAY)
        elif isinstance(value, list):
            rows = value
            if rows and "AR_REF" in rows[0] and key not in ("TARIFS",):
                rows = [r for r in rows if r.get("AR_REF") in refs]
            if rows and "NO_REFDET" in rows[0]:
                rows = [r for r in rows if r["NO_REFDET"] in refs]
            if rows and "CT_NUM" in rows[0]:
                rows = [r for r in rows if r.get("CT_NUM") in (None, "") or r["CT_NUM"] in numbers]
            out[key] = rows
        else:
            out[key] = value
    pricing_codes(out)
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False, separators=(",", ":"))
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
