// The sync-down's single read against the checked-first run on the same bodies: each case runs
// both on databases that hold the same earlier data set and must give the same answer (refusal
// text, database error, panic), the same lines on both streams and the same rows in every table.
// The cases are those the single read handles on a path of its own: tables streamed a chunk at a
// time one after another (widths differ, texts copied out of escapes), a bad value late in a big
// table, data sets out of step order, a key repeated after its step, an insert failing in a later
// chunk, and nesting at the body check's limit. The same again with the body read as it arrives,
// in pieces of odd sizes, and done again on the whole body where that reading gives up.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../migrations/test_database.hpp"
#include "../test_support.hpp"
#include "datas/migrations/upgrade.hpp"
#include "lib/panic.hpp"
#include "services/cashdesk_syncdown_body.hpp"
#include "services/cashdesk_syncdown_service.hpp"
#include "syncdown_api.hpp"

using namespace vtq;

namespace {

namespace mt = migrations::testing;

struct Outcome {
    std::string refused;  // status and text
    std::string error;    // the run's database error
    bool panicked = false;
    std::string out, err;
    std::vector<std::vector<mt::Row>> tables;
};

using Run = services::SyncDownResult (*)(db::Connection&, std::string_view);

// The body written into a spool from another thread, in pieces of 1 to 97 bytes, `pause` after
// its first half (or before its last `late` bytes), `cut` leaving out its second half; the spool
// announces `missing` bytes more than are ever sent.
struct Arrival {
    // A pause holds the rest of the body until the reading has ended (given up), at most this
    // long: a fixed pause would end before a slow reading has even waited on a loaded machine.
    int pause_ms = 0;
    int patience_ms = static_cast<int>(services::SpooledBody::kPatience.count());
    bool cut = false;
    std::size_t late = 0;
    std::size_t missing = 0;
};

class ArrivingBody {
  public:
    // `body` must outlive the sending.
    ArrivingBody(std::string_view body, Arrival how)
        : spool_(services::SpooledBody::make(dir_.path(), body.size() + how.missing,
                                             std::chrono::milliseconds(how.patience_ms))) {
        if (!spool_) throw std::runtime_error("no spool");
        sender_ = std::thread([this, body, how] {
            std::size_t at = 0, step = 0;
            bool paused = false;
            const std::size_t end = how.cut ? body.size() / 2 : body.size();
            const std::size_t pause_at = how.late ? body.size() - how.late : body.size() / 2;
            while (at < end) {
                if (!paused && how.pause_ms > 0 && at >= pause_at) {
                    std::unique_lock lock(mutex_);
                    resumed_cv_.wait_for(lock, std::chrono::milliseconds(how.pause_ms),
                                         [this] { return resumed_; });
                    paused = true;
                }
                const std::size_t before_pause = !paused && at < pause_at ? pause_at - at : end - at;
                auto room = spool_->room(
                    std::min({end - at, before_pause, 1 + (step++ * 31) % 97}));
                std::memcpy(room.data(), body.data() + at, room.size());
                spool_->filled(room.size());
                at += room.size();
            }
            spool_->finish();
        });
    }
    ~ArrivingBody() { received(); }
    services::SpooledBody& spool() { return *spool_; }
    // The reading has ended: a paused sender goes on.
    void resume() {
        {
            std::lock_guard lock(mutex_);
            resumed_ = true;
        }
        resumed_cv_.notify_all();
    }
    void received() {
        resume();
        if (sender_.joinable()) sender_.join();
    }

