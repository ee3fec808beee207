// The ticket payment: the stored record's reader, the wire record's reader, the change set of a
// received payment, and the insert and update of payments on the migrated table, whose physical
// column order differs from the record's.
#include "datas/entity/vtq_tickreglement.hpp"

#include <gtest/gtest.h>

#include "../migrations/test_database.hpp"
#include "datas/entity/statement_builder.hpp"
#include "datas/entity/ticket_reglement_change_set.hpp"
#include "datas/migrations/upgrade.hpp"
#include "dtos/vtq_tick_item_reglement_dto.hpp"
#include "row_fixture.hpp"

namespace vtq::entity {
namespace {

using dtos::VtqTickItemReglementDto;
using testing::error_text;
using testing::MemoryDb;
using testing::read_one;
using testing::row_select;
using Col = VtqTickReglementColumn;

const std::span<const ColumnDesc> kDesc(kVtqTickReglementDesc);

// The same table is read in two ways. This reader gives the stored record and insists on ID; the
// wire reader below treats every field as optional and turns N_DEVISE_ENABLE into a boolean.
auto model_reader = [](const db::Row& row, std::string_view prefix) {
    return vtq_tickreglement_model_from_row(row, prefix);
};
auto dto_reader = [](const db::Row& row, std::string_view prefix) {
    return dtos::vtq_tickreglement_dto_from_row(row, prefix);
};

TEST(VtqTickReglementNaming, Names) {
    // Positions count from 0, so 34 is the last of the 35 columns. The checks in the middle catch
    // a change of order that leaves the count as it was.
    EXPECT_EQ(kVtqTickReglementColumnCount, 35u);
    EXPECT_EQ(vtq_tickreglement_column_name(Col::ID), "ID");
    EXPECT_EQ(vtq_tickreglement_column_name(static_cast<Col>(34)), "RG_MONTANT_F");
    EXPECT_EQ(vtq_tickreglement_column_name(static_cast<Col>(21)), "N_DEVISE_ENABLE");
    EXPECT_EQ(vtq_tickreglement_column_name(static_cast<Col>(14)), "DO_PIECE_INTERNAL");
    std::string sink;
    vtq_tickreglement_table_unquoted(sink);
    EXPECT_EQ(sink, "VTQ_TICKREGLEMENT");
    sink.clear();
    vtq_tickreglement_column_unquoted(Col::RG_PROV, sink);
    EXPECT_EQ(sink, "RG_PROV");
    sink.clear();
    vtq_tickreglement_table_write_quoted(sink, kDoubleQuotes);
    EXPECT_EQ(sink, "\"VTQ_TICKREGLEMENT\"");
}

TEST(VtqTickReglementModel, OnlyTheKeyIsRequired) {
    MemoryDb db;
    // Apart from ID, a column may be missing from the result altogether; its field then stays
    // empty, exactly as when the column is there and holds NULL.
    auto only_id = read_one(db.conn(), "SELECT 7 AS \"ID\"", model_reader);
    ASSERT_TRUE(only_id) << error_text(only_id);
    VtqTickReglement expected;
    expected.ID = 7;
    EXPECT_EQ(*only_id, expected);

    // The third argument replaces the default literal of the columns that have no override, so
    // this row is NULL everywhere but in ID.
    auto nulls = read_one(db.conn(), row_select(kDesc, {{"ID", "7"}}, "NULL"), model_reader);
    ASSERT_TRUE(nulls) << error_text(nulls);
    EXPECT_EQ(*nulls, expected);

    // The stored record keeps N_DEVISE_ENABLE as the integer it finds, so 2 stays 2 where the wire
    // reader would say true. The amounts are written with a decimal point because the reader wants
    // a REAL; 978.0 then prints as 978.
    auto values = read_one(
        db.conn(),
        row_select(kDesc, {{"N_DEVISE_ENABLE", "2"}, {"RG_ECART", "1.0"}, {"N_DEVISE", "978.0"}}),
        model_reader);
    ASSERT_TRUE(values) << error_text(values);
    EXPECT_EQ(values->N_DEVISE_ENABLE, 2);
    EXPECT_EQ(values->RG_ECART->to_string(), "1");
    EXPECT_EQ(values->N_DEVISE->to_string(), "978");
}

TEST(VtqTickReglementModel, KeyFailures) {
    MemoryDb db;
    struct Case {
        std::string sql;
        std::string prefix;
        std::string expected;
    };
    // A missing key and a null key give different errors: nullopt drops the column from the row,
    // while "NULL" keeps it with no value. The null key is reported although MD_CBMARQ is bad too.
    // The prefix is part of the name looked up, hence p_ID in the message, and a lower-case id
    // does not count as ID.
    for (const Case& c : {
             Case{row_select(kDesc, {{"ID", std::nullopt}}), "",
                  "Query Error: no column found for name: ID"},
             Case{row_select(kDesc, {{"ID", "NULL"}, {"MD_CBMARQ", "'bad'"}}), "",
                  "Type Error: A null value was encountered while decoding \"ID\""},
             Case{row_select(kDesc), "p_", "Query Error: no column found for name: p_ID"},
             Case{"SELECT 1 AS \"id\"", "", "Query Error: no column found for name: ID"},
         }) {
        auto r = read_one(db.conn(), c.sql, model_reader, c.prefix);
        ASSERT_FALSE(r) << c.sql;
        EXPECT_EQ(r.error().display(), c.expected) << c.sql;
    }
    // The fourth argument puts the prefix on the column names of the row. With the same prefix on
    // both sides, the key is found again.
    auto prefixed = read_one(db.conn(), row_select(kDesc, {}, {}, "p_"), model_reader, "p_");
    ASSERT_TRUE(prefixed) << error_text(prefixed);
}

TEST(VtqTickReglementDto, ReadsEveryFieldOptionally) {
    MemoryDb db;
    auto nulls = read_one(db.conn(), row_select(kDesc, {}, "NULL"), dto_reader);
    ASSERT_TRUE(nulls) << error_text(nulls);
    EXPECT_EQ(*nulls, VtqTickItemReglementDto{});
    // Column names are matched by case, so neither value reaches a field. The wire record has no
    // required key, and the outcome is an empty record instead of an error.
    auto lower = read_one(db.conn(), "SELECT 1 AS \"id\", 'x' AS \"pk_id\"", dto_reader);
    ASSERT_TRUE(lower);
    EXPECT_EQ(*lower, VtqTickItemReglementDto{});

    struct Case {
        const char* stored;
        std::optional<bool> expected;
    };
    for (Case c :
         {Case{"0", false}, Case{"1", true}, Case{"2", true}, Case{"-1", true}, Case{"NULL", {}}}) {
        auto r =
            read_one(db.conn(), row_select(kDesc, {{"N_DEVISE_ENABLE", c.stored}}), dto_reader);
        ASSERT_TRUE(r) << error_text(r);
        EXPECT_EQ(r->N_DEVISE_ENABLE, c.expected) << c.stored;
    }
    // 2147483647 is the largest value a 32-bit field can hold; the failure cases below try the
    // next one.
    auto amounts = read_one(
        db.conn(), row_select(kDesc, {{"RG_MONTANT", "12.5"}, {"MD_CBMARQ", "2147483647"}}),
        dto_reader);
    ASSERT_TRUE(amounts);
    EXPECT_EQ(amounts->RG_MONTANT->to_string(), "12.5");
    EXPECT_EQ(amounts->MD_CBMARQ, 2147483647);
}

TEST(VtqTickReglementDto, Failures) {
    MemoryDb db;
    struct Case {
        testing::Overrides overrides;
        std::string expected;
    };
    const std::string prefix = "Query Error: error occurred while decoding column ";
    // The last two cases also hold a bad RG_PROV, yet the error concerns RG_MONTANT, so reading
    // stops at the first column that fails. A plain 5 is refused because SQLite stores it as
    // INTEGER and an amount is read only from REAL, while 9e999 is a REAL but infinite and fails
    // in the conversion to Decimal.
    for (const Case& c : {
             Case{{{"N_DEVISE_ENABLE", "'1'"}},
                  prefix +
                      "\"N_DEVISE_ENABLE\": mismatched types; SQL type INTEGER of the field is "
                      "not compatible with SQL type TEXT of the stored value"},
             Case{{{"MD_CBMARQ", "2147483648"}},
                  prefix + "\"MD_CBMARQ\": out of range integral type conversion attempted"},
             Case{{{"RG_MONTANT", "9e999"}, {"RG_PROV", "'x'"}},
                  "Failed to convert a 64-bit float into Decimal: Error while converting to "
                  "Decimal"},
             Case{{{"RG_MONTANT", "5"}, {"RG_PROV", "'x'"}},
                  prefix + "\"RG_MONTANT\": mismatched types; SQL type REAL of the field is not "
                           "compatible with SQL type INTEGER of the stored value"},
         }) {
        auto r = read_one(db.conn(), row_select(kDesc, c.overrides), dto_reader);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.expected);
    }
}

TEST(TicketReglementChangeSet, RulesOfEachColumn) {
    auto empty = ticket_reglement_change_set(VtqTickItemReglementDto{});
    // An empty payment has a single default: N_DEVISE_ENABLE becomes 0. ID stays NotSet so that
    // the database can number the row, and the other columns are written as NULL.
    for (Col c : vtq_tickreglement_columns()) {
        auto change = vtq_tickreglement_change_set_get(empty, c);
        if (c == Col::ID) {
            EXPECT_EQ(change.state, ChangeState::NotSet);
        } else if (c == Col::N_DEVISE_ENABLE) {
            EXPECT_EQ(change, (ColumnChange{ChangeState::Set, std::optional<std::int32_t>(0)}));
        } else {
            EXPECT_EQ(change.state, ChangeState::Set) << vtq_tickreglement_column_name(c);
            EXPECT_TRUE(is_null(change.value)) << vtq_tickreglement_column_name(c);
        }
    }

    VtqTickItemReglementDto p;
    // Zero is a value, not an absence: with ID present, the change is Set to 0 and the database no
    // longer chooses the key.
    p.ID = 0;
    p.RG_NO_INTERNAL = 0;
    p.N_DEVISE_ENABLE = true;
    p.N_DEVISE = *Decimal::from_parts(false, 15, 1);
    p.RG_MONTANT = *Decimal::from_parts(true, 2000, 2);
    p.RG_REFERENCE = " ref ";
    auto cs = ticket_reglement_change_set(p);
    auto get = [&](Col c) { return vtq_tickreglement_change_set_get(cs, c); };
    EXPECT_EQ(get(Col::ID), (ColumnChange{ChangeState::Set, std::optional<std::int32_t>(0)}));
    EXPECT_EQ(get(Col::RG_NO_INTERNAL),
              (ColumnChange{ChangeState::Set, std::optional<std::int32_t>(0)}));
    // An absent number is Set to an empty 32-bit optional, that is, a NULL that still has its
    // column type. This differs from NotSet, which keeps the column out of the change.
    EXPECT_EQ(get(Col::MD_CBMARQ), (ColumnChange{ChangeState::Set, std::optional<std::int32_t>()}));
    EXPECT_EQ(get(Col::N_DEVISE_ENABLE),
              (ColumnChange{ChangeState::Set, std::optional<std::int32_t>(1)}));
    EXPECT_EQ(std::get<std::optional<Decimal>>(get(Col::N_DEVISE).value)->to_string(), "1.5");
    // Sign true, digits 2000 and scale 2 make -20.00; the change set keeps both the sign and the
    // trailing zeros.
    EXPECT_EQ(std::get<std::optional<Decimal>>(get(Col::RG_MONTANT).value)->to_string(), "-20.00");
    EXPECT_EQ(get(Col::RG_REFERENCE),
              (ColumnChange{ChangeState::Set, std::optional<std::string>(" ref ")}));
    // get copies: the change set still holds everything.
    EXPECT_EQ(get(Col::RG_REFERENCE), get(Col::RG_REFERENCE));
}

// A payment as the web application sends it, with every column that the table requires.
VtqTickItemReglementDto payment(const char* piece, std::int32_t cbmarq, std::int64_t cents) {
    VtqTickItemReglementDto p;
    // PK_ID follows from cbmarq, for example pk-2 for 2, so the tests can tell which payment they
    // have read back.
    p.PK_ID = std::string("pk-") + std::to_string(cbmarq);
    // The loop goes over pointers to the text fields of p, so the assignment fills the payment
    // itself. The text "v" only has to be non-null. RG_REFERENCE is left out and stays NULL, which
    // the update test relies on.
    for (auto* t :
         {&p.MD_SITEGID, &p.MD_SITE, &p.MD_CAISSE, &p.MD_CAISSIERGID, &p.MD_CAISSIER,
          &p.MD_CAISSE_SESSION, &p.MD_LOCALGID, &p.MD_DATE_CREATION, &p.DO_PIECE, &p.RG_DATE,
          &p.N_REGLEMENT_MODE, &p.N_REGLEMENT, &p.N_REGLEMENTLIB, &p.N_DEVISE_LIB}) {
        *t = "v";
    }
    p.DO_PIECE_INTERNAL = piece;
    p.MD_DOGID = "dog";
    p.MD_CBMARQ = cbmarq;
    p.RG_NO_INTERNAL = cbmarq;
    // from_parts takes the sign apart from an unsigned number of digits, so a negative amount is
    // negated before the cast: -2000 cents gives true, 2000 and scale 2, that is -20.00.
    p.RG_MONTANT =
        *Decimal::from_parts(cents < 0, static_cast<u128>(cents < 0 ? -cents : cents), 2);
    for (auto* d : {&p.RG_PROV, &p.N_DEVISE, &p.RG_MONTANTDEV, &p.RG_COURS}) *d = Decimal{};
    return p;
}

class ReglementRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both migrations must succeed, in this order, before a payment is written; a fatal
        // failure here skips the test body.
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.2.0"));
        ASSERT_TRUE(migrations::migrate_to_version(db_.manager(), "7.3.0"));
    }
    // Runs the select by key through whichever reader is passed, with no prefix. The result has
    // two levels, failure of the read and absence of a row, so callers test the result and then
    // its content before they use the record.
    template <class Reader>
    auto read_by_key(std::int32_t id, Reader reader) {
        auto q = select_by_key<VtqTickReglementTable>(id);
        auto stmt = prepare_bound(db_.conn(), q, db::DbErr::Kind::Query);
        EXPECT_TRUE(stmt);
        return db::read_first_row(*stmt, [&](const db::Row& row) { return reader(row, ""); });
    }
    migrations::testing::TestDatabase db_;
};

