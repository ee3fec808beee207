/*
 * Writes one journal record through the same write_record call the list template uses.
 */
#include "dtos/list_writers.hpp"

namespace vtq::dtos {

void vtq_zticktrace_model_to_json(const entity::VtqZTickTrace& record, std::string& out) {
    json::JsonWriter w(out);
    json::write_record(w, record);
}

}  // namespace vtq::dtos
