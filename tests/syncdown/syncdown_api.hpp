#pragma once
// The sync-down route over real sockets: the local API in-process with a data folder of its own,
// bodies built from the table descriptions (one valid element per table, every value derived from
// a tag), and the read-backs that tell which tables a run replaced.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../ticket/ticket_api.hpp"
#include "datas/entity/registry.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace vtq::test {

// The posted object's data sets: key, table, the step that replaces it, and whether it is one
// object rather than a list.
struct DataSetCase {
    std::string_view key;
    const entity::TableDesc* table;
    int step;
    bool one_object = false;
};

namespace tbl = entity::tables;
inline const std::vector<DataSetCase>& data_sets() {
    static const std::vector<DataSetCase> all = {
        {"PARAMS", &tbl::p_params, 1, true},
        {"FN_PARAMS", &tbl::fn_params, 2, true},
        {"PANELS", &tbl::panel_params, 3},
        {"DEVICES", &tbl::pdevice, 4},
        {"DEVISES", &tbl::p_devise, 5},
        {"MREGLEMENTS", &tbl::p_reglement, 6},
        {"CLIENTS", &tbl::f_client, 7},
        {"COMPTEAS", &tbl::f_comptea, 8},
        {"ARTICLES", &tbl::f_article, 9},
        {"DEPOTS", &tbl::f_depot, 10},
        {"COLLABORATEURS", &tbl::f_collaborateur, 11},
        {"ARTGAMMES", &tbl::f_artgamme, 12},
        {"ARTENUMREFS", &tbl::f_artenumref, 13},
        {"TARIFGAMS", &tbl::f_tarifgam, 14},
        {"NOMENCLATURES", &tbl::f_nomenclat, 15},
        {"ARTCLIENTS", &tbl::f_artclient, 16},
        {"FAMCLIENTS", &tbl::f_famclient, 16},
        {"FAMTARIFS", &tbl::f_famtarif, 16},
        {"FAMTARIFQTES", &tbl::f_famtarifqte, 16},
        {"TARIFQTES", &tbl::f_tarifqte, 17},
        {"CONDITIONS", &tbl::f_condition, 18},
        {"TARIFCONDS", &tbl::f_tarifcond, 19},
        {"TAXES", &tbl::f_taxe, 20},
        {"ARTCOMPTAS", &tbl::f_artcompta, 20},
        {"FAMCOMPTAS", &tbl::f_famcompta, 20},
        {"TARIFS", &tbl::f_tarif, 21},
        {"TARIFSELECTS", &tbl::f_tarifselect, 22},
        {"MODELES_IMPRESSION", &tbl::p_modele_impression, 23},
        {"PDOSSIER", &tbl::p_dossier, 24, true},
        {"CHAMPSLIBRE", &tbl::cbsyslibre, 25},
        {"MODELES", &tbl::f_modele, 26},
        {"ARTMODELES", &tbl::f_artmodele, 27},
        {"SOUCHESVENTE", &tbl::p_souchevente, 28},
        {"JOURNAUX", &tbl::f_journaux, 29},
        {"VX_PARAMS", &tbl::vx_params, 30, true},
    };
    return all;
}

inline const DataSetCase& data_set_of(std::string_view key) {
    for (const auto& d : data_sets())
        if (d.key == key) return d;
    throw std::invalid_argument(std::string(key));
}

// The first column that the sync-down writes: its value tells an element's tag.
inline std::string_view tag_column(const entity::TableDesc& t) {
    for (const auto& c : t.lines)
        if (c.is_column() && c.sync != entity::SyncKind::None) return c.name;
    return {};
}

