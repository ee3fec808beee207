// The ticket services on a migrated database: the saves that must not lose part of a ticket,
// the payment that an update addresses, the duplicate's cashier column, and the batch limits.
#include "ticket_store.hpp"

#include <gtest/gtest.h>

#include "datas/dao/ticket_duplicata_dao.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/dao/ticket_item_dao.hpp"
#include "datas/dao/ticket_ligne_dao.hpp"
#include "datas/dao/ticket_reglement_dao.hpp"
#include "datas/entity/ticket_ligne_change_set.hpp"
#include "datas/entity/ticket_reglement_change_set.hpp"
#include "dtos/vtq_tick_item_dto.hpp"
#include "json/body.hpp"
#include "lib/panic.hpp"
#include "services/db_job.hpp"
#include "services/ticket_entete_service.hpp"
#include "services/ticket_service.hpp"
#include "ticket_records.hpp"

using namespace vtq;
using vtq::test::TicketStore;
namespace t = vtq::test;

namespace {

// A header stored as the header table's create stores it (a failed insert a panic).
boost::asio::awaitable<entity::VtqTickEntete> create_header(const db::DatabaseConnection& pool,
                                                            dtos::VtqTickItemEnteteDto header) {
    auto stored =
        co_await services::run_job(pool, dao::insert_new_ticket_entete, std::move(header));
    if (!stored) panic(stored.error().display());
    co_return std::move(*stored);
}

// Lines and payments stored as the batch creates store them.
boost::asio::awaitable<std::expected<std::uint64_t, db::DbErr>> create_lines(
    const db::DatabaseConnection& pool, const std::vector<dtos::VtqTickItemLigneDto>& lines) {
    dao::LineRows rows;
    for (const auto& line : lines) rows.push_back(entity::ticket_ligne_change_set(line));
    return services::run_job(pool, dao::insert_new_ticket_lignes, std::move(rows));
}
boost::asio::awaitable<std::expected<std::uint64_t, db::DbErr>> create_payments(
    const db::DatabaseConnection& pool,
    const std::vector<dtos::VtqTickItemReglementDto>& payments) {
    dao::PaymentRows rows;
    for (const auto& payment : payments)
        rows.push_back(entity::ticket_reglement_change_set(payment));
    return services::run_job(pool, dao::insert_new_ticket_reglements, std::move(rows));
}

boost::asio::awaitable<std::expected<entity::VtqTickReglement, db::DbErr>> update_payment(
    const db::DatabaseConnection& pool, dtos::VtqTickItemReglementDto payment) {
    return services::run_job(pool, dao::update_ticket_reglement_by_piece, std::move(payment));
}

// The ticket an answer's text holds.
dtos::VtqTickItemDto answered(const std::string& text) {
    auto ticket = json::read_json<dtos::VtqTickItemDto>(text);
    EXPECT_TRUE(ticket) << text;
    return ticket ? std::move(*ticket) : dtos::VtqTickItemDto{};
}

class TicketServices : public ::testing::Test {
  protected:
    // One stored ticket T-1: its header, two lines and one payment.
    void store_ticket() {
        store.run(services::create_ticket(store.state().db, t::header("T-1")));
        dtos::VtqTickItemDto ticket{t::header("T-1"),
                                    {t::line("T-1", "AR1"), t::line("T-1", "AR2")},
                                    {t::payment("T-1", "P1", 15.9)}};
        auto saved = store.run(services::update_ticket(store.state().db, ticket));
        ASSERT_TRUE(saved) << saved.error().display();
    }
    // The three tables as rows, for a comparison before and after a request.
    std::vector<std::string> snapshot() {
        auto all = store.rows(
            "SELECT ID, DO_PIECE_INTERNAL, MD_CAISSE, DO_TOTALTTC FROM VTQ_TICKENTETE ORDER BY ID");
        for (auto& r :
             store.rows("SELECT ID, DO_PIECE_INTERNAL, AR_REF FROM VTQ_TICKLIGNE ORDER BY ID"))
            all.push_back(r);
        for (auto& r : store.rows("SELECT ID, DO_PIECE_INTERNAL, PK_ID, RG_MONTANT FROM "
                                  "VTQ_TICKREGLEMENT ORDER BY ID"))
            all.push_back(r);
        return all;
    }