  private:
    test::TempDir dir_;
    std::unique_ptr<services::SpooledBody> spool_;
    std::mutex mutex_;
    std::condition_variable resumed_cv_;
    bool resumed_ = false;
    std::thread sender_;
};

// The route's way: the run as the body arrives, or, where it keeps nothing, the run on the whole.
template <Arrival how>
services::SyncDownResult as_it_arrives(db::Connection& conn, std::string_view body) {
    ArrivingBody arriving(body, how);
    auto streamed = services::sync_down_as_it_arrives(conn, arriving.spool().arriving(),
                                                      arriving.spool());
    arriving.received();
    if (streamed) return std::move(*streamed);
    return services::sync_down(conn, arriving.spool().whole());
}

Outcome outcome_of(Run run, const std::string& body) {
    mt::TestDatabase db;
    EXPECT_TRUE(migrations::migrate_to_version(db.manager(), "7.2.0"));
    EXPECT_TRUE(migrations::migrate_to_version(db.manager(), "7.3.0"));
    const std::string before = json::to_json_text(test::complete_body(1));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(services::sync_down_checked_first(db.conn(), before).run);
    testing::internal::GetCapturedStdout();

    Outcome o;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        auto result = run(db.conn(), body);
        if (result.refused) {
            o.refused = std::to_string(static_cast<unsigned>(result.refused->status)) + " " +
                        result.refused->text;
        }
        if (!result.run) o.error = result.run.error().display();
    } catch (const Panic&) {
        o.panicked = true;
    }
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    for (const auto& d : test::data_sets()) {
        o.tables.push_back(
            mt::rows(db.conn(), "SELECT * FROM \"" + std::string(d.table->name()) + "\""));
    }
    return o;
}

// A posted object's members in the order they are written.
using Members = std::vector<std::pair<std::string, json::Value>>;

Members complete(int tag) {
    Members out;
    for (const auto& d : test::data_sets()) {
        out.emplace_back(d.key, d.one_object ? test::valid_element(*d.table, tag)
                                             : test::valid_list(*d.table, tag));
    }
    return out;
}

std::string text_of(const Members& members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1) out += ",";
        out += json::to_json_text(json::Value::string(key)) + ":" + json::to_json_text(value);
    }
    return out + "}";
}

void set(Members& members, std::string_view key, json::Value value) {
    for (auto& m : members)
        if (m.first == key) m.second = std::move(value);
}

// `count` valid elements of the data set's table, element `index` without `key`, or with it
// holding `value`.
json::Value list_of(std::string_view data_set, int count, int index = -1, std::string_view key = {},
                    const json::Value* value = nullptr) {
    const json::Value list = test::valid_list(*test::data_set_of(data_set).table, 2, count);
    json::Value out = json::Value::array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (static_cast<int>(i) != index) {
            out.push_back(list.items()[i]);
            continue;
        }
        json::Value e = json::Value::object();
        for (const auto& m : list.items()[i].members())
            if (m.key() != key) e.insert(m.key(), m.value);
        if (value) e.insert(key, *value);
        out.push_back(std::move(e));
    }
    return out;
}