// An element that every column of the table accepts, each value made from `tag`: integers the tag,
// texts "T<tag>", decimals tag.5, flags true, JSON columns {"n":tag}.
inline json::Value valid_element(const entity::TableDesc& t, int tag) {
    json::Value e = json::Value::object();
    for (const auto& c : t.lines) {
        if (!c.is_column()) continue;
        switch (c.sync) {
            case entity::SyncKind::None:
                break;
            case entity::SyncKind::Integer:
            case entity::SyncKind::IntegerOrZero:
                e.insert(c.name, json::Value::from_i64(tag));
                break;
            case entity::SyncKind::Text:
            case entity::SyncKind::TextOrEmpty:
                e.insert(c.name, json::Value::string("T" + std::to_string(tag)));
                break;
            case entity::SyncKind::Decimal:
                e.insert(c.name, json::Value::from_f64(tag + 0.5));
                break;
            case entity::SyncKind::Flag:
                e.insert(c.name, json::Value(true));
                break;
            case entity::SyncKind::JsonText: {
                json::Value o = json::Value::object();
                o.insert("n", json::Value::from_i64(tag));
                e.insert(c.name, std::move(o));
                break;
            }
        }
    }
    return e;
}

// `count` valid elements of the table tagged `tag`; the print models' text keys made unique.
inline json::Value valid_list(const entity::TableDesc& t, int tag, int count = 1) {
    json::Value list = json::Value::array();
    for (int i = 0; i < count; ++i) {
        json::Value e = valid_element(t, tag);
        if (&t == &tbl::p_modele_impression) {
            e.insert("ID",
                     json::Value::string("T" + std::to_string(tag) + "-" + std::to_string(i)));
        }
        list.push_back(std::move(e));
    }
    return list;
}

// A complete posted object: every data set valid, one element per list, all tagged `tag`.
inline json::Value complete_body(int tag) {
    json::Value body = json::Value::object();
    for (const auto& d : data_sets()) {
        body.insert(d.key, d.one_object ? valid_element(*d.table, tag) : valid_list(*d.table, tag));
    }
    return body;
}

// What the standard streams showed during one request.
struct SyncAnswer {
    HttpResponse response;
    std::string out;
    std::string err;
};

class SyncDownApi : public TicketApi {
  protected:
    SyncAnswer sync(std::string_view body,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
        headers.emplace_back("Content-Type", "application/json");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        SyncAnswer a;
        a.response =
            http_request(server_->port(), "POST", "/api/cashdesk/sync-down", headers, body);
        a.out = testing::internal::GetCapturedStdout();
        a.err = testing::internal::GetCapturedStderr();
        return a;
    }
    SyncAnswer sync(const json::Value& body,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
        return sync(json::to_json_text(body), std::move(headers));
    }

    // The tag of every row of a table when they all share one; -1 when the table is empty or
    // the rows differ.
    int tag_of(const entity::TableDesc& t) {
        auto values = rows("SELECT \"" + std::string(tag_column(t)) + "\" FROM \"" +
                           std::string(t.name()) + "\"");
        int tag = -1;
        for (std::string v : values) {
            if (!v.empty() && v.front() == 'T') v.erase(0, 1);
            const int this_tag = std::stoi(v);
            if (tag != -1 && this_tag != tag) return -1;
            tag = this_tag;
        }
        return tag;
    }

    // Every table's tag, by table name.
    std::map<std::string, int> tags() {
        std::map<std::string, int> out;
        for (const auto& d : data_sets()) out[std::string(d.table->name())] = tag_of(*d.table);
        return out;
    }

    // The tags expected when the steps before `first_old` hold `now` and the others `before`,
    // with single tables set apart in `overrides`.
    static std::map<std::string, int> expected_tags(int first_old, int now, int before,
                                                    std::map<std::string, int> overrides = {}) {
        std::map<std::string, int> out;
        for (const auto& d : data_sets()) {
            out[std::string(d.table->name())] = d.step < first_old ? now : before;
        }
        for (auto& [table, tag] : overrides) out[table] = tag;
        return out;
    }

    // SQL on the database file beside the server, for set-ups the API cannot make.
    void exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db::db_file_path(*app_).c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }
};

}  // namespace vtq::test
