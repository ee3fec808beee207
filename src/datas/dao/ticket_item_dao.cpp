#include "datas/dao/ticket_item_dao.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "datas/dao/statement_run.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/dao/ticket_ligne_dao.hpp"
#include "datas/dao/ticket_reglement_dao.hpp"
#include "datas/entity/answer_writer.hpp"
#include "datas/entity/registry.hpp"
#include "datas/entity/statement_builder.hpp"

namespace vtq::dao {

namespace {

// The answer shapes of a ticket's three tables, made once.
struct TicketShapes {
    entity::AnswerShape header;
    entity::AnswerShape line;
    entity::AnswerShape payment;
};

const TicketShapes& ticket_shapes() {
    static const TicketShapes shapes{entity::wire_answer_shape(entity::tables::vtq_tickentete),
                                     entity::wire_answer_shape(entity::tables::vtq_tickligne),
                                     entity::wire_answer_shape(entity::tables::vtq_tickreglement)};
    return shapes;
}

// Appends the header that `header` selects first, then the piece's lines and payments; `missing`
// when the header selects no row.
std::expected<std::string, db::DbErr> write_ticket(db::Connection& conn, db::Statement& header,
                                                   std::string_view piece, db::DbErr missing) {
    const auto& [header_shape, line_shape, payment_shape] = ticket_shapes();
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

namespace {

using entity::VtqTickEnteteTable;

// The rows of one table for every listed header, stepped alongside the list: each row starts with
// the header's place in the list, and the rows come in that order.
class RowsByPlace {
  public:
    RowsByPlace(db::Statement stmt, const entity::AnswerShape& shape)
        : stmt_(std::move(stmt)), writer_(shape) {}

    std::expected<void, db::DbErr> start(std::string_view places) {
        stmt_.bind(1, places);
        return next();
    }
    bool at(std::int64_t place) const { return more_ && place_ == place; }
    // Appends the row it stands on, then moves to the next one.
    std::expected<void, db::DbErr> write(std::string& out) {
        if (auto done = writer_.write(stmt_, out); !done) return done;
        return next();
    }
    // Appends the rows of the place as a JSON array.
    std::expected<void, db::DbErr> write_array(std::int64_t place, std::string& out) {
        out += '[';
        for (bool first = true; at(place); first = false) {
            if (!first) out += ',';
            if (auto done = write(out); !done) return done;
        }
        out += ']';
        return {};
    }

  private:
    std::expected<void, db::DbErr> next() {
        auto more = stmt_.step();
        if (!more) return std::unexpected(std::move(more.error()));
        more_ = *more;
        if (more_) place_ = stmt_.column_int64(0);
        return {};
    }

    db::Statement stmt_;
    entity::RowWriter writer_;
    bool more_ = false;
    std::int64_t place_ = 0;
};

// SELECT the place, then every column of `Table`, for each row of `Table` whose DO_PIECE_INTERNAL
// is that of a listed header; the list is the JSON array of the headers' row IDs bound as ?1, a
// header's place its position in it. `where` and `order` follow the place in their clauses.
template <class Table>
std::string rows_of_listed_pieces(std::string_view where, std::string_view order) {
    const std::string table(Table::kName);
    std::string sql = "SELECT \"listed\".\"key\", ";
    sql += entity::detail::select_list(table, Table::kColumns);
    sql += " FROM json_each(?1) AS \"listed\" JOIN \"";
    sql += VtqTickEnteteTable::kName;
    sql += "\" AS \"header\" ON \"header\".\"ID\" = \"listed\".\"value\" JOIN \"" + table +
           "\" ON \"" + table + "\".\"DO_PIECE_INTERNAL\" = \"header\".\"DO_PIECE_INTERNAL\"";
    sql += where;
    sql += " ORDER BY \"listed\".\"key\"";
    sql += order;
    return sql;
}

}  // namespace

std::expected<std::string, db::DbErr> write_ticket_items(db::Connection& conn,
                                                         const ListStatement& headers) {
    const auto& [header_shape, line_shape, payment_shape] = ticket_shapes();
    // Where several headers carry a listed piece, the find's pick: the greatest MD_DATE_CREATION
    // (as text, NULL last), and among equal ones the first stored, as the find's sort leaves them.
    static const std::string picks_sql = rows_of_listed_pieces<VtqTickEnteteTable>(
        " WHERE EXISTS (SELECT 1 FROM \"VTQ_TICKENTETE\" AS \"other\" WHERE "
        "\"other\".\"DO_PIECE_INTERNAL\" = \"header\".\"DO_PIECE_INTERNAL\" AND "
        "\"other\".\"ID\" <> \"header\".\"ID\")",
        ", \"VTQ_TICKENTETE\".\"MD_DATE_CREATION\" DESC, \"VTQ_TICKENTETE\".\"ID\"");
    // A piece's lines in the order the database keeps them (its lookup has no ORDER BY); its
    // payments newest first, equal times in the order stored, as the payment list sorts them.
    static const std::string lines_sql =
        rows_of_listed_pieces<entity::VtqTickLigneTable>("", ", \"VTQ_TICKLIGNE\".\"ID\"");
    static const std::string payments_sql = rows_of_listed_pieces<entity::VtqTickReglementTable>(
        "", ", \"VTQ_TICKREGLEMENT\".\"MD_DATE_CREATION\" DESC, \"VTQ_TICKREGLEMENT\".\"ID\"");

    // The list first, whole: a header that does not read fails the answer before any ticket.
    auto list = headers.prepare(conn, db::DbErr::Kind::Query);
    if (!list) return std::unexpected(std::move(list.error()));
    std::string listed;             // the listed headers' objects, one after the other
    std::vector<std::size_t> ends;  // where each ends in `listed`
    std::string places = "[";       // the listed headers' row IDs
    {
        entity::RowWriter writer(header_shape);
        int id_at = -1, piece_at = -1;
        for (;;) {
            auto more = list->step();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            const db::Statement& st = *list;
            if (id_at < 0) {
                const db::ResultColumns columns(st);
                id_at = columns.find("ID", 0);
                piece_at = columns.find("DO_PIECE_INTERNAL", 0);
            }
            const std::size_t start = listed.size();
            if (auto done = writer.write(st, listed); !done)
                return std::unexpected(std::move(done.error()));
            // A header without a piece has no ticket (the table requires one).
            if (st.column_type(piece_at) == db::ColumnType::Null) {
                listed.resize(start);
                continue;
            }
            if (!ends.empty()) places += ',';
            places += std::to_string(st.column_int64(id_at));
            ends.push_back(listed.size());
        }
    }
    places += ']';
    if (ends.empty()) return std::string("[]");

    auto prepare = [&conn](
                       const std::string& sql,
                       const entity::AnswerShape& shape) -> std::expected<RowsByPlace, db::DbErr> {
        auto stmt = conn.prepare_cached(sql, db::DbErr::Kind::Query);
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        return RowsByPlace(std::move(*stmt), shape);
    };
    auto picks = prepare(picks_sql, header_shape);
    if (!picks) return std::unexpected(std::move(picks.error()));
    auto lines = prepare(lines_sql, line_shape);
    if (!lines) return std::unexpected(std::move(lines.error()));
    auto payments = prepare(payments_sql, payment_shape);
    if (!payments) return std::unexpected(std::move(payments.error()));
    for (RowsByPlace* rows : {&*picks, &*lines, &*payments}) {
        if (auto done = rows->start(places); !done) return std::unexpected(std::move(done.error()));
    }

    // Room for the whole answer at once: a header is about a fifth of a ticket of a few lines,
    // and room reserved beyond the answer is address space only, never touched. Growing instead
    // would copy the answer several times over and fault in every new block.
    std::string out;
    out.reserve(listed.size() * 8);
    out += '[';
    std::string scratch;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const auto place = static_cast<std::int64_t>(i);
        if (i > 0) out += ',';
        out += R"({"ENTETE":)";
        if (picks->at(place)) {
            if (auto done = picks->write(out); !done)
                return std::unexpected(std::move(done.error()));
            // The piece's other headers are read as the find reads them, and left out.
            while (picks->at(place)) {
                scratch.clear();
                if (auto done = picks->write(scratch); !done)
                    return std::unexpected(std::move(done.error()));
            }
        } else {
            out.append(listed, begin, ends[i] - begin);
        }
        begin = ends[i];
        out += R"(,"LIGNES":)";
        if (auto done = lines->write_array(place, out); !done)
            return std::unexpected(std::move(done.error()));
        out += R"(,"REGLEMENTS":)";
        if (auto done = payments->write_array(place, out); !done)
            return std::unexpected(std::move(done.error()));
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace vtq::dao
