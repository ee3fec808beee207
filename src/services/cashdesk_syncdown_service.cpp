#include "services/cashdesk_syncdown_service.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datas/dao/reference_table_dao.hpp"
#include "datas/db/transaction.hpp"
#include "datas/entity/registry.hpp"
#include "json/reader.hpp"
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

// One place for the panic, whichever run finds the data set missing.
[[noreturn]] void missing_data_set() { panic(kMissingDataSet); }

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

// What the single read writes on the standard streams, held in order until the run's outcome is
// known: a refused body writes nothing, and a run done again writes only its second lines.
class HeldOutput {
  public:
    void add(std::FILE* stream, std::string text) {
        if (!text.empty()) parts_.emplace_back(stream, std::move(text));
    }
    void write() {
        for (auto& [stream, text] : parts_) {
            std::fwrite(text.data(), 1, text.size(), stream);
            std::fflush(stream);
        }
        parts_.clear();
    }

  private:
    std::vector<std::pair<std::FILE*, std::string>> parts_;
};

// How the single read ended: every step done, a data set missing (the body whole in both), or
// to be done again the checked-first way.
enum class ReadEnd : std::uint8_t { Done, Missing, Again };

// The tables that the single read hands over to the database thread, in order: each table's
// start, its rows a chunk at a time, its end with its lines, then how the reading ended. The
// reading runs at most a few chunks ahead of the writing, and the chunks' buffers come back to
// be filled again.
class TableQueue {
  public:
    struct Item {
        enum class Kind : std::uint8_t { Begin, Rows, End, Finish } kind;
        const DataSet* set = nullptr;
        std::optional<entity::SyncRows> rows;
        std::string lines;
        ReadEnd end = ReadEnd::Again;

        static Item begin(const DataSet& set) { return {Kind::Begin, &set, {}, {}, {}}; }
        static Item rows_of(entity::SyncRows rows) {
            return {Kind::Rows, nullptr, std::move(rows), {}, {}};
        }
        static Item end_of(const DataSet& set, std::string lines) {
            return {Kind::End, &set, {}, std::move(lines), {}};
        }
    };

    // Reader side: false once the writer has stopped.
    bool push(Item item) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return stopped_ || items_.size() < kAhead; });
        if (stopped_) return false;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }
    // A buffer for rows of `table`: one that came back, or a new one.
    entity::SyncRows buffer(const entity::TableDesc& table) {
        std::unique_lock lock(mutex_);
        if (spare_.empty()) return entity::SyncRows(table);
        entity::SyncRows rows = std::move(spare_.back());
        spare_.pop_back();
        lock.unlock();
        rows.reset(table);
        return rows;
    }
    // How the reading ended, after everything it handed over.
    void finish(ReadEnd end) {
        std::unique_lock lock(mutex_);
        items_.push_back(Item{Item::Kind::Finish, nullptr, {}, {}, end});
        ready_.notify_one();
    }

    // Writer side.
    Item pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty(); });
        Item item = std::move(items_.front());
        items_.pop_front();
        room_.notify_one();
        return item;
    }
    void give_back(entity::SyncRows rows) {
        std::unique_lock lock(mutex_);
        spare_.push_back(std::move(rows));
    }
    // The writer gives up: the reader's next hand-over fails, and it ends.
    void stop() {
        std::unique_lock lock(mutex_);
        stopped_ = true;
        room_.notify_all();
    }

  private:
    static constexpr std::size_t kAhead = 16;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Item> items_;
    std::vector<entity::SyncRows> spare_;
    bool stopped_ = false;
};

// The thirty steps with the body read once, in its own order: the data set that a step needs is
// usually the next member, read straight into the rows that are bound, a chunk at a time, and
// checked by that reading. A member that comes before its step is checked and kept by its range,
// the lists of a step of several tables before the last one are mapped ahead into rows of their
// own. Whatever this cannot finish as the checked-first run would (a bad body, whose error that
// run gives; a later value of a key already used; any database error, with the lines and the
// partial table it would leave) ends it with nothing to keep: the caller rolls the run back and
// does it the checked-first way.
class SingleRead {
  public:
    // `feed`, when given, tells how much of `body` is there yet.
    SingleRead(std::string_view body, TableQueue& queue, json::Feed* feed)
        : body_(body), top_(reader_of(body, feed)), queue_(queue) {}

    using End = ReadEnd;
    End run() {
        if (top_.peek_ws() != '{' || !top_.enter()) return End::Again;
        top_.eat();
        std::span<const DataSet> all(kDataSets);
        while (!all.empty()) {
            std::size_t n = 1;
            while (n < all.size() && all[n].step == all.front().step) ++n;
            const End end = step(all.first(n));
            if (end == End::Again) return end;
            if (end == End::Missing) return finish() ? end : End::Again;
            all = all.subspan(n);
        }
        return finish() ? End::Done : End::Again;
    }

  private:
    static json::JsonReader reader_of(std::string_view body, json::Feed* feed) {
        if (feed) return json::JsonReader(body, *feed);
        return json::JsonReader(body);
    }