    TicketStore store;
};

TEST_F(TicketServices, UpdateSavesTheWholeTicketAndReadsItBack) {
    store_ticket();
    dtos::VtqTickItemDto ticket{t::header("T-1"),
                                {t::line("T-1", "AR3")},
                                {t::payment("T-1", "P2", 3.5), t::payment("T-1", "P3", 12.4)}};
    ticket.ENTETE.DO_TOTALTTC = t::dec(15.9);
    auto saved = store.run(services::update_ticket(store.state().db, ticket));
    ASSERT_TRUE(saved) << saved.error().display();
    const auto answer = answered(*saved);
    EXPECT_EQ(answer.LIGNES.size(), 1u);
    EXPECT_EQ(answer.LIGNES[0].AR_REF, "AR3");
    EXPECT_EQ(answer.REGLEMENTS.size(), 2u);
    EXPECT_EQ(store.rows("SELECT AR_REF FROM VTQ_TICKLIGNE"), std::vector<std::string>{"AR3"});
}

// Each failing step of a save leaves the three tables as they were before the request.
TEST_F(TicketServices, UpdateThatFailsAtAnyStepChangesNothing) {
    store_ticket();
    struct Case {
        const char* name;
        std::function<void(dtos::VtqTickItemDto&)> spoil;
        const char* message;
        // A trigger named `spoil` of another program, there during the case.
        const char* trigger = nullptr;
    };
    const Case cases[] = {
        {"header NOT NULL", [](auto& t) { t.ENTETE.MD_CAISSE.reset(); },
         "Execution Error: error returned from database: (code: 1299) NOT NULL constraint "
         "failed: VTQ_TICKENTETE.MD_CAISSE"},
        {"line key taken by another piece",
         [](auto& t) {
             t.LIGNES[0].ID = 1;
             t.LIGNES[0].DO_PIECE_INTERNAL = "T-1";
         },
         "Execution Error: error returned from database: (code: 1555) UNIQUE constraint failed: "
         "VTQ_TICKLIGNE.ID"},
        {"payment NOT NULL", [](auto& t) { t.REGLEMENTS[0].PK_ID.reset(); },
         "Execution Error: error returned from database: (code: 1299) NOT NULL constraint "
         "failed: VTQ_TICKREGLEMENT.PK_ID"},
        {"header deleted after its update", [](auto&) {},
         "RecordNotFound Error: Failed to find updated item",
         "CREATE TRIGGER spoil AFTER UPDATE ON VTQ_TICKENTETE BEGIN "
         "DELETE FROM VTQ_TICKENTETE WHERE ID = NEW.ID; END"},
    };
    // A line of another piece holds ID 1 beyond this ticket's delete.
    store.exec("UPDATE VTQ_TICKLIGNE SET ID = 1000 WHERE ID = 1");
    store.exec("INSERT INTO VTQ_TICKLIGNE (ID, DO_PIECE_INTERNAL, AR_REF) VALUES (1, 'T-9', 'X')");
    const auto before = snapshot();
    for (const Case& c : cases) {
        dtos::VtqTickItemDto ticket{
            t::header("T-1"), {t::line("T-1", "AR9")}, {t::payment("T-1", "P9", 1)}};
        ticket.ENTETE.DO_TOTALTTC = t::dec(99);
        c.spoil(ticket);
        if (c.trigger) store.exec(c.trigger);
        auto saved = store.run(services::update_ticket(store.state().db, ticket));
        if (c.trigger) store.exec("DROP TRIGGER spoil");
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().display(), c.message) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
    // The connection is not left inside a transaction: the next save goes through.
    dtos::VtqTickItemDto ticket{t::header("T-1"), {}, {}};
    EXPECT_TRUE(store.run(services::update_ticket(store.state().db, ticket)));
}

// A piece with two headers (the second a return header under another MD_DOGID, created later):
// the update writes the first by row number, and its answer is that row, not the newer one.
TEST_F(TicketServices, UpdateOfAPieceWithTwoHeadersWritesAndAnswersTheSameRow) {
    store.run(create_header(store.state().db, t::header("T-2", "2025-01-01")));
    auto other_dog = t::header("T-2", "2025-03-01");
    other_dog.MD_DOGID = "OTHER";
    other_dog.DO_REF = "second";
    store.run(create_header(store.state().db, other_dog));

    dtos::VtqTickItemDto ticket{t::header("T-2", "2025-01-01"), {t::line("T-2", "AR1")}, {}};
    ticket.ENTETE.DO_REF = "updated";
    auto saved = store.run(services::update_ticket(store.state().db, ticket));
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(answered(*saved).ENTETE.ID, 1);
    EXPECT_EQ(answered(*saved).ENTETE.DO_REF, "updated");
    EXPECT_EQ(store.rows("SELECT ID, MD_DOGID, DO_REF FROM VTQ_TICKENTETE ORDER BY ID"),
              (std::vector<std::string>{"1|DOG-T-2|updated", "2|OTHER|second"}));
}

// The answer written straight from the rows is the text the records of the same rows give, for
// the stored forms a record reads in its own way: an integer or a text in a decimal column,
// flags, NULLs, and a second header under the same piece.
TEST_F(TicketServices, TicketAnswerFromTheRowsIsTheRecordsAnswer) {
    store_ticket();
    store.run(create_header(store.state().db, t::header("T-1", "2025-02-01")));
    store.exec(
        "UPDATE VTQ_TICKLIGNE SET DL_QTE = 3, DL_PRIXUNITAIRE = '2.50', DL_REMISE_MT = NULL, "
        "DL_GIFTCARD = 1 WHERE AR_REF = 'AR1';"
        "UPDATE VTQ_TICKREGLEMENT SET RG_MONTANT = 0.1, RG_COURS = 1e-7;"
        "UPDATE VTQ_TICKENTETE SET DO_TOTALTTC = 15.900000000000002, DO_REF = 'é\"' WHERE ID = 1;");
    auto texts = store.state().db->run_sync(
        [](db::Connection& c) -> std::expected<std::vector<std::string>, db::DbErr> {
            auto records = services::get_ticket_item(c, "T-1");
            if (!records) return std::unexpected(records.error());
            auto by_piece = dao::write_ticket_item_by_piece(c, "T-1");
            if (!by_piece) return std::unexpected(by_piece.error());
            auto by_id = dao::write_ticket_item_by_id(c, 1, "T-1");
            if (!by_id) return std::unexpected(by_id.error());
            return std::vector<std::string>{
                json::to_json_text(dtos::vtq_tick_item_dto_to_value(*records)), *by_piece, *by_id};
        });
    ASSERT_TRUE(texts) << texts.error().display();
    EXPECT_EQ((*texts)[1], (*texts)[0]) << "by piece";
    EXPECT_EQ((*texts)[2], (*texts)[0]) << "by row";

    auto no_piece = store.state().db->run_sync(
        [](db::Connection& c) { return dao::write_ticket_item_by_piece(c, "NONE"); });
    ASSERT_FALSE(no_piece);
    EXPECT_EQ(no_piece.error().display(),
              "Custom Error: Ticket with DO_PIECE_INTERNAL NONE not found");
    auto no_row = store.state().db->run_sync(
        [](db::Connection& c) { return dao::write_ticket_item_by_id(c, 99, "T-1"); });
    ASSERT_FALSE(no_row);
    EXPECT_EQ(no_row.error().display(), "RecordNotFound Error: Failed to find updated item");
}

TEST_F(TicketServices, ReturnHeaderReplacesItsPredecessorsOnlyWhenStored) {
    store.run(create_header(store.state().db, t::header("R-1", "2025-01-01")));
    store.run(create_header(store.state().db, t::header("R-1", "2025-01-02")));
    auto other_dog = t::header("R-1", "2025-01-03");
    other_dog.MD_DOGID = "OTHER";
    store.run(create_header(store.state().db, other_dog));
    const auto before = snapshot();

    auto broken = t::header("R-1", "2025-02-01");
    broken.MD_SITEGID.reset();
    EXPECT_THROW(store.run(services::create_ticket_retour_entete(store.state().db, broken)),
                 vtq::Panic);
    EXPECT_EQ(snapshot(), before);

    auto stored = store.run(
        services::create_ticket_retour_entete(store.state().db, t::header("R-1", "2025-02-01")));
    ASSERT_TRUE(stored) << stored.error().display();
    EXPECT_EQ(store.rows("SELECT MD_DOGID, MD_DATE_CREATION FROM VTQ_TICKENTETE ORDER BY ID"),
              (std::vector<std::string>{"OTHER|2025-01-03", "DOG-R-1|2025-02-01"}));

    auto without_dogid = t::header("R-1");
    without_dogid.MD_DOGID.reset();
    EXPECT_THROW(store.run(services::create_ticket_retour_entete(store.state().db, without_dogid)),
                 vtq::Panic);
}

// A ticket's payments share its piece: the record's PK_ID, then its ID, choose the row.
TEST_F(TicketServices, PaymentUpdateAddressesThePaymentOfTheRecord) {
    auto created = store.run(create_payments(
        store.state().db,
        {t::payment("T-1", "P1", 10), t::payment("T-1", "P2", 20), t::payment("T-1", "P3", 30)}));
    ASSERT_TRUE(created);

    auto by_pk = t::payment("T-1", "P2", 21);
    by_pk.ID = 1;  // PK_ID wins over ID
    ASSERT_TRUE(store.run(update_payment(store.state().db, by_pk)));
    auto by_id = t::payment("T-1", "P3-renamed", 31);
    by_id.ID = 3;
    ASSERT_TRUE(store.run(update_payment(store.state().db, by_id)));
    EXPECT_EQ(store.rows("SELECT ID, PK_ID, RG_MONTANT FROM VTQ_TICKREGLEMENT ORDER BY ID"),
              (std::vector<std::string>{"1|P1|10.0", "2|P2|21.0", "3|P3-renamed|31.0"}));

    // Neither matches: one of the ticket's payments, as before.
    auto neither = t::payment("T-1", "P-none", 40);
    ASSERT_TRUE(store.run(update_payment(store.state().db, neither)));
    EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM VTQ_TICKREGLEMENT WHERE RG_MONTANT = 40"), "1");

    // An absent N_DEVISE_ENABLE is NULL in an update: refused, row unchanged.
    auto no_flag = t::payment("T-1", "P1", 11);
    no_flag.N_DEVISE_ENABLE.reset();
    auto refused = store.run(update_payment(store.state().db, no_flag));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Execution Error: error returned from database: (code: 1299) NOT NULL constraint "
              "failed: VTQ_TICKREGLEMENT.N_DEVISE_ENABLE");
}

