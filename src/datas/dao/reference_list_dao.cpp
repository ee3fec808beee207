/*
 * Turns a list request on a described table into a filtered, sorted and optionally paged SELECT.
 * The fields are put in the rules' order, and each adds its conditions through its hook or else
 * through the column of its name. Conditions are groups of tests: alternatives inside a group, AND
 * between groups. Each group then goes to the ListStatement method that suits its form. Select
 * texts and answer shapes are worked out once, at first use, and shared by later requests.
 */
#include "datas/dao/reference_list_dao.hpp"

#include <algorithm>
#include <utility>

#include "datas/entity/registry.hpp"
#include "datas/entity/statement_builder.hpp"
#include "lib/panic.hpp"

namespace vtq::dao {

namespace {

// The value of a column filter as bound.
SqlValue bound(const FilterValue& v) {
    // SqlValue has no 32-bit integer, so numbers are widened, and a bool is wrapped so that it
    // shows as TRUE or FALSE. Lists must be handled before this call, since std::get throws on
    // them.
    if (const auto* i = std::get_if<std::int32_t>(&v)) return std::int64_t{*i};
    if (const auto* b = std::get_if<bool>(&v)) return SqlBool{*b};
    return std::get<std::string>(v);
}

// The rule of a field that names a column.
void column_filter(const entity::ColumnDesc& column, const FilterValue& value, Conditions& out) {
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
        // An IN group (its tests carry the op "IN"); an empty list is an empty group, the term
        // that no row meets.
        std::vector<SqlTest> in;
        // One test per text, all on the same column, to be gathered again for where_in: two texts
        // end as IN (?, ?).
        for (const std::string& text : *list) in.push_back({column.name, "IN", text});
        out.push_back(std::move(in));
        return;
    }
    out.push_back({SqlTest{column.name, "=", bound(value)}});
}

const FilterHook* hook_of(const ListRules& rules, std::string_view field) {
    for (const HookedField& h : rules.hooks)
        if (h.field == field) return &h.hook;
    return nullptr;
}

// The fields in the order their conditions apply.
std::vector<const RequestField*> in_rule_order(const ListRules& rules, const ListRequest& r) {
    // Holds pointers into the request, which must outlive the result. Fields named by the rules
    // come first and the others follow in request order: with the order B, A and a request of A,
    // C, B the result is B, A, C.
    std::vector<const RequestField*> out;
    for (std::string_view name : rules.order) {
        for (const RequestField& f : r.filters)
            if (f.name == name) out.push_back(&f);
    }
    for (const RequestField& f : r.filters) {
        if (std::find(rules.order.begin(), rules.order.end(), f.name) == rules.order.end()) {
            out.push_back(&f);
        }
    }
    return out;
}

const std::string& text_of(const FilterValue& v) { return std::get<std::string>(v); }

// A column that a hook tests, by the name its table describes; a hook mounted on a table without
// it is a programming fault.
std::string_view column_of(const entity::TableDesc& table, std::string_view name) {
    const entity::ColumnDesc* c = table.find(name);
    if (!c)
        panic(std::string("no column ") + std::string(name) + " in " + std::string(table.name()));
    return c->name;
}

}  // namespace

// The list record's shape of every table that has one, worked out once.
const entity::AnswerShape& list_shape_of(const entity::TableDesc& table) {
    static const auto shapes = [] {
        std::vector<std::pair<const entity::TableDesc*, entity::AnswerShape>> all;
        for (const entity::TableDesc* t : entity::tables::all()) {
            if (t->has_list_record()) all.emplace_back(t, entity::list_answer_shape(*t));
        }
        return all;
    }();
    // Tables are matched by head, not by the address of the description. The vector is const once
    // built, so the returned reference stays valid.
    for (const auto& [t, shape] : shapes)
        if (t->head == table.head) return shape;
    panic(std::string("no list record for ") + std::string(table.name()));
}

namespace {

// The select of every column of each described table, written once.
const std::string& select_all_of(const entity::TableDesc& table) {
    static const auto texts = [] {
        std::vector<std::pair<const entity::TableHead*, std::string>> all;
        for (const entity::TableDesc* t : entity::tables::all()) {
            all.emplace_back(t->head, entity::detail::select_all(t->name(), t->lines));
        }
        return all;
    }();
    for (const auto& [head, text] : texts)
        if (head == table.head) return text;
    panic(std::string("no description of ") + std::string(table.name()));
}

}  // namespace