    // Where a data set is read from: the top-level reader at its value, its range, or rows
    // mapped ahead.
    struct Source {
        enum class Kind : std::uint8_t { Absent, Failed, Here, Range, Held } kind = Kind::Absent;
        std::string_view range;
        std::vector<entity::SyncRows> held;  // in chunks of the insert's size
        std::string lines;
    };

    // Members up to the one named `key` (none: up to the closing brace), each checked as the
    // body check does and kept by its range; a member whose key was already used fails.
    Source::Kind seek(std::optional<std::string_view> key) {
        if (at_end_) return Source::Kind::Absent;
        for (;;) {
            std::string_view k;
            const auto step = top_.next_key(first_, k);
            if (step == json::JsonReader::Step::end) {
                at_end_ = true;
                return Source::Kind::Absent;
            }
            if (step == json::JsonReader::Step::failed) return Source::Kind::Failed;
            std::string name(k);
            if (!top_.parse_colon() || used_.contains(name)) return Source::Kind::Failed;
            if (key && name == *key) {
                used_.insert(std::move(name));
                return Source::Kind::Here;
            }
            const std::size_t begin = top_.offset();
            if (!json::check_value(top_)) return Source::Kind::Failed;
            passed_.insert_or_assign(std::move(name), body_.substr(begin, top_.offset() - begin));
        }
    }

    Source locate(std::string_view key) {
        Source src;
        const std::string name(key);
        if (auto it = passed_.find(name); it != passed_.end()) {
            src.kind = Source::Kind::Range;
            src.range = it->second;
            used_.insert(name);
            return src;
        }
        src.kind = seek(key);
        return src;
    }

    // The rest of the body checked: the members left, the closing brace, nothing after it. A
    // body still arriving ends only at its announced length: a reading that saw its feed end
    // short of it (cut off, or given up) cannot know what the missing bytes hold.
    bool finish() {
        if (seek(std::nullopt) != Source::Kind::Absent) return false;
        top_.leave();
        return !top_.failed() && top_.end_object() && top_.end_of_body() &&
               top_.offset() == body_.size();
    }

    End step(std::span<const DataSet> sets) {
        const DataSet& head = sets.front();
        if (head.shape != Shape::Tables) {
            Source src = locate(head.key);
            if (src.kind == Source::Kind::Failed) return End::Again;
            if (src.kind == Source::Kind::Absent) return End::Missing;
            if (head.shape == Shape::StrictList) {
                const bool list =
                    src.kind == Source::Kind::Here ? top_.peek_ws() == '[' : is_list(src.range);
                if (!list) {
                    if (src.kind == Source::Kind::Here && !json::check_value(top_)) {
                        return End::Again;
                    }
                    return End::Missing;
                }
            }
            return hand_over(head, src) ? End::Done : End::Again;
        }
        // Every key is found before the first table is touched; a list that comes before
        // another one still to find is mapped ahead.
        std::vector<Source> sources(sets.size());
        for (std::size_t k = 0; k < sets.size(); ++k) {
            sources[k] = locate(sets[k].key);
            Source& src = sources[k];
            if (src.kind == Source::Kind::Failed) return End::Again;
            if (src.kind == Source::Kind::Absent) return End::Missing;
            if (src.kind != Source::Kind::Here) continue;
            const bool rest_passed = std::all_of(
                sets.begin() + static_cast<std::ptrdiff_t>(k) + 1, sets.end(),
                [&](const DataSet& later) { return passed_.contains(std::string(later.key)); });
            if (rest_passed) {
                for (std::size_t j = k + 1; j < sets.size(); ++j) sources[j] = locate(sets[j].key);
                break;
            }
            // In chunks as they will be inserted, so that no buffer grows with the list.
            src.kind = Source::Kind::Held;
            const entity::TableDesc& table = *sets[k].table;
            entity::SyncRows chunk(table);
            RowMapper mapper(chunk, body_, src.lines);
            auto full = [&] {
                src.held.push_back(std::move(chunk));
                chunk = entity::SyncRows(table);
                return true;
            };
            if (!mapper.list(top_, dao::kSyncChunk, full)) return End::Again;
            if (!chunk.empty()) src.held.push_back(std::move(chunk));
        }
        for (std::size_t k = 0; k < sets.size(); ++k) {
            if (!hand_over(sets[k], sources[k])) return End::Again;
        }
        return End::Done;
    }

    // One table handed over: its start, then its rows a chunk at a time as they are read (or
    // the rows mapped ahead), then its end with its lines.
    bool hand_over(const DataSet& set, Source& src) {
        using Item = TableQueue::Item;
        if (!queue_.push(Item::begin(set))) return false;
        if (src.kind == Source::Kind::Held) {
            for (entity::SyncRows& chunk : src.held) {
                if (!queue_.push(Item::rows_of(std::move(chunk)))) return false;
            }
        } else {
            std::optional<json::JsonReader> own;
            json::JsonReader* r = &top_;
            std::string_view text = body_;
            if (src.kind == Source::Kind::Range) {
                // Its own reader, one level down as in the body.
                own.emplace(src.range);
                if (!own->enter()) return false;
                r = &*own;
                text = src.range;
            }
            entity::SyncRows rows = queue_.buffer(*set.table);
            auto full = [&] {
                entity::SyncRows next = queue_.buffer(*set.table);
                std::swap(rows, next);
                return queue_.push(Item::rows_of(std::move(next)));
            };
            RowMapper mapper(rows, text, src.lines);
            const bool read = set.shape == Shape::OneObject
                                  ? mapper.element(*r)
                                  : mapper.list(*r, dao::kSyncChunk, full);
            if (!read) return false;
            if (!rows.empty() && !queue_.push(Item::rows_of(std::move(rows)))) {
                return false;
            }
        }
        return queue_.push(Item::end_of(set, std::move(src.lines)));
    }

