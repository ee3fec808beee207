#include "services/cashdesk_syncdown_service.hpp"

// g++ 12 pairs the allocation of an inlined asio coroutine frame with the wrong deallocation
// function and warns about it; the frames are allocated and freed by asio's own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "datas/dao/reference_table_dao.hpp"
#include "datas/db/transaction.hpp"
#include "datas/entity/registry.hpp"
#include "lib/panic.hpp"
#include "services/cashdesk_syncdown_mapping.hpp"

namespace vtq::services {

namespace {

namespace t = entity::tables;
using db::DbErr;
using DataSet = SyncDownDataSet;
using Shape = SyncDownDataSet::Shape;

constexpr SyncDownDataSet kDataSets[] = {
    {1, "params", Shape::OneObject, "PARAMS", &t::p_params},
    {2, "fnparams", Shape::OneObject, "FN_PARAMS", &t::fn_params},
    {3, "panel_params", Shape::List, "PANELS", &t::panel_params},
    {4, "pdevices", Shape::List, "DEVICES", &t::pdevice},
    {5, "pdevises", Shape::List, "DEVISES", &t::p_devise},
    {6, "reglements", Shape::List, "MREGLEMENTS", &t::p_reglement},
    {7, "clients", Shape::List, "CLIENTS", &t::f_client},
    {8, "comptea", Shape::List, "COMPTEAS", &t::f_comptea},
    {9, "articles", Shape::List, "ARTICLES", &t::f_article},
    {10, "depots", Shape::List, "DEPOTS", &t::f_depot},
    {11, "collaborateurs", Shape::List, "COLLABORATEURS", &t::f_collaborateur},
    {12, "artgammes", Shape::List, "ARTGAMMES", &t::f_artgamme},
    {13, "artenumrefs", Shape::List, "ARTENUMREFS", &t::f_artenumref},
    {14, "tarifgams", Shape::List, "TARIFGAMS", &t::f_tarifgam},
    {15, "nomenclatures", Shape::List, "NOMENCLATURES", &t::f_nomenclat},
    {16, "spectarifs", Shape::Tables, "ARTCLIENTS", &t::f_artclient,
     "Sync spectarifs ARTCLIENTS : "},
    {16, "spectarifs", Shape::Tables, "FAMCLIENTS", &t::f_famclient,
     "Sync spectarifs FFAMCLIENTS : "},
    {16, "spectarifs", Shape::Tables, "FAMTARIFS", &t::f_famtarif, "Sync spectarifs FFAMTARIFS : "},
    {16, "spectarifs", Shape::Tables, "FAMTARIFQTES", &t::f_famtarifqte,
     "Sync spectarifs FFAMTARIFQTES : "},
    {17, "tarifqtes", Shape::List, "TARIFQTES", &t::f_tarifqte},
    {18, "conditions", Shape::List, "CONDITIONS", &t::f_condition},
    {19, "tarifconds", Shape::List, "TARIFCONDS", &t::f_tarifcond},
    {20, "taxes", Shape::Tables, "TAXES", &t::f_taxe},
    {20, "taxes", Shape::Tables, "ARTCOMPTAS", &t::f_artcompta},
    {20, "taxes", Shape::Tables, "FAMCOMPTAS", &t::f_famcompta},
    {21, "tarifs", Shape::List, "TARIFS", &t::f_tarif},
    {22, "tarifselects", Shape::List, "TARIFSELECTS", &t::f_tarifselect},
    {23, "modeles_impression", Shape::List, "MODELES_IMPRESSION", &t::p_modele_impression},
    {24, "pdossier", Shape::OneObject, "PDOSSIER", &t::p_dossier},
    {25, "champslibre", Shape::StrictList, "CHAMPSLIBRE", &t::cbsyslibre},
    {26, "modeles", Shape::StrictList, "MODELES", &t::f_modele},
    {27, "artmodeles", Shape::List, "ARTMODELES", &t::f_artmodele},
    {28, "souchesvente", Shape::List, "SOUCHESVENTE", &t::p_souchevente},
    {29, "journaux", Shape::List, "JOURNAUX", &t::f_journaux},
    {30, "vxparams", Shape::OneObject, "VX_PARAMS", &t::vx_params},
};

// How a step ended.
struct StepEnd {
    enum class Kind : std::uint8_t { Done, Failed, Missing };
    Kind kind = Kind::Done;
    DbErr error{};

