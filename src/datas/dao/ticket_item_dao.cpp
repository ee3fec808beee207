#include "datas/dao/ticket_item_dao.hpp"

#include <utility>

#include "datas/dao/statement_run.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/dao/ticket_ligne_dao.hpp"
#include "datas/dao/ticket_reglement_dao.hpp"
#include "datas/entity/answer_writer.hpp"
#include "datas/entity/registry.hpp"
#include "datas/entity/statement_builder.hpp"

namespace vtq::dao {

namespace {

// Appends the header that `header` selects first, then the piece's lines and payments; `missing`
// when the header selects no row.
std::expected<std::string, db::DbErr> write_ticket(db::Connection& conn, db::Statement& header,
                                                   std::string_view piece, db::DbErr missing) {
    static const entity::AnswerShape header_shape =
        entity::wire_answer_shape(entity::tables::vtq_tickentete);
    static const entity::AnswerShape line_shape =
        entity::wire_answer_shape(entity::tables::vtq_tickligne);
    static const entity::AnswerShape payment_shape =
        entity::wire_answer_shape(entity::tables::vtq_tickreglement);
    std::string out = R"({"ENTETE":)";
    auto found = entity::write_first_row(header, header_shape, out);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(std::move(missing));

    out += R"(,"LIGNES":)";
    dtos::QueryParams_TickLigne lines_of;
    lines_of.DO_PIECE_INTERNAL = std::string(piece);
    auto lines = ticket_ligne_list_statement(lines_of).prepare(conn, db::DbErr::Kind::Query);
    if (!lines) return std::unexpected(std::move(lines.error()));
    if (auto done = entity::write_rows(*lines, line_shape, out); !done)
        return std::unexpected(std::move(done.error()));

    out += R"(,"REGLEMENTS":)";
    dtos::QueryParams_TickReglement payments_of;
    payments_of.DO_PIECE_INTERNAL = std::string(piece);
    auto payments =
        ticket_reglement_list_statement(payments_of).prepare(conn, db::DbErr::Kind::Query);
    if (!payments) return std::unexpected(std::move(payments.error()));
    if (auto done = entity::write_rows(*payments, payment_shape, out); !done)
        return std::unexpected(std::move(done.error()));
    out += '}';
    return out;
}

}  // namespace

std::expected<std::string, db::DbErr> write_ticket_item_by_piece(db::Connection& conn,
                                                                 std::string_view piece) {
    dtos::QueryParams_TickEntete of_piece;
    of_piece.DO_PIECE_INTERNAL = dtos::FilterDto{std::string(piece), dtos::FilterOperator::eq};
    auto header = ticket_entete_list_statement(of_piece).prepare(conn, db::DbErr::Kind::Query);
    if (!header) return std::unexpected(std::move(header.error()));
    return write_ticket(conn, *header, piece, ticket_not_found(piece));
}

std::expected<void, db::DbErr> require_updated_header(db::Connection& conn, std::int32_t id) {
    auto row = read_by_key<entity::VtqTickEnteteTable>(
        conn, id, [](const db::Row& r) { return r.get_i32("ID"); });
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(db::DbErr::not_found(kUpdatedItemMissing));
    return {};
}

std::expected<std::string, db::DbErr> write_ticket_item_by_id(db::Connection& conn, std::int32_t id,
                                                              std::string_view piece) {
    const entity::BoundStatement s = entity::select_by_key<entity::VtqTickEnteteTable>(id);
    auto header = conn.prepare_cached(s.sql, db::DbErr::Kind::Query);
    if (!header) return std::unexpected(std::move(header.error()));
    entity::bind_values(*header, s.values);
    return write_ticket(conn, *header, piece, db::DbErr::not_found(kUpdatedItemMissing));
}

}  // namespace vtq::dao
