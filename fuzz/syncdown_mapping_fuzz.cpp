// Fuzzes the sync-down's reading of a posted object: any bytes must be refused exactly as the
// untyped JSON reader refuses them (same status and text), and a body that passes must map, for
// any table, into rows that keep every column kind's promise (an integer kind gives an integer or
// NULL, "or 0" and "or empty" never NULL, a decimal a finite REAL, texts valid UTF-8, a JSON text
// JSON), one row per element of a list and one for a single object, never a crash, a hang or
// undefined behaviour. The mapper of the single read must fail on exactly the bytes that the
// check refuses.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "datas/entity/registry.hpp"
#include "json/body.hpp"
#include "json/value.hpp"
#include "lib/utf8.hpp"
#include "services/cashdesk_syncdown_mapping.hpp"

namespace {

using namespace vtq;
using entity::SyncKind;
using entity::SyncValue;

// A broken promise names its line, since the checks are inlined into one frame.
#define check(condition)                                                                       \
    ((condition) ? void()                                                                      \
                 : (std::fprintf(stderr, "check failed: line %d: %s\n", __LINE__, #condition), \
                    std::abort()))

bool is_json(std::string_view text) { return json::read_body<json::Value>(text).has_value(); }

void check_rows(const entity::SyncRows& rows) {
    const auto columns = rows.columns();
    check(rows.width() == entity::sync_columns(rows.table()).size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto row = rows.row(r);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const SyncValue& v = row[c];
            const bool null = v.kind == SyncValue::Kind::Null;
            if (v.kind == SyncValue::Kind::Text) check(vtq::is_valid_utf8(v.as_text()));
            switch (columns[c]->sync) {
                case SyncKind::Integer:
                case SyncKind::Flag:
                    check(null || v.kind == SyncValue::Kind::Integer);
                    break;
                case SyncKind::IntegerOrZero:
                    check(v.kind == SyncValue::Kind::Integer);
                    break;
                case SyncKind::Text:
                    check(null || v.kind == SyncValue::Kind::Text);
                    if (!null && columns[c]->list == entity::ListKind::Json)
                        check(is_json(v.as_text()));
                    break;
                case SyncKind::TextOrEmpty:
                    check(v.kind == SyncValue::Kind::Text);
                    break;
                case SyncKind::Decimal:
                    check(null || (v.kind == SyncValue::Kind::Real && std::isfinite(v.real)));
                    break;
                case SyncKind::JsonText:
                    check(null || (v.kind == SyncValue::Kind::Text && is_json(v.as_text())));
                    break;
                case SyncKind::None:
                    check(false);  // never a written column
                    break;
            }
        }
    }
}

// Both mappers on one data set's text (a checked JSON value).
void map_data_set(const entity::TableDesc& table, std::string_view text) {
    const auto tree = json::read_body<json::Value>(text);
    check(tree.has_value());
    const entity::SyncRows list = services::map_list(table, text);
    check(list.size() == (tree->kind() == json::Value::Kind::array ? tree->size() : 0));
    check(services::is_list(text) == (tree->kind() == json::Value::Kind::array));
    check_rows(list);
    const entity::SyncRows one = services::map_one(table, text);
    check(one.size() == 1);
    check_rows(one);
}

// The single read's mapper checks what it reads as the body check does: on any bytes, read as a
// list or as one element one level down (as a data set lies in the body), it fails exactly when
// the check fails, and otherwise stops where the check stops.
void mapper_checks_as_the_body_check(const entity::TableDesc& table, std::string_view text) {
    json::JsonReader checked(text);
    check(checked.enter());
    const bool ok = json::check_value(checked);
    for (bool as_list : {true, false}) {
        entity::SyncRows rows(table);
        std::string lines;
        services::RowMapper mapper(rows, text, lines);
        json::JsonReader r(text);
        check(r.enter());
        const bool read = as_list ? mapper.list(r, 2,
                                                [&] {
                                                    check(rows.size() == 2);
                                                    check_rows(rows);
                                                    rows.clear();
                                                    return true;
                                                })
                                  : mapper.element(r);
        check(read == ok);
        if (ok) {
            check(r.offset() == checked.offset());
            check_rows(rows);
        }
    }
}

// The input names columns by number ("@0", "@1", ...: the chosen table's written columns in
// description order), so that mutations reach every column's kind without a list of names here.
std::string with_column_names(const entity::TableDesc& table, std::string_view input) {
    const auto columns = entity::sync_columns(table);
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '"' && i + 2 < input.size() && input[i + 1] == '@') {
            std::size_t j = i + 2;
            std::size_t n = 0;
            while (j < input.size() && j < i + 5 && input[j] >= '0' && input[j] <= '9')
                n = n * 10 + static_cast<std::size_t>(input[j++] - '0');
            if (j > i + 2 && j < input.size() && input[j] == '"') {
                out.push_back('"');
                out.append(columns[n % columns.size()]->name);
                out.push_back('"');
                i = j;
                continue;
            }
        }
        out.push_back(input[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The integer kinds' "KEY I32" lines go to standard output; the fuzzer's own report is on
    // standard error.
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the table; the rest is the posted body, its "@N" keys named.
    // The tables the sync-down writes: those with written columns.
    static const std::vector<const entity::TableDesc*> tables = [] {
        std::vector<const entity::TableDesc*> out;
        for (const entity::TableDesc* t : entity::tables::all())
            if (!entity::sync_columns(*t).empty()) out.push_back(t);
        return out;
    }();
    const entity::TableDesc& table = *tables[data[0] % tables.size()];
    const std::string body =
        with_column_names(table, {reinterpret_cast<const char*>(data) + 1, size - 1});

    mapper_checks_as_the_body_check(table, body);
    const auto tree = json::read_body<json::Value>(body);
    const auto posted = services::PostedObject::read(body);
    check(posted.has_value() == tree.has_value());
    if (!posted) {
        check(posted.error() == tree.error());
        return 0;
    }
    // The whole body as one data set, and the data sets under two keys.
    map_data_set(table, body);
    for (std::string_view key : {"A", "ARTICLES"}) {
        const auto text = posted->data_set(key);
        const json::Value* member =
            tree->kind() == json::Value::Kind::object ? tree->find(key) : nullptr;
        check(text.has_value() == (member != nullptr));
        if (!text) continue;
        const auto again = json::read_body<json::Value>(*text);
        check(again.has_value() && *again == *member);
        map_data_set(table, *text);
    }
    return 0;
}