    static StepEnd done() { return {}; }
    static StepEnd missing() { return {Kind::Missing, {}}; }
    static StepEnd failed(DbErr e) { return {Kind::Failed, std::move(e)}; }
};

void error_line(std::string_view head, const DbErr& e) {
    std::string line(head);
    line += e.debug();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// One table replaced in a savepoint of the run's transaction: its DELETE, then the rows that
// `rows()` maps (after the DELETE, as the steps of several tables and the one-object steps
// order it), inserted in chunks. `insert_failed` says, on failure, whether the insert failed.
template <class Rows>
std::expected<void, DbErr> replace_table(db::Connection& conn, const entity::TableDesc& table,
                                         Rows&& rows, bool& insert_failed) {
    insert_failed = false;
    auto savepoint = db::Transaction::begin(conn);
    if (!savepoint) return std::unexpected(std::move(savepoint.error()));
    if (auto deleted = dao::delete_all_items(conn, table); !deleted) return deleted;
    const entity::SyncRows mapped = rows();
    if (auto inserted = dao::insert_items(conn, mapped); !inserted) {
        insert_failed = true;
        return inserted;
    }
    return savepoint->commit();
}

StepEnd run_step(db::Connection& conn, const PostedObject& posted, std::span<const DataSet> sets) {
    const DataSet& head = sets.front();
    bool insert_failed = false;
    auto end_of = [](std::expected<void, DbErr> r) {
        return r ? StepEnd::done() : StepEnd::failed(std::move(r.error()));
    };
    switch (head.shape) {
        case Shape::OneObject: {
            auto text = posted.data_set(head.key);
            if (!text) return StepEnd::missing();
            auto rows = [&] { return map_one(*head.table, *text); };
            return end_of(replace_table(conn, *head.table, rows, insert_failed));
        }
        case Shape::List:
        case Shape::StrictList: {
            auto text = posted.data_set(head.key);
            if (!text) return StepEnd::missing();
            if (head.shape == Shape::StrictList && !is_list(*text)) return StepEnd::missing();
            // The whole list is mapped before the table is touched.
            entity::SyncRows mapped = map_list(*head.table, *text);
            auto rows = [&] { return std::move(mapped); };
            return end_of(replace_table(conn, *head.table, rows, insert_failed));
        }
        case Shape::Tables:
            break;
    }
    // Every key is looked up before the first table is touched; each list is mapped once its
    // own table has been emptied.
    std::vector<std::string_view> texts;
    for (const DataSet& set : sets) {
        auto text = posted.data_set(set.key);
        if (!text) return StepEnd::missing();
        texts.push_back(*text);
    }
    for (std::size_t k = 0; k < sets.size(); ++k) {
        const DataSet& set = sets[k];
        auto rows = [&] { return map_list(*set.table, texts[k]); };
        auto replaced = replace_table(conn, *set.table, rows, insert_failed);
        if (!replaced) {
            if (insert_failed && !set.own_line.empty()) error_line(set.own_line, replaced.error());
            return StepEnd::failed(std::move(replaced.error()));
        }
    }
    return StepEnd::done();
}

}  // namespace

SyncDownResult sync_down(db::Connection& conn, std::string_view body) {
    SyncDownResult result;
    auto posted = PostedObject::read(body);
    if (!posted) {
        result.refused = std::move(posted.error());
        return result;
    }
    auto run = db::Transaction::begin(conn);
    if (!run) {
        result.run = std::unexpected(std::move(run.error()));
        return result;
    }
    StepEnd end;
    std::span<const DataSet> all(kDataSets);
    while (!all.empty() && end.kind == StepEnd::Kind::Done) {
        std::size_t n = 1;
        while (n < all.size() && all[n].step == all.front().step) ++n;
        end = run_step(conn, *posted, all.first(n));
        if (end.kind == StepEnd::Kind::Failed) {
            error_line("Sync " + std::string(all.front().name) + " : ", end.error);
        }
        all = all.subspan(n);
    }
    // What the steps before the end replaced stays replaced, whatever the end.
    auto committed = run->commit();
    if (end.kind == StepEnd::Kind::Missing) panic(kMissingDataSet);
    if (end.kind == StepEnd::Kind::Failed) {
        result.run = std::unexpected(std::move(end.error));
    } else if (!committed) {
        result.run = std::unexpected(std::move(committed.error()));
    }
    return result;
}

std::span<const SyncDownDataSet> sync_down_data_sets() { return kDataSets; }

boost::asio::awaitable<std::expected<SyncDownResult, db::DbErr>> sync_down(
    const db::DatabaseConnection& pool, std::string_view body) {
    auto job = [body](db::Connection& c) -> std::expected<SyncDownResult, db::DbErr> {
        return sync_down(c, body);
    };
    auto r = co_await pool->run_alone(std::move(job));
    co_return r;
}

}  // namespace vtq::services
