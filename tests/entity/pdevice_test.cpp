// The device record: row reading of the wire and stored records (prefix, missing columns, the
// strict storage classes), the change sets of a sync and of an update, and the JSON body reading.
#include "datas/entity/pdevice.hpp"

#include <gtest/gtest.h>

#include "datas/entity/statement_builder.hpp"
#include "dtos/pdevice_item_dto.hpp"
#include "json/body.hpp"
#include "row_fixture.hpp"

namespace vtq::entity {
namespace {

using dtos::PDeviceItemDto;
using testing::error_text;
using testing::MemoryDb;
using testing::read_one;
using testing::row_select;
using Col = PDeviceColumn;

// Both wrappers give read_one the same call shape, a row and a prefix. The first builds the wire
// record, where any column may be missing, and the second the stored record, which needs its key.
auto dto_reader = [](const db::Row& row, std::string_view prefix) {
    return dtos::pdevice_dto_from_row(row, prefix);
};
auto model_reader = [](const db::Row& row, std::string_view prefix) {
    return pdevice_model_from_row(row, prefix);
};

TEST(PDeviceRow, ReadsUnderThePrefixAndMissingColumnsAreAbsent) {
    MemoryDb db;
    // The overrides name columns without the prefix, which is passed separately. LASTSEQ_TICKET
    // has no expression and must come back absent; columns not listed get sample values, such as
    // the 1, "x" and 1.5 checked below.
    const std::string sql = row_select(kPDeviceDesc,
                                       {{"VTQ_AGENT_REQUIRED", "2"},
                                        {"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS", "'null'"},
                                        {"LASTSEQ_TICKET", std::nullopt}},
                                       {}, "X_");
    auto with_prefix = read_one(db.conn(), sql, dto_reader, "X_");
    ASSERT_TRUE(with_prefix) << error_text(with_prefix);
    EXPECT_EQ(with_prefix->ID, 1);
    EXPECT_EQ(with_prefix->CAISSEGID, "x");
    // The stored 2 reads as true: the wire record has flags as booleans and takes a nonzero
    // integer as set.
    EXPECT_EQ(with_prefix->VTQ_AGENT_REQUIRED, true);
    EXPECT_EQ(with_prefix->CAISSE_SESSION_OUVERTURE_FOND_CAISSE->to_string(), "1.5");
    EXPECT_FALSE(with_prefix->LASTSEQ_TICKET.has_value());
    // The text null is a present JSON null.
    ASSERT_TRUE(with_prefix->CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS.has_value());
    EXPECT_TRUE(with_prefix->CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS->is_null());

    // Without the prefix nothing of that row is found: every field absent.
    auto bare = read_one(db.conn(), sql, dto_reader);
    ASSERT_TRUE(bare) << error_text(bare);
    // The read succeeds although ID is not found, because the wire record does not require it.
    // Comparing with an empty record covers the fields not named one by one above.
    EXPECT_EQ(*bare, PDeviceItemDto{});
}

TEST(PDeviceRow, StoredRecordNeedsItsKeyAndKeepsFlagsAndJsonAsStored) {
    MemoryDb db;
    auto row =
        read_one(db.conn(),
                 row_select(kPDeviceDesc, {{"VTQ_AGENT_REQUIRED", "2"},
                                           {"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS", "' [1] '"}}),
                 model_reader);
    ASSERT_TRUE(row) << error_text(row);
    // The same 2 that the wire record turns into true stays 2 here, and the JSON text below keeps
    // its outer spaces, since the stored record neither parses nor reprints it.
    EXPECT_EQ(row->VTQ_AGENT_REQUIRED, 2);
    EXPECT_EQ(row->CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS, " [1] ");

    // A NULL key is reported as a type error, with other wording than the query errors of a
    // mismatched value.
    auto no_key = read_one(db.conn(), row_select(kPDeviceDesc, {{"ID", "NULL"}}), model_reader);
    EXPECT_EQ(error_text(no_key), "Type Error: A null value was encountered while decoding \"ID\"");
}

TEST(PDeviceRow, AStoredValueOfAnotherClassFailsTheRecord) {
    struct Case {
        const char* column;
        const char* expr;
        const char* error_start;
    };
    // The cases cover one integer past the 32-bit range, a flag held as text, JSON followed by
    // more characters, and a REAL that overflows to infinity. The last fails in the decimal
    // conversion, so its message names no column.
    const Case cases[] = {
        {"LASTSEQ_TICKET", "2147483648",
         "Query Error: error occurred while decoding column \"LASTSEQ_TICKET\": out of range "
         "integral type conversion attempted"},
        {"VTQ_AGENT_REQUIRED", "'true'",
         "Query Error: error occurred while decoding column \"VTQ_AGENT_REQUIRED\": "},
        {"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS", "'[1] x'",
         "Query Error: error occurred while decoding column "
         "\"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS\": "},
        {"CAISSE_SESSION_OUVERTURE_FOND_CAISSE", "9e999",
         "Failed to convert a 64-bit float into Decimal"},
    };
    MemoryDb db;
    // Every other column readable: the JSON one holds [] instead of the sample text.
    auto with = [](const char* column, const char* expr) {
        testing::Overrides o{{"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS", "'[]'"}};
        // Assigned after the default, so a case about the JSON column itself replaces the [] with
        // its own text.
        o[column] = expr;
        return row_select(kPDeviceDesc, o);
    };
    for (const Case& c : cases) {
        auto r = read_one(db.conn(), with(c.column, c.expr), dto_reader);
        EXPECT_TRUE(error_text(r).starts_with(c.error_start)) << c.column << ": " << error_text(r);
    }
    // The largest 32-bit integer passes through the same row builder, which shows that the
    // refusals above come from the value under test and not from the rest of the row.
    auto ok = read_one(db.conn(), with("LASTSEQ_TICKET", "2147483647"), dto_reader);
    ASSERT_TRUE(ok) << error_text(ok);
    EXPECT_EQ(ok->LASTSEQ_TICKET, 2147483647);
}

// The two offsets and DEVICE_ID_ALLOWED are filled on purpose, so the tests can show that a change
// set leaves them out. SESSION_TEST_ENV and C_NO stay absent to show what an absent field is
// written as.
PDeviceItemDto full_record() {
    PDeviceItemDto r;
    r.ID = 9;
    r.CAISSEGID = "G";
    r.RUN_ONLY_ON_DEVICE = true;
    r.DEVICE_ID_ALLOWED = "D";
    r.CAISSE_SESSION_OUVERTURE_FH_UTC = 2;
    r.CAISSE_SESSION_CLOTURE_FH_UTC = 3;
    r.CLOTURE_SOLDE_FOND_CAISSE = Decimal::from_int(4);
    json::Value items = json::Value::array();
    items.push_back(json::Value::string("a"));
    r.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS = std::move(items);
    return r;
}

TEST(PDeviceChange, InsertSetsEveryColumnButTheOffsetsAndTheMissingKey) {
    auto cs = pdevice_active_record_from_dto(full_record());
    EXPECT_EQ(pdevice_value_of(cs, Col::ID).state, ChangeState::Set);
    EXPECT_EQ(pdevice_value_of(cs, Col::CAISSE_SESSION_OUVERTURE_FH_UTC).state,
              ChangeState::NotSet);
    EXPECT_EQ(pdevice_value_of(cs, Col::CAISSE_SESSION_CLOTURE_FH_UTC).state, ChangeState::NotSet);
    // A true flag becomes 1 and an absent one becomes 0, not NULL. An absent text such as C_NO is
    // still Set, with no value, so the insert names the column and writes NULL into it.
    EXPECT_EQ(cs.RUN_ONLY_ON_DEVICE, Tracked<std::optional<std::int32_t>>::set_to(1));
    EXPECT_EQ(cs.SESSION_TEST_ENV, Tracked<std::optional<std::int32_t>>::set_to(0));
    EXPECT_EQ(cs.CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS,
              Tracked<std::optional<std::string>>::set_to(R"(["a"])"));
    EXPECT_EQ(cs.C_NO, Tracked<std::optional<std::string>>::set_to(std::nullopt));

    // Without an ID the key is left out of the change set, not set to NULL.
    auto without_key = pdevice_active_record_from_dto(PDeviceItemDto{});
    EXPECT_EQ(pdevice_value_of(without_key, Col::ID).state, ChangeState::NotSet);
}

TEST(PDeviceChange, UpdateSetsTheThirtyOneWrittenColumnsOnly) {
    PDevice stored;
    stored.ID = 5;
    stored.DEVICE_ID_ALLOWED = "old";
    // The stored record has key 5 and the incoming one 9; the stored one must win, or the update
    // would reach another row.
    auto cs = pdevice_update_from_dto(stored, full_record());
    int set = 0;
    // Walks the columns by number, which relies on the enum running from 0 without gaps up to the
    // column count.
    for (std::size_t i = 0; i < kPDeviceColumnCount; ++i) {
        if (pdevice_value_of(cs, static_cast<Col>(i)).state == ChangeState::Set) ++set;
    }
    // A column added to the update changes this count and the number of bound values below
    // together.
    EXPECT_EQ(set, 31);
    EXPECT_EQ(cs.ID, Tracked<std::int32_t>::unchanged(5));
    EXPECT_EQ(cs.DEVICE_ID_ALLOWED, Tracked<std::optional<std::string>>::unchanged("old"));
    EXPECT_EQ(cs.CAISSEGID, Tracked<std::optional<std::string>>::set_to("G"));
    auto update = update_statement<PDeviceTable>(cs);
    // Both levels are tested before the statement is used: the first for failure, the second for
    // there being a statement.
    ASSERT_TRUE(update && *update);
    EXPECT_TRUE((*update)->sql.ends_with(R"( WHERE "P_DEVICE"."ID" = ?)")) << (*update)->sql;
    // The 31 written values and the key. The key is bound last because its marker, in the WHERE
    // clause, is the last in the text.
    EXPECT_EQ((*update)->values.size(), 32u);
    EXPECT_EQ((*update)->values.back(), ColumnValue(std::optional<std::int32_t>(5)));
    EXPECT_EQ((*update)->sql.find("DEVICE_ID_ALLOWED"), std::string::npos);
    // The shared ending covers both offset columns at once.
    EXPECT_EQ((*update)->sql.find("FH_UTC"), std::string::npos);
}

TEST(PDeviceJson, BodiesReadAsTheFieldKindsSay) {
    struct Case {
        const char* name;
        const char* body;
        int status;  // 0: read
    };
    // Wrong values and a repeated key give 422, while leftover characters and a list of only 39
    // values give 400. In the lower-case "id" case the value is text, which ID would refuse, so
    // success proves that the key was ignored. A null counts as a first appearance, so the second
    // ID is a duplicate.
    const Case cases[] = {
        {"EmptyObject", "{}", 0},
        {"KeyInOtherCaseIgnored", R"({"id":"x"})", 0},
        {"DuplicateKeyEvenAfterNull", R"({"ID":null,"ID":3})", 422},
        {"IntegerAsString", R"({"CAISSE_SESSION_ETAT":"1"})", 422},
        {"IntegerWithFraction", R"({"LASTSEQ_TICKET":5.0})", 422},
        {"IntegerOutOfRange", R"({"LASTSEQ_TICKET":2147483648})", 422},
        {"FlagAsNumber", R"({"VTQ_AGENT_REQUIRED":1})", 422},
        {"DecimalNotANumber", R"({"CLOTURE_SOLDE_FOND_CAISSE":"abc"})", 422},
        {"ThirtyNineValues",
         "[null,null,null,null,null,null,null,null,null,null,null,null,null,"
         "null,null,null,null,null,null,null,null,null,null,null,null,null,"
         "null,null,null,null,null,null,null,null,null,null,null,null,null]",
         400},
        {"NotARecord", "5", 422},
        {"TrailingCharacters", "{} x", 400},
    };
    for (const Case& c : cases) {
        auto r = json::read_body<PDeviceItemDto>(c.body);
        EXPECT_EQ(r ? 0 : static_cast<int>(r.error().status), c.status) << c.name;
    }
    // The record opens the first level: its JSON value may open 126 more, not 127.
    auto nested = [](int depth) {
        // A depth of 2 gives [[]] as the field's value; the record's own brace adds one level
        // more.
        return R"({"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":)" + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(json::read_body<PDeviceItemDto>(nested(126)));
    auto too_deep = json::read_body<PDeviceItemDto>(nested(127));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(static_cast<int>(too_deep.error().status), 400) << too_deep.error().text;
    // Other malformed bodies also give 400, so the text is checked to make sure the depth was the
    // cause.
    EXPECT_NE(too_deep.error().text.find("recursion limit"), std::string::npos)
        << too_deep.error().text;
    // A decimal given as text keeps its written digits, so "150.00" stays at two places, while the
    // number 1.5e2 comes out as 150. Text in the JSON field stays a JSON string: "[1]" is not
    // parsed into an array, unlike the text of a stored column.
    auto decimals = json::read_body<PDeviceItemDto>(
        R"({"CAISSE_SESSION_OUVERTURE_FOND_CAISSE":"150.00","CLOTURE_SOLDE_FOND_CAISSE":1.5e2,)"
        R"("CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS":"[1]"})");
    ASSERT_TRUE(decimals);
    EXPECT_EQ(decimals->CAISSE_SESSION_OUVERTURE_FOND_CAISSE->to_string(), "150.00");
    EXPECT_EQ(decimals->CLOTURE_SOLDE_FOND_CAISSE->to_string(), "150");
    EXPECT_TRUE(decimals->CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS->kind() == json::Value::Kind::string);
}

}  // namespace
}  // namespace vtq::entity