TEST_F(TicketServices, CreatedDuplicateStoresNoCashier) {
    auto row = store.run(
        services::run_job(store.state().db, dao::insert_new_ticket_duplicata, t::duplicata("D-1")));
    ASSERT_TRUE(row) << row.error().display();
    EXPECT_FALSE(row->MD_CAISSIER);
    EXPECT_EQ(row->ZSYNCUP_FLAG, 0);
    EXPECT_EQ(store.scalar("SELECT MD_CAISSIER IS NULL FROM VTQ_TICKDUPLICATA"), "1");
}

// One INSERT per batch: SQLite's bound-variable limit decides, and a refused batch stores nothing.
TEST_F(TicketServices, BatchInsertsStopAtTheBoundVariableLimit) {
    struct Case {
        std::size_t lines, payments;
        bool stored;
    };
    for (const Case c :
         {Case{399, 0, true}, Case{400, 0, false}, Case{0, 963, true}, Case{0, 964, false}}) {
        store.exec("DELETE FROM VTQ_TICKLIGNE; DELETE FROM VTQ_TICKREGLEMENT;");
        std::vector<dtos::VtqTickItemLigneDto> lines(c.lines, t::line("B", "AR"));
        std::vector<dtos::VtqTickItemReglementDto> payments(c.payments, t::payment("B", "P", 1));
        auto l = store.run(create_lines(store.state().db, lines));
        auto p = store.run(create_payments(store.state().db, payments));
        const auto& result = c.lines ? l : p;
        EXPECT_EQ(result.has_value(), c.stored) << c.lines << "/" << c.payments;
        if (!result) {
            EXPECT_EQ(result.error().display(),
                      "Execution Error: error returned from database: (code: 1) too many SQL "
                      "variables");
        }
        const std::size_t expected = c.stored ? c.lines + c.payments : 0;
        EXPECT_EQ(store.scalar("SELECT (SELECT COUNT(*) FROM VTQ_TICKLIGNE) + (SELECT COUNT(*) "
                               "FROM VTQ_TICKREGLEMENT)"),
                  std::to_string(expected));
    }
}

}  // namespace
