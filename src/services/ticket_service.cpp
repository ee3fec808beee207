#include "services/ticket_service.hpp"

#include <cstdio>
#include <utility>

#include "datas/dao/list_statement.hpp"
#include "datas/dao/ticket_duplicata_dao.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/dao/ticket_item_dao.hpp"
#include "datas/dao/ticket_ligne_dao.hpp"
#include "datas/dao/ticket_reglement_dao.hpp"
#include "datas/db/transaction.hpp"
#include "datas/entity/ticket_ligne_change_set.hpp"
#include "datas/entity/ticket_reglement_change_set.hpp"
#include "lib/console_text.hpp"
#include "lib/panic.hpp"
#include "services/db_job.hpp"

namespace vtq::services {

namespace {

bool carries_piece(const std::optional<std::string>& piece) { return piece && !piece->empty(); }

// The received lines and payments that carry a piece of their own, shaped for the insert; the
// others are dropped.
dao::LineRows line_rows(std::vector<dtos::VtqTickItemLigneDto>& lines) {
    dao::LineRows rows;
    rows.reserve(lines.size());
    for (auto& line : lines) {
        if (carries_piece(line.DO_PIECE_INTERNAL)) {
            rows.push_back(entity::ticket_ligne_change_set(std::move(line)));
        }
    }
    return rows;
}

dao::PaymentRows payment_rows(std::vector<dtos::VtqTickItemReglementDto>& payments) {
    dao::PaymentRows rows;
    rows.reserve(payments.size());
    for (auto& payment : payments) {
        if (carries_piece(payment.DO_PIECE_INTERNAL)) {
            rows.push_back(entity::ticket_reglement_change_set(std::move(payment)));
        }
    }
    return rows;
}

// The row ID of the header written.
std::expected<std::int32_t, db::DbErr> save_ticket(db::Connection& c, dtos::VtqTickItemDto& ticket,
                                                   const std::string& piece) {
    auto header = dao::write_ticket_entete(c, std::move(ticket.ENTETE));
    if (!header) return std::unexpected(std::move(header.error()));
    // Lines and payments under a header that is gone would be a ticket without its header.
    if (auto there = dao::require_updated_header(c, *header); !there)
        return std::unexpected(std::move(there.error()));
    if (auto done = dao::replace_ticket_lignes(c, piece, line_rows(ticket.LIGNES)); !done)
        return std::unexpected(std::move(done.error()));
    if (auto done = dao::replace_ticket_reglements(c, piece, payment_rows(ticket.REGLEMENTS));
        !done)
        return std::unexpected(std::move(done.error()));
    return *header;
}

// A ticket is saved whole or not at all: a header written over lines that were deleted and
// never replaced would be a ticket that no longer adds up.
std::expected<std::string, db::DbErr> save_and_answer(db::Connection& c,
                                                      dtos::VtqTickItemDto&& ticket,
                                                      std::string&& piece) {
    auto tx = db::Transaction::begin(c);
    if (!tx) return std::unexpected(std::move(tx.error()));
    auto saved = save_ticket(c, ticket, piece);
    if (!saved) return std::unexpected(std::move(saved.error()));
    // The answer is read before the commit: a ticket that cannot be answered is not saved.
    auto answer = dao::write_ticket_item_by_id(c, *saved, piece);
    if (!answer) return answer;
    if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
    return answer;
}

std::expected<void, db::DbErr> empty_ticket_tables(db::Connection& c) {
    if (auto d = dao::delete_all_ticket_reglements(c); !d) return d;
    if (auto d = dao::delete_all_ticket_lignes(c); !d) return d;
    if (auto d = dao::delete_all_ticket_entetes(c); !d) return d;
    return dao::delete_all_ticket_duplicatas(c);
}

// The whole ticket of a header: its lines and payments by the piece.
std::expected<dtos::VtqTickItemDto, db::DbErr> ticket_of(
    db::Connection& conn, std::expected<dtos::VtqTickItemEnteteDto, db::DbErr> header,
    std::string_view piece) {
    if (!header) return std::unexpected(std::move(header.error()));
    dtos::QueryParams_TickLigne lines_of;
    lines_of.DO_PIECE_INTERNAL = std::string(piece);
    auto lines = dao::list_ticket_lignes(conn, lines_of);
    if (!lines) return std::unexpected(std::move(lines.error()));
    dtos::QueryParams_TickReglement payments_of;
    payments_of.DO_PIECE_INTERNAL = std::string(piece);
    auto payments =
        dao::list_ticket_reglements(conn, dao::ticket_reglement_list_statement(payments_of));
    if (!payments) return std::unexpected(std::move(payments.error()));
    return dtos::VtqTickItemDto{std::move(*header), std::move(*lines), std::move(*payments)};
}

}  // namespace

std::expected<dtos::VtqTickItemDto, db::DbErr> get_ticket_item(db::Connection& conn,
                                                               std::string_view piece) {
    return ticket_of(conn, dao::find_ticket_entete_by_piece(conn, piece), piece);
}

boost::asio::awaitable<std::expected<std::string, db::DbErr>> write_ticket_item(
    const db::DatabaseConnection& pool, std::string piece) {
    return run_job(pool, dao::write_ticket_item_by_piece, std::move(piece));
}

boost::asio::awaitable<std::expected<std::string, db::DbErr>> write_tickets(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickEntete params) {
    // Built here: its faults end the request before the database thread is asked for anything.
    dao::ListStatement statement = dao::ticket_entete_list_statement(params);
    return run_job(pool, dao::write_ticket_items, std::move(statement));
}

boost::asio::awaitable<entity::VtqTickEntete> create_ticket(const db::DatabaseConnection& pool,
                                                            dtos::VtqTickItemEnteteDto header) {
    auto stored = co_await run_job(pool, dao::insert_new_ticket_entete, std::move(header));
    if (!stored) panic(stored.error().display());
    co_return std::move(*stored);
}

boost::asio::awaitable<std::expected<std::string, db::DbErr>> update_ticket(
    const db::DatabaseConnection& pool, dtos::VtqTickItemDto ticket) {
    std::string piece = ticket.ENTETE.DO_PIECE_INTERNAL.value_or("");
    return run_job(pool, save_and_answer, std::move(ticket), std::move(piece));
}

boost::asio::awaitable<std::expected<void, db::DbErr>> clean_datas(
    const db::DatabaseConnection& pool) {
    return run_job(pool, empty_ticket_tables);
}

void run_zclosing(const dtos::CashdeskZClosingDto& closing) {
    std::string line =
        "Running cashdesk z-closing for caisse: " + escape_control(closing.MD_CAISSE) +
        ", session: " + escape_control(closing.MD_CAISSE_SESSION) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vtq::services
