#pragma once
// What the power-cut and full-disk tests read back of the tickets they saved.
#include <string>
#include <vector>

#include "local_api_process.hpp"

namespace vtq::test {

// Each stored header as "piece|lines|payments": its piece, then how many lines and payments of
// that piece the file holds.
inline std::vector<std::string> headers_with_row_counts(DbFile& db) {
    return db.rows(
        "SELECT h.DO_PIECE_INTERNAL, (SELECT COUNT(*) FROM VTQ_TICKLIGNE l WHERE "
        "l.DO_PIECE_INTERNAL = h.DO_PIECE_INTERNAL), (SELECT COUNT(*) FROM VTQ_TICKREGLEMENT p "
        "WHERE p.DO_PIECE_INTERNAL = h.DO_PIECE_INTERNAL) FROM VTQ_TICKENTETE h");
}

// How many rows of `table` carry the piece.
inline std::string rows_of_piece(DbFile& db, const std::string& table, const std::string& piece) {
    return db.scalar("SELECT COUNT(*) FROM " + table + " WHERE DO_PIECE_INTERNAL = '" + piece +
                     "'");
}

}  // namespace vtq::test