// Every occurrence of `from` in the text replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A case's body is made when its test runs: every process of the test binary lists the cases,
// and most of them run none of these.
struct Case {
    std::string name;
    std::function<std::string()> body;
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
    std::vector<Case> out;
    auto base = [] { return complete(2); };
    out.push_back({"Complete", [=] { return text_of(base()); }});
    out.push_back({"DataSetsInReverseOrder", [=] {
                       const Members b = base();
                       return text_of(Members(b.rbegin(), b.rend()));
                   }});
    // An object's members in byte order of their keys: steps and body orders cross.
    out.push_back({"DataSetsInKeyOrder", [=] {
                       json::Value sorted = json::Value::object();
                       for (const auto& [key, value] : base()) sorted.insert(key, value);
                       return json::to_json_text(sorted);
                   }});
    // 250, 130 and 101 elements in tables of different widths; every text escaped, so that it is
    // copied out of the body into the rows' own blocks, which each chunk reuses.
    out.push_back({"ChunksOfTablesOfDifferentWidths", [=] {
                       Members b = base();
                       set(b, "ARTICLES", list_of("ARTICLES", 250));
                       set(b, "TAXES", list_of("TAXES", 130));
                       set(b, "CLIENTS", list_of("CLIENTS", 101));
                       return replaced(text_of(b), "\"T2", "\"\\u00542");
                   }});
    out.push_back({"BadValueLateInABigTable", [=] {
                       Members b = base();
                       const json::Value bad = json::Value::string("@BAD@");
                       set(b, "ARTICLES", list_of("ARTICLES", 300, 290, "AR_REF", &bad));
                       return replaced(text_of(b), "\"@BAD@\"", "\"\\ud800\"");
                   }});
    out.push_back({"TrailingCharactersAfterTheObject", [=] { return text_of(base()) + " x"; }});
    out.push_back({"KeysRepeatedAfterTheirSteps", [=] {
                       Members b = base();
                       b.emplace_back("PARAMS", test::valid_element(entity::tables::p_params, 3));
                       b.emplace_back("ARTCOMPTAS", test::valid_list(entity::tables::f_artcompta, 3));
                       return text_of(b);
                   }});
    out.push_back({"KeyRepeatedBeforeItsStep", [=] {
                       Members c = base();
                       c.insert(c.begin(),
                                {"PANELS", test::valid_list(entity::tables::panel_params, 3)});
                       return text_of(c);
                   }});
    // Streamed, and in a step of several tables mapped ahead.
    out.push_back({"InsertFailsInALaterChunk", [=] {
                       Members b = base();
                       set(b, "ARTENUMREFS", list_of("ARTENUMREFS", 250, 180, "CBMARQ"));
                       return text_of(b);
                   }});
    out.push_back({"InsertFailsInATableMappedAhead", [=] {
                       Members c = base();
                       set(c, "TAXES", list_of("TAXES", 150, 120, "CBMARQ"));
                       return text_of(c);
                   }});
    out.push_back({"MissingDataSet", [=] {
                       Members b;
                       for (const auto& m : base())
                           if (m.first != "TARIFS") b.push_back(m);
                       return text_of(b);
                   }});
    out.push_back({"StrictListNotAList", [=] {
                       Members c = base();
                       set(c, "CHAMPSLIBRE", json::Value::object());
                       return text_of(c);
                   }});
    for (int depth : {124, 125}) {
        // Under an unknown key of an element, three levels down from the body's top.
        out.push_back({"NestedUnknownValue" + std::to_string(depth), [=] {
                           Members b = base();
                           const json::Value deep = json::Value::string("@DEEP@");
                           set(b, "CLIENTS", list_of("CLIENTS", 3, 1, "DEEP", &deep));
                           const std::string nested =
                               std::string(depth, '[') + std::string(depth, ']');
                           return replaced(text_of(b), "\"@DEEP@\"", nested);
                       }});
    }
    return out;
}

class SyncDownSingleRead : public ::testing::TestWithParam<Case> {};