const FilterValue* ListRequest::find(std::string_view name) const {
    for (const RequestField& f : filters)
        if (f.name == name) return &f.value;
    return nullptr;
}

namespace hooks {

// Adds no condition, yet has an effect: a hook is looked up first, so its field never reaches a
// column of the same name.
void not_applied(const entity::TableDesc&, const FilterValue&, const ListRequest&, Conditions&) {}

void collaborator_group(const entity::TableDesc& table, const FilterValue& value,
                        const ListRequest& request, Conditions& out) {
    const std::string_view co_no = column_of(table, "CO_NO");
    const std::int64_t number = std::get<std::int32_t>(value);
    const FilterValue* only = request.find("COLLABORATEUR_ONLY");
    // With the flag true, number 7 gives CO_NO <= 0 OR CO_NO = 7; with it false or absent, only
    // CO_NO = 7.
    if (only && std::get<bool>(*only)) {
        out.push_back({SqlTest{co_no, "<=", std::int64_t{0}}, SqlTest{co_no, "=", number}});
    } else {
        out.push_back({SqlTest{co_no, "=", number}});
    }
}

void customer_search(const entity::TableDesc& table, const FilterValue& value, const ListRequest&,
                     Conditions& out) {
    const std::string& text = text_of(value);
    std::string digits;
    // Removes blanks only, to match the REPLACE on the stored telephone: "01 23" searches the
    // number and name columns for %01 23% and the telephone for %0123%.
    for (char c : text)
        if (c != ' ') digits += c;
    const std::string pattern = "%" + text + "%";
    out.push_back({
        SqlTest{column_of(table, "CT_NUM"), "LIKE", pattern},
        SqlTest{column_of(table, "CT_INTITULE"), "LIKE", pattern},
        // The one fixed fragment: the telephone named bare, its blanks removed by SQLite.
        SqlTest{{}, "LIKE", "%" + digits + "%", "REPLACE(CT_TELEPHONE, ' ', '')"},
    });
}

void article_search(const entity::TableDesc& table, const FilterValue& value, const ListRequest&,
                    Conditions& out) {
    // Unlike the customer search, no % is added: the text is itself the LIKE pattern, so AB has to
    // match a whole value while %AB% matches anywhere in it.
    const std::string& pattern = text_of(value);
    out.push_back({
        SqlTest{column_of(table, "AR_REF"), "LIKE", pattern},
        SqlTest{column_of(table, "AR_DESIGN"), "LIKE", pattern},
        SqlTest{column_of(table, "AR_CODEBARRE"), "LIKE", pattern},
    });
}

}  // namespace hooks

ListStatement reference_list_statement(const entity::TableDesc& table, const ListRules& rules,
                                       const ListRequest& request) {
    Conditions conditions;
    for (const RequestField* f : in_rule_order(rules, request)) {
        // A hook takes precedence over a column of the same name; a field with neither is passed
        // over without an error.
        if (const FilterHook* hook = hook_of(rules, f->name)) {
            (*hook)(table, f->value, request, conditions);
        } else if (const entity::ColumnDesc* column = table.find(f->name)) {
            column_filter(*column, f->value, conditions);
        }
    }

    ListStatement s(select_all_of(table), table.name());
    // AND binds tighter than OR, so an OR group beside other terms needs parentheses: a AND b OR c
    // would read as (a AND b) OR c.
    const bool alone = conditions.size() == 1;
    for (std::vector<SqlTest>& group : conditions) {
        if (!group.empty() && group.front().op == "IN") {
            std::vector<SqlValue> values;
            for (SqlTest& t : group) values.push_back(std::move(t.value));
            // Only the values were moved out of the tests, so the column's name can still be read
            // from the first one.
            s.where_in(group.front().column, std::move(values));
        } else if (group.empty()) {
            s.where_never();  // an empty IN list
        } else if (group.size() == 1) {
            s.where_test(std::move(group.front()));
        } else {
            s.where_any(std::move(group), !alone);
        }
    }
    s.order_by(request.sort_column, request.sort_direction, {}, table.key().name);
    // Printed before the paging is added, so the line shows no LIMIT or OFFSET.
    if (request.debug) s.print_debug();
    if (auto page =
            ListStatement::page_of(request.paginated, request.page_size, request.page_number)) {
        s.limit(*page);
    }
    return s;
}

}  // namespace vtq::dao