TEST_F(ReglementRoundTrip, InsertThenUpdateByKey) {
    // Neither payment carries an ID. In the fresh table they are numbered 1 and 2 in the order of
    // the vector, and the reads below use these keys.
    std::vector<VtqTickReglementChangeSet> sets{
        ticket_reglement_change_set(payment("T1", 1, 1250)),
        ticket_reglement_change_set(payment("T1", 2, -2000))};
    auto insert = insert_statement<VtqTickReglementTable>(std::span(sets));
    ASSERT_TRUE(insert);
    auto stmt = prepare_bound(db_.conn(), *insert, db::DbErr::Kind::Exec);
    ASSERT_TRUE(stmt);
    auto ran = stmt->run();
    ASSERT_TRUE(ran) << ran.error().display();

    // MD_DOGID and PK_ID stand in another order in the table: read by name, each keeps its value.
    auto second = read_by_key(2, dto_reader);
    ASSERT_TRUE(second && *second) << error_text(second);
    EXPECT_EQ((*second)->MD_DOGID, "dog");
    EXPECT_EQ((*second)->PK_ID, "pk-2");
    // The amount left as -20.00, but the column holds a REAL and the scale is lost on the way
    // back.
    EXPECT_EQ((*second)->RG_MONTANT->to_string(), "-20");
    EXPECT_EQ((*second)->N_DEVISE_ENABLE, false);

    auto stored = read_by_key(1, model_reader);
    ASSERT_TRUE(stored && *stored) << error_text(stored);
    // A change set made from a stored record treats its values as unchanged. Only the fields set
    // afterwards enter the UPDATE, as its text below shows, while ID goes to the WHERE clause. The
    // record is moved from here, so stored must not be used again.
    auto cs = vtq_tickreglement_into_change_set(std::move(**stored));
    cs.RG_MONTANT.set(*Decimal::from_parts(false, 999, 2));
    cs.RG_REFERENCE.set("chq 12");
    auto update = update_statement<VtqTickReglementTable>(cs);
    ASSERT_TRUE(update && *update);
    EXPECT_EQ((*update)->sql,
              "UPDATE \"VTQ_TICKREGLEMENT\" SET \"RG_MONTANT\" = ?, \"RG_REFERENCE\" = ? WHERE "
              "\"VTQ_TICKREGLEMENT\".\"ID\" = ?");
    auto ustmt = prepare_bound(db_.conn(), **update, db::DbErr::Kind::Exec);
    ASSERT_TRUE(ustmt && ustmt->run());
    // One changed row shows that the key in the condition matched the first payment and nothing
    // else.
    EXPECT_EQ(db_.conn().changes(), 1);

    auto after = read_by_key(1, model_reader);
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->RG_MONTANT->to_string(), "9.99");
    EXPECT_EQ((*after)->RG_REFERENCE, "chq 12");
    EXPECT_EQ((*after)->PK_ID, "pk-1");
    // The second payment never had a reference; finding it still NULL confirms that the update did
    // not reach beyond its key.
    auto untouched = read_by_key(2, model_reader);
    ASSERT_TRUE(untouched && *untouched);
    EXPECT_FALSE((*untouched)->RG_REFERENCE);
}

TEST_F(ReglementRoundTrip, NotNullColumnLeftNullIsRefusedByTheTable) {
    auto p = payment("T1", 1, 100);
    // The missing site becomes an explicit NULL in the change set, and the statement is still
    // built and prepared. The refusal comes only when it runs, with 1299, SQLite's extended code
    // for a NOT NULL violation.
    p.MD_SITE.reset();
    auto cs = ticket_reglement_change_set(p);
    auto insert = insert_statement<VtqTickReglementTable>(cs);
    auto stmt = prepare_bound(db_.conn(), *insert, db::DbErr::Kind::Exec);
    ASSERT_TRUE(stmt);
    auto ran = stmt->run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().display(),
              "Execution Error: error returned from database: (code: 1299) NOT NULL constraint "
              "failed: VTQ_TICKREGLEMENT.MD_SITE");
}

}  // namespace
}  // namespace vtq::entity
