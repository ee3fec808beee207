/*
 * Stores a return header in place of the earlier ones of its piece and document, as one database
 * job. The job reports its failures with a mark, and the coroutine that awaited it decides from
 * the mark between a panic and a returned error. The required fields are checked before the job is
 * queued, because the job dereferences them unchecked.
 */
#include "services/ticket_entete_service.hpp"

#include <utility>

#include "datas/db/transaction.hpp"
#include "lib/panic.hpp"
#include "services/db_job.hpp"

namespace vtq::services {

namespace {

// A failed step's error; in_insert selects the outcome: true becomes a panic, false an error
// returned to the caller.
struct Failure {
    db::DbErr error;
    bool in_insert = false;
};

std::expected<entity::VtqTickEntete, Failure> replace_headers(db::Connection& c,
                                                              dtos::VtqTickItemEnteteDto&& header) {
    // Sent again (its answer lost): the header stored the first time stays as it is.
    auto same = dao::find_same_ticket_entete(c, header);
    // A failed lookup counts as part of the insert, so it ends in a panic too.
    if (!same) return std::unexpected(Failure{std::move(same.error()), true});
    if (*same) return std::move(**same);
    // The earlier header goes only when its replacement is stored.
    auto tx = db::Transaction::begin(c);
    if (!tx) return std::unexpected(Failure{std::move(tx.error())});
    // Must come before the insert, which moves the header away along with the two fields read
    // here. An early return from here on leaves the transaction uncommitted, so the deleted
    // headers stay.
    auto deleted = dao::delete_ticket_entetes_by_piece_and_dogid(c, *header.DO_PIECE_INTERNAL,
                                                                 *header.MD_DOGID);
    if (!deleted) return std::unexpected(Failure{std::move(deleted.error())});
    auto row = dao::insert_ticket_entete(c, std::move(header));
    if (!row) return std::unexpected(Failure{std::move(row.error()), true});
    if (auto done = tx->commit(); !done) {
        return std::unexpected(Failure{std::move(done.error()), true});
    }
    return std::move(*row);
}

}  // namespace

boost::asio::awaitable<std::expected<entity::VtqTickEntete, db::DbErr>> create_ticket_retour_entete(
    const db::DatabaseConnection& pool, dtos::VtqTickItemEnteteDto header) {
    if (!header.DO_PIECE_INTERNAL) panic("the return header carries no DO_PIECE_INTERNAL");
    if (!header.MD_DOGID) panic("the return header carries no MD_DOGID");
    auto stored = co_await run_job(pool, replace_headers, std::move(header));
    if (!stored) {
        if (stored.error().in_insert) panic(stored.error().error.display());
        co_return std::unexpected(std::move(stored.error().error));
    }
    co_return std::move(*stored);
}

}  // namespace vtq::services