TEST_P(SyncDownSingleRead, AnswersWritesAndKeepsWhatTheCheckedFirstRunDoes) {
    const std::string body = GetParam().body();
    const Outcome single = outcome_of(services::sync_down, body);
    const Outcome checked = outcome_of(services::sync_down_checked_first, body);
    const Outcome arriving = outcome_of(as_it_arrives<Arrival{}>, body);
    for (const auto& [how, o] : {std::pair{"single read", &single}, {"as it arrives", &arriving}}) {
        SCOPED_TRACE(how);
        EXPECT_EQ(o->refused, checked.refused);
        EXPECT_EQ(o->error, checked.error);
        EXPECT_EQ(o->panicked, checked.panicked);
        EXPECT_EQ(o->out, checked.out);
        EXPECT_EQ(o->err, checked.err);
        ASSERT_EQ(o->tables.size(), checked.tables.size());
        for (std::size_t t = 0; t < o->tables.size(); ++t) {
            EXPECT_EQ(o->tables[t], checked.tables[t]) << test::data_sets()[t].key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SyncDown, SyncDownSingleRead, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The cases reach the paths they are meant for.
TEST(SyncDownSingleRead, CasesEndAsIntended) {
    auto find = [](std::string_view name) {
        for (const Case& c : cases())
            if (c.name == name) return outcome_of(services::sync_down, c.body());
        throw std::invalid_argument(std::string(name));
    };
    EXPECT_NE(find("BadValueLateInABigTable").refused.find("400 "), std::string::npos);
    EXPECT_NE(find("InsertFailsInALaterChunk").error.find("F_ARTENUMREF.CBMARQ"),
              std::string::npos);
    EXPECT_NE(find("InsertFailsInATableMappedAhead").error.find("F_TAXE.CBMARQ"),
              std::string::npos);
    EXPECT_TRUE(find("MissingDataSet").panicked);
    EXPECT_EQ(find("NestedUnknownValue124").refused, "");
    EXPECT_NE(find("NestedUnknownValue125").refused.find("recursion limit exceeded"),
              std::string::npos);
}

std::vector<std::vector<mt::Row>> tables_of(db::Connection& conn) {
    std::vector<std::vector<mt::Row>> out;
    for (const auto& d : test::data_sets()) {
        out.push_back(mt::rows(conn, "SELECT * FROM \"" + std::string(d.table->name()) + "\""));
    }
    return out;
}

template <Arrival how>
Outcome arrival_outcome(const std::string& body) {
    return outcome_of(as_it_arrives<how>, body);
}

// Bodies that do not arrive as the reading would need them. Each case: the reading as the body
// arrives keeps nothing (tables as they were, no line written); then the route's way (the run on
// the whole body where the body came whole) gives what the checked-first run gives on the bytes
// that came. A sender pausing past the patience, in the middle or just before the bytes after a
// complete object; a body cut off in its middle, or just after a complete object (the head
// announced more).
TEST(SyncDownAsItArrives, ABodyNotWholeWhenTheReadingEndsKeepsNothing) {
    constexpr Arrival kPausedInTheMiddle{.pause_ms = 30000, .patience_ms = 50};
    constexpr Arrival kPausedBeforeTheTail{.pause_ms = 30000, .patience_ms = 50, .late = 3};
    constexpr Arrival kCutInTheMiddle{.cut = true};
    constexpr Arrival kCutAfterTheObject{.missing = 10};
    struct Case {
        const char* name;
        Arrival how;
        std::string tail;  // after the whole object
        // The route's way on this arrival, when every announced byte arrives.
        Outcome (*route)(const std::string&);
    };
    const Case cases[] = {
        {"paused in the middle", kPausedInTheMiddle, "", arrival_outcome<kPausedInTheMiddle>},
        {"paused before trailing bytes", kPausedBeforeTheTail, " x\n",
         arrival_outcome<kPausedBeforeTheTail>},
        {"paused before trailing spaces", kPausedBeforeTheTail, " \n ",
         arrival_outcome<kPausedBeforeTheTail>},
        {"cut in the middle", kCutInTheMiddle, "", nullptr},
        {"cut after a whole object", kCutAfterTheObject, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = text_of(complete(2)) + c.tail;
        {
            mt::TestDatabase db;
            ASSERT_TRUE(migrations::migrate_to_version(db.manager(), "7.2.0"));
            ASSERT_TRUE(migrations::migrate_to_version(db.manager(), "7.3.0"));
            testing::internal::CaptureStdout();
            ASSERT_TRUE(services::sync_down_checked_first(
                            db.conn(), json::to_json_text(test::complete_body(1)))
                            .run);
            testing::internal::GetCapturedStdout();
            const auto before = tables_of(db.conn());
            ArrivingBody arriving(body, c.how);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            auto streamed = services::sync_down_as_it_arrives(
                db.conn(), arriving.spool().arriving(), arriving.spool());
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_FALSE(streamed.has_value());
            EXPECT_EQ(tables_of(db.conn()), before);
        }
        if (!c.route) continue;
        const Outcome arrived = c.route(body);
        const Outcome checked = outcome_of(services::sync_down_checked_first, body);
        EXPECT_EQ(arrived.refused, checked.refused);
        EXPECT_EQ(arrived.error, checked.error);
        EXPECT_EQ(arrived.out, checked.out);
        EXPECT_EQ(arrived.err, checked.err);
        EXPECT_EQ(arrived.tables, checked.tables);
    }
}

}  // namespace
