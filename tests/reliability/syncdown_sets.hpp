#pragma once
// Data sets for the sync-down crash and full-disk tests: whole posted objects told apart by their
// tag and their list length, and the read-back of the tag and row count that each reference table
// holds in a database file.
#include <map>
#include <string>
#include <vector>

#include "../syncdown/syncdown_api.hpp"
#include "local_api_process.hpp"

namespace vtq::test {

// One generation of the reference data: every list holds `rows` elements tagged `tag`.
struct Generation {
    int tag;
    int rows;
};

inline std::string generation_body(const Generation& g) {
    json::Value body = json::Value::object();
    for (const auto& d : data_sets()) {
        body.insert(d.key, d.one_object ? valid_element(*d.table, g.tag)
                                        : valid_list(*d.table, g.tag, g.rows));
    }
    return json::to_json_text(body);
}

// What one table holds: the tag shared by all its rows and their count; tag -1 when it is empty,
// -2 when its rows carry several tags (a mix of two data sets).
struct TableState {
    int tag = -1;
    int rows = 0;
    bool operator==(const TableState&) const = default;
};

// The print models' key comes from the data (unique per element): the tag is read beside it.
inline std::string_view generation_column(const entity::TableDesc& t) {
    for (const auto& c : t.lines)
        if (c.is_column() && c.sync != entity::SyncKind::None && c.name != "ID") return c.name;
    return {};
}

inline TableState table_state(DbFile& db, const entity::TableDesc& t) {
    const auto groups = db.rows("SELECT \"" + std::string(generation_column(t)) +
                                "\", COUNT(*) FROM \"" + std::string(t.name()) + "\" GROUP BY 1");
    if (groups.empty()) return {};
    if (groups.size() > 1) return {-2, 0};
    std::string v = groups.front().substr(0, groups.front().find('|'));
    if (!v.empty() && v.front() == 'T') v.erase(0, 1);
    return {std::stoi(v), std::stoi(groups.front().substr(groups.front().find('|') + 1))};
}

// The state a whole generation leaves in a table.
inline TableState state_of(const DataSetCase& d, const Generation& g) {
    return {g.tag, d.one_object ? 1 : g.rows};
}

// Every data set's table state, in step order.
inline std::vector<TableState> reference_states(DbFile& db) {
    std::vector<TableState> out;
    for (const auto& d : data_sets()) out.push_back(table_state(db, *d.table));
    return out;
}

// Which of the two generations each table holds: 0 (`before`), 1 (`after`), or -1 for neither
// (empty, mixed, or a row count of neither).
inline std::vector<int> generation_of_tables(DbFile& db, const Generation& before,
                                             const Generation& after) {
    std::vector<int> out;
    const auto states = reference_states(db);
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto& d = data_sets()[i];
        if (states[i] == state_of(d, before)) {
            out.push_back(0);
        } else if (states[i] == state_of(d, after)) {
            out.push_back(1);
        } else {
            out.push_back(-1);
        }
    }
    return out;
}

inline std::string describe(DbFile& db) {
    std::string out;
    const auto states = reference_states(db);
    for (std::size_t i = 0; i < states.size(); ++i) {
        out += std::string(data_sets()[i].key) + "=" + std::to_string(states[i].tag) + "x" +
               std::to_string(states[i].rows) + " ";
    }
    return out;
}

}  // namespace vtq::test
