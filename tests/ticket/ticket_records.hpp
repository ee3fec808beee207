/*
 * Builds ticket-table records from a few arguments and fixed values, so that a test spells out
 * just the fields it cares about. Each builder fills a fresh DTO and returns it by value, and the
 * caller can then change or reset fields without affecting another record. For headers, lines and
 * payments the piece argument goes unchanged into DO_PIECE_INTERNAL, which is what ties them
 * together. Fields that a builder doesn't assign keep the DTO's own defaults.
 */
#pragma once
// Small complete records of the ticket tables: every column that the tables declare NOT NULL
// (and that no default fills) holds a value, so that each test can take one away.
#include <string>

#include "dtos/vtq_tick_current_piece_item_dto.hpp"
#include "dtos/vtq_tick_item_duplicata_dto.hpp"
#include "dtos/vtq_tick_item_entete_dto.hpp"
#include "dtos/vtq_tick_item_ligne_dto.hpp"
#include "dtos/vtq_tick_item_reglement_dto.hpp"
#include "decimal/decimal.hpp"

namespace vtq::test {

// The conversion's result is dereferenced directly, so x must be a number that from_f64 can
// convert, such as the 15.9 of a header.
inline Decimal dec(double x) { return *Decimal::from_f64(x); }

// One created text feeds MD_DATE_CREATION, DO_DATE and DO_DATE_UTC, so the three agree. Piece T-1
// gives DO_PIECE TK-T-1 and MD_DOGID DOG-T-1.
inline dtos::VtqTickItemEnteteDto header(const std::string& piece,
                                         const std::string& created = "2025-06-16 10:00:00",
                                         const std::string& session = "S1") {
    dtos::VtqTickItemEnteteDto h;
    h.MD_DOGID = "DOG-" + piece;
    h.MD_SITEGID = "SITE1";
    h.MD_SITE = "Magasin";
    h.MD_CAISSE = "C1";
    h.MD_CAISSE_LIB = "Caisse 1";
    h.MD_CAISSIERGID = "K1";
    h.MD_CAISSIER = "8";
    h.MD_CAISSIER_LIB = "LOPEZ";
    h.MD_CAISSE_SESSION = session;
    h.MD_LOCALGID = "L1";
    h.MD_DATE_CREATION = created;
    h.MD_CBMARQ = 0;
    h.DO_PIECE = "TK-" + piece;
    h.DO_PIECE_INTERNAL = piece;
    h.DO_DATE = created;
    h.DO_DATE_UTC = created;
    h.CO_NO = 8;
    h.DO_DEVISELIB = "Euro";
    h.DO_DEVISE_FORMAT = "#,##0.00";
    h.DO_TIERS = "CL000001";
    h.CT_INTITULE = "Client comptoir";
    h.DO_REM_CONFLICT_MODE = dec(0);
    h.DO_TOTALTTC = dec(15.9);
    h.ZSYNCUP_FLAG = 0;
    h.ZSYNCUP_STATUS = "pending";
    h.ZSYNCUP_ERROR_MESSAGE = "";
    h.ZSYNCUP_DATETIME = "";
    h.ZSYNCUP_FEEDID = "";
    h.ZTICKET_STATUS = 0;
    h.ZSTORAGE_MODE = 0;
    h.LC_CARTE_NUM = "";
    h.DE_NO = 1;
    h.DE_INTITULE = "Depot";
    h.DO_SOUCHE = 1;
    h.DO_PRINT_NB = 0;
    h.DO_EMAIL_NB = 0;
    return h;
}

// PK_ID comes from both arguments: T-1 and AR1 give PL-T-1-AR1. Two lines with the same piece and
// ar_ref therefore share a PK_ID.
inline dtos::VtqTickItemLigneDto line(const std::string& piece, const std::string& ar_ref,
                                      double qty = 1) {
    dtos::VtqTickItemLigneDto l;
    l.PK_ID = "PL-" + piece + "-" + ar_ref;
    l.DO_PIECE_INTERNAL = piece;
    l.MD_CAISSE_SESSION = "S1";
    l.AR_REF = ar_ref;
    l.DL_QTE = dec(qty);
    l.DE_NO = 1;
    return l;
}

// The caller chooses pk_id because the update tests tell the payments of one piece apart by it.
// RG_MONTANT and RG_MONTANTDEV both take amount, in line with an RG_COURS of 1.
inline dtos::VtqTickItemReglementDto payment(const std::string& piece, const std::string& pk_id,
                                             double amount,
                                             const std::string& created = "2025-06-16 10:05:00") {
    dtos::VtqTickItemReglementDto p;
    p.PK_ID = pk_id;
    p.MD_SITEGID = "SITE1";
    p.MD_SITE = "Magasin";
    p.MD_CAISSE = "C1";
    p.MD_CAISSIERGID = "K1";
    p.MD_CAISSIER = "8";
    p.MD_CAISSE_SESSION = "S1";
    p.MD_LOCALGID = "L1";
    p.MD_DATE_CREATION = created;
    p.MD_CBMARQ = 0;
    p.RG_NO_INTERNAL = 1;
    p.DO_PIECE = "TK-" + piece;
    p.DO_PIECE_INTERNAL = piece;
    p.RG_DATE = created;
    p.N_REGLEMENT_MODE = "ESP";
    p.N_REGLEMENT = "1";
    p.N_REGLEMENTLIB = "Especes";
    p.RG_MONTANT = dec(amount);
    p.RG_PROV = dec(0);
    p.N_DEVISE_ENABLE = false;
    p.N_DEVISE = dec(0);
    p.N_DEVISE_LIB = "Euro";
    p.RG_MONTANTDEV = dec(amount);
    p.RG_COURS = dec(1);
    return p;
}

// dup_piece is the duplicate's own number, while the piece it refers to is fixed at T-1.
// MD_CAISSIER is left unassigned, and the duplicates test expects to read NULL there.
inline dtos::VtqTickItemDuplicataDto duplicata(const std::string& dup_piece,
                                               const std::string& created = "2025-06-16 11:00:00") {
    dtos::VtqTickItemDuplicataDto d;
    d.DUP_PIECE_INTERNAL = dup_piece;
    d.MD_SITEGID = "SITE1";
    d.MD_CAISSE = "C1";
    d.MD_CAISSE_LIB = "Caisse 1";
    d.MD_CAISSIERGID = "K1";
    d.MD_CAISSIER_LIB = "LOPEZ";
    d.MD_CAISSE_SESSION = "S1";
    d.MD_LOCALGID = "L1";
    d.MD_DATE_CREATION = created;
    d.DUP_DATE = created;
    d.DUP_DATE_UTC = created;
    d.DUP_NUMIMP = 1;
    d.DO_PIECE_INTERNAL = "T-1";
    d.DO_TYPE_OP = "VENTE";
    d.DO_DATE = created;
    d.DUP_MOTIF = 1;
    d.ZSYNCUP_STATUS = "pending";
    d.ZSYNCUP_ERROR_MESSAGE = "";
    d.ZSYNCUP_DATETIME = "";
    d.ZSYNCUP_FEEDID = "";
    return d;
}

}  // namespace vtq::test