    std::string_view body_;
    json::JsonReader top_;
    TableQueue& queue_;
    bool first_ = true;
    bool at_end_ = false;
    std::unordered_map<std::string, std::string_view> passed_;
    std::unordered_set<std::string> used_;
};

// The database thread's side: each table's DELETE and INSERTs in its savepoint, as the tables
// come. A database error stops the reading (the run is then done again).
ReadEnd write_tables(db::Connection& conn, TableQueue& queue, HeldOutput& out) {
    using Kind = TableQueue::Item::Kind;
    std::optional<db::Transaction> savepoint;
    std::optional<dao::ChunkInserter> inserter;
    for (;;) {
        TableQueue::Item item = queue.pop();
        bool ok = true;
        switch (item.kind) {
            case Kind::Begin: {
                auto begun = db::Transaction::begin(conn);
                ok = begun.has_value();
                if (ok) {
                    savepoint.emplace(std::move(*begun));
                    ok = dao::delete_all_items(conn, *item.set->table).has_value();
                }
                inserter.emplace(conn);
                break;
            }
            case Kind::Rows:
                ok = inserter->insert(*item.rows, 0, item.rows->size()).has_value();
                queue.give_back(std::move(*item.rows));
                break;
            case Kind::End:
                ok = savepoint->commit().has_value();
                savepoint.reset();
                out.add(stdout, std::move(item.lines));
                break;
            case Kind::Finish:
                return item.end;
        }
        if (!ok) return ReadEnd::Again;
    }
}

// The reading on a thread of its own beside the database thread's writing; stopped and joined
// however the writing ends.
class Reading {
  public:
    Reading(std::string_view body, json::Feed* feed) : read_(body, queue_, feed) {
        thread_ = std::thread([this] {
            ReadEnd end = ReadEnd::Again;
            try {
                end = read_.run();
            } catch (...) {
                thrown_ = std::current_exception();
            }
            queue_.finish(end);
        });
    }
    ~Reading() { stop(); }
    TableQueue& queue() { return queue_; }
    // After the writing: the reading's own failure, if it threw.
    void join() {
        stop();
        if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    }

  private:
    void stop() {
        queue_.stop();
        if (thread_.joinable()) thread_.join();
    }

    TableQueue queue_;
    SingleRead read_;
    std::exception_ptr thrown_;
    std::thread thread_;
};

}  // namespace

SyncDownResult sync_down_checked_first(db::Connection& conn, std::string_view body) {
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
    if (end.kind == StepEnd::Kind::Missing) missing_data_set();
    if (end.kind == StepEnd::Kind::Failed) {
        result.run = std::unexpected(std::move(end.error));
    } else if (!committed) {
        result.run = std::unexpected(std::move(committed.error()));
    }
    return result;
}

namespace {

// The single read, from the body or, with `feed`, as the body arrives; nothing when it must be
// done again (then rolled back).
std::optional<SyncDownResult> read_once(db::Connection& conn, std::string_view body,
                                        json::Feed* feed) {
    HeldOutput out;
    auto run = db::Transaction::begin(conn);
    if (!run) return std::nullopt;
    ReadEnd end;
    {
        Reading reading(body, feed);
        end = write_tables(conn, reading.queue(), out);
        reading.join();
    }
    // Left here uncommitted, the run is rolled back.
    if (end == ReadEnd::Again) return std::nullopt;
    SyncDownResult result;
    auto committed = run->commit();
    out.write();
    if (end == ReadEnd::Missing) missing_data_set();
    if (!committed) result.run = std::unexpected(std::move(committed.error()));
    return result;
}

}  // namespace

SyncDownResult sync_down(db::Connection& conn, std::string_view body) {
    if (auto done = read_once(conn, body, nullptr)) return std::move(*done);
    return sync_down_checked_first(conn, body);
}

std::optional<SyncDownResult> sync_down_as_it_arrives(db::Connection& conn,
                                                      std::string_view body, json::Feed& feed) {
    return read_once(conn, body, &feed);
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

boost::asio::awaitable<std::expected<std::optional<SyncDownResult>, db::DbErr>>
sync_down_as_it_arrives(const db::DatabaseConnection& pool, std::string_view body,
                        json::Feed& feed) {
    auto job = [body, &feed](db::Connection& c)
        -> std::expected<std::optional<SyncDownResult>, db::DbErr> {
        return sync_down_as_it_arrives(c, body, feed);
    };
    auto r = co_await pool->run_alone(std::move(job));
    co_return r;
}

}  // namespace vtq::services
