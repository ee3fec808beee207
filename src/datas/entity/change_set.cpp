/*
 * Tells a column value's kind and NULL state from the variant alone; the case numbers follow the
 * order of ColumnValue's alternatives.
 */
#include "datas/entity/change_set.hpp"

namespace vtq::entity {

ValueKind kind_of(const ColumnValue& value) {
    switch (value.index()) {
        case 0:
            return ValueKind::Int32;
        case 1:
            return ValueKind::Decimal;
        default:
            return ValueKind::Text;
    }
}

bool is_null(const ColumnValue& value) {
    return std::visit([](const auto& v) { return !v.has_value(); }, value);
}

}  // namespace vtq::entity
