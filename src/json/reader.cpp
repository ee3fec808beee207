// The readers into values: each kind of field, the untyped tree (read, or only checked), records
// through their descriptions, sequences and enumerations. They drive the scanner
// (json/tokenizer.cpp) and take their texts of failure from json/read_texts.hpp.
#include "json/reader.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "json/read_texts.hpp"

namespace vtq::json {

// Values still on the stack are destroyed one by one; those passed to forget() are already below
// the count's reach and belong to a finished array or object. The buffer comes from realloc, so it
// goes back through free, which accepts the null of a stack that never grew.
ValueStack::~ValueStack() {
    truncate(0);
    std::free(data_);
}

void ValueStack::grow() {
    // Capacity counts Values, not bytes: 256 at the first push, then 512, 1024 and so on. At the
    // first call data_ is null and realloc acts as malloc.
    const std::size_t capacity = capacity_ ? capacity_ * 2 : 256;
    // Values move byte for byte, so the buffer may be reallocated as raw memory.
    void* p = std::realloc(static_cast<void*>(data_), capacity * sizeof(Value));
    // A failed realloc leaves the old block alone, and data_ and capacity_ are not yet changed, so
    // the destructor can still release everything.
    if (!p) throw std::bad_alloc();
    data_ = static_cast<Value*>(p);
    capacity_ = capacity;
}

// ---------------------------------------------------------------------------- kinds

bool read_null(JsonReader& r, bool& is_null) {
    // One byte decides. Anything but 'n', the end of the body included, is left untaken with a
    // true result, so that the kind's own reader can read or refuse it.
    is_null = r.peek_ws() == 'n';
    if (!is_null) return true;
    r.eat();
    return r.parse_ident("ull");
}

bool read_bool(JsonReader& r, bool& out) {
    switch (r.peek_ws()) {
        case -1:
            return r.syntax_at_peek(kEofValue);
        case 't':
            r.eat();
            // Set before the remaining letters are checked, so `out` may have changed even when
            // the result is false.
            out = true;
            return r.parse_ident("rue");
        case 'f':
            r.eat();
            out = false;
            return r.parse_ident("alse");
        default:
            return r.invalid_type("a boolean");
    }
}

namespace {

// The number at the reader, or the kind's refusal of a non-number.
bool read_number_of_kind(JsonReader& r, Number& n, std::string_view expected) {
    const int c = r.peek_ws();
    if (c < 0) return r.syntax_at_peek(kEofValue);
    if (starts_number(c)) return r.parse_number(n);
    return r.invalid_type(expected);
}

// `as_value` separates a number of the right class but out of range from one of the wrong class.
// For i32, 3000000000 gives "invalid value: integer `3000000000`, expected i32", while 1.5 gives
// "invalid type: floating point `1.5`, expected i32".
bool refuse_number(JsonReader& r, const Number& n, bool as_value, std::string_view expected) {
    std::string message = as_value ? "invalid value: " : "invalid type: ";
    message.append(describe_number(n)).append(", expected ").append(expected);
    return r.data_here(std::move(message));
}

}  // namespace

bool read_i32(JsonReader& r, std::int32_t& out) {
    Number n;
    if (!read_number_of_kind(r, n, "i32")) return false;
    switch (n.kind) {
        case Number::Kind::uint:
            // A uint has no sign, so the upper bound is enough: 2147483647 passes, 2147483648 is
            // refused.
            if (n.u > 0x7FFFFFFFu) return refuse_number(r, n, true, "i32");
            out = static_cast<std::int32_t>(n.u);
            return true;
        case Number::Kind::sint:
            // A sint is negative, so the lower bound is enough: -2147483648 passes, -2147483649 is
            // refused.
            if (n.i < INT32_MIN) return refuse_number(r, n, true, "i32");
            out = static_cast<std::int32_t>(n.i);
            return true;
        case Number::Kind::real:
            return refuse_number(r, n, false, "i32");
    }
    return false;
}

bool read_u64(JsonReader& r, std::uint64_t& out) {
    Number n;
    if (!read_number_of_kind(r, n, "u64")) return false;
    switch (n.kind) {
        case Number::Kind::uint:
            out = n.u;
            return true;
        case Number::Kind::sint:
            // The scanner gives this kind to negative integers alone, so none of them fits. -0 is
            // classified as a float and takes the next case, with "invalid type" as its text.
            return refuse_number(r, n, true, "u64");
        case Number::Kind::real:
            return refuse_number(r, n, false, "u64");
    }
    return false;
}

bool read_f64(JsonReader& r, double& out) {
    Number n;
    if (!read_number_of_kind(r, n, "f64")) return false;
    switch (n.kind) {
        case Number::Kind::uint:
            // Integers above 2^53 may be rounded to a neighbouring double: 9007199254740993
            // becomes 9007199254740992. This is accepted without an error.
            out = static_cast<double>(n.u);
            break;
        case Number::Kind::sint:
            out = static_cast<double>(n.i);
            break;
        case Number::Kind::real:
            out = n.d;
            break;
    }
    return true;
}

bool read_text(JsonReader& r, std::string& out) {
    const int c = r.peek_ws();
    if (c < 0) return r.syntax_at_peek(kEofValue);
    if (c != '"') return r.invalid_type("a string");
    r.eat();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    // Copied, because the view lasts just until the reader's next string.
    out.assign(s);
    return true;
}

bool read_decimal(JsonReader& r, Decimal& out) {
    const int c = r.peek_ws();
    switch (c) {
        case -1:
            return r.syntax_at_peek(kEofValue);
        case '"': {
            r.eat();
            std::string_view s;
            if (!r.parse_string(s)) return false;
            auto d = Decimal::parse_text(s);
            // The scientific form is tried after the plain one has refused the text; when both
            // refuse, the message quotes the text as it was decoded.
            if (!d) d = Decimal::parse_scientific(s);
            if (!d) {
                std::string message = "invalid value: ";
                message.append(describe_string(s)).append(", expected ").append(kDecimalExpected);
                return r.data_here(std::move(message));
            }
            out = *d;
            return true;
        }
        case '[':
        case '{': {
            // Named at the bracket, after the array or object's end check ran over it.
            if (!r.enter()) return false;
            r.eat();
            std::string message = c == '[' ? "invalid type: sequence" : "invalid type: map";
            message.append(", expected ").append(kDecimalExpected);
            // The refusal is recorded before the end check runs. The reader keeps its first
            // failure, so whatever end_array or end_object meets inside the brackets cannot
            // replace this message; they just move the position that fix_position then takes.
            r.data_later(std::move(message));
            r.leave();
            if (c == '[') {
                r.end_array();
            } else {
                r.end_object();
            }
            r.fix_position();
            return false;
        }
        default:
            break;
    }
    if (!starts_number(c)) return r.invalid_type(kDecimalExpected);
    Number n;
    if (!r.parse_number(n)) return false;
    switch (n.kind) {
        case Number::Kind::uint:
            // Dereferenced without a test, which relies on from_parts accepting every 64-bit
            // magnitude when its last argument is 0.
            out = *Decimal::from_parts(false, n.u, 0);
            return true;
        case Number::Kind::sint:
            out = Decimal::from_int(n.i);
            return true;
        case Number::Kind::real: {
            auto d = Decimal::from_f64(n.d);
            // A float is the right class of input here, so one that Decimal cannot hold is an
            // invalid value, not an invalid type.
            if (!d) return refuse_number(r, n, true, kDecimalExpected);
            out = *d;
            return true;
        }
    }
    return false;
}

namespace {

// Builds an object from its key/value pairs in input order: sorted by key, the last of repeated
// keys kept. The order found is remembered for the next object at the same nesting level.
void place_members(JsonReader& r, ValueArena& arena, Value* kv, std::size_t n, Value& out) {
    // The cache is picked by the reader's current depth, so this must run before the caller gives
    // its nesting level back with leave().
    JsonReader::KeyOrder& cache = r.key_order();
    // Pairs lie flat: the key of pair i is at kv[2 * i], its value at kv[2 * i + 1].
    auto key = [kv](std::size_t i) { return kv[2 * i].as_string(); };
    if (cache.ends.size() == n && n > 0) {
        bool same = true;
        std::uint32_t start = 0;
        for (std::size_t i = 0; i < n && same; ++i) {
            const std::string_view k = key(i);
            const std::uint32_t end = cache.ends[i];
            // Keys are stored back to back, so a length is the difference of two ends. For "id"
            // and "name" the cache holds "idname" and the ends 2 and 6; the second key is the 4
            // bytes from offset 2. Comparing lengths first spares most byte comparisons when the
            // shapes differ.
            same = end - start == k.size() &&
                   compare_keys(k, std::string_view(cache.keys.data() + start, k.size())) == 0;
            start = end;
        }
        if (same) {
            // The same keys in the same input order sort the same way, so the remembered slots
            // apply as they are. An order is remembered just for objects without repeated keys,
            // hence all n pairs become members.
            out = Value::adopt_members(arena, kv, n, cache.slot.data(), n);
            return;
        }
    }
    // Sorting moves pair numbers, not the pairs. One scratch vector serves all levels because
    // nested objects are complete before their parent is placed.
    std::vector<std::uint32_t>& order = r.order_scratch();
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    auto less = [&](std::uint32_t a, std::uint32_t b) { return compare_keys(key(a), key(b)) < 0; };
    // Both branches must be stable: equal keys have to stay in input order for the last one to win
    // below. The insertion sort is stable since it shifts on strictly less, and it needs one
    // comparison per key when the keys arrive sorted.
    if (n <= 48) {
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint32_t v = order[i];
            std::size_t j = i;
            while (j > 0 && less(v, order[j - 1])) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = v;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), less);
    }
    cache.slot.resize(n);
    std::size_t members = 0;
    bool dropped = false;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t i = order[j];
        // Equal keys are now neighbours, the later input last. For {"b":1,"a":2,"b":3} the order
        // is 1, 0, 2: pair 1 gets slot 0, pair 0 is dropped because pair 2 has its key, and pair 2
        // gets slot 1, which leaves two members. The loop looks forward, so a cleared key is not
        // read again.
        if (j + 1 < n && key(order[j + 1]) == key(i)) {
            // A later pair with the same key replaces this one.
            kv[2 * i] = Value();
            kv[2 * i + 1] = Value();
            cache.slot[i] = Value::kDropped;
            dropped = true;
            continue;
        }
        cache.slot[i] = static_cast<std::uint32_t>(members++);
    }
    cache.keys.clear();
    cache.ends.clear();
    // After a drop some keys are null and the slots hold kDropped, so the cache stays empty and
    // cannot match the next object that has members. The keys must be copied here, before
    // adopt_members takes the pairs over.
    if (!dropped) {
        for (std::size_t i = 0; i < n; ++i) {
            cache.keys.append(key(i));
            cache.ends.push_back(static_cast<std::uint32_t>(cache.keys.size()));
        }
    }
    out = Value::adopt_members(arena, kv, n, cache.slot.data(), members);
}

}  // namespace

namespace {

// Children are gathered on the reader's shared stack above the height found on entry, and each
// level restores that height before it returns, on success and on failure. enter() bounds the
// recursion. After a failure `out` may hold a partial result, which read_value clears.
bool read_tree(JsonReader& r, Value& out, ValueArena& arena) {
    const int c = r.peek_ws();
    switch (c) {
        case -1:
            return r.syntax_at_peek(kEofValue);
        case 'n':
            r.eat();
            out = Value();
            return r.parse_ident("ull");
        case 't':
            r.eat();
            out.assign_bool(true);
            return r.parse_ident("rue");
        case 'f':
            r.eat();
            out.assign_bool(false);
            return r.parse_ident("alse");
        case '"': {
            r.eat();
            std::string_view s;
            if (!r.parse_string(s)) return false;
            out.assign_string_in(arena, s);
            return true;
        }
        case '[': {
            if (!r.enter()) return false;
            r.eat();
            auto& stack = r.value_stack();
            // For [1,[2,3]] on an empty stack the outer base is 0 and 1 is pushed; the inner base
            // is 1, 2 and 3 are pushed, adopted and forgotten, and the inner array then lands in
            // slot 1.
            const std::size_t base = stack.size();
            bool first = true;
            std::size_t index = 0;
            for (;;) {
                const auto step = r.next_element(first);
                if (step != JsonReader::Step::item) break;
                // Read into a local rather than a stack slot, because the recursive call may grow
                // the stack and move its buffer.
                Value v;
                r.push_index(index++);
                const bool ok = read_tree(r, v, arena);
                r.pop_segment();
                if (!ok) break;
                stack.push(std::move(v));
            }
            r.leave();
            // The loop ends the same way for a closing bracket and for an error; failed() tells
            // them apart. Truncating destroys the elements of this level, as deeper levels have
            // already removed theirs.
            if (r.failed() || !r.end_array()) {
                stack.truncate(base);
                return false;
            }
            out = Value::adopt_array(arena, stack.at(base), stack.size() - base);
            // The array now owns these elements; truncate would destroy them a second time.
            stack.forget(base);
            return true;
        }
        case '{': {
            if (!r.enter()) return false;
            r.eat();
            auto& stack = r.value_stack();
            const std::size_t base = stack.size();
            bool first = true;
            for (;;) {
                std::string_view key;
                const auto step = r.next_key(first, key);
                if (step != JsonReader::Step::item) break;
                Value name;
                name.assign_string_in(arena, key);
                // The colon belongs to the object being read: its error carries the object's
                // path, the key only the value's.
                if (!r.parse_colon()) break;
                Value v;
                // The path views the text held by `name`, since strings inside the value may
                // overwrite `key`. For the same reason `name` is moved to the stack after the
                // segment is popped.
                r.push_key(name.as_string());
                const bool ok = read_tree(r, v, arena);
                r.pop_segment();
                if (!ok) break;
                stack.push(std::move(name));
                stack.push(std::move(v));
            }
            // Members are placed while the level is still taken, as key_order() depends on it. If
            // end_object fails afterwards, the pairs are already forgotten and truncate has
            // nothing left to destroy.
            if (!r.failed()) {
                place_members(r, arena, stack.at(base), (stack.size() - base) / 2, out);
                stack.forget(base);
            }
            r.leave();
            if (r.failed() || !r.end_object()) {
                stack.truncate(base);
                return false;
            }
            return true;
        }
        default:
            break;
    }
    if (!starts_number(c)) return r.syntax_at_peek(kExpectedValue);
    Number n;
    if (!r.parse_number(n)) return false;
    switch (n.kind) {
        case Number::Kind::uint:
            out.assign_u64(n.u);
            break;
        case Number::Kind::sint:
            out.assign_i64(n.i);
            break;
        case Number::Kind::real:
            out.assign_f64(n.d);
            break;
    }
    return true;
}

}  // namespace

bool read_value(JsonReader& r, Value& out) {
    // One arena serves the whole tree and is attached to the root at the end, so it lives as long
    // as the value does.
    auto arena = std::make_unique<ValueArena>();
    if (!read_tree(r, out, *arena)) {
        // The partial tree is dropped while its arena still exists; the arena goes when the
        // function returns.
        out = Value();
        return false;
    }
    Value::attach_arena(out, std::move(arena));
    return true;
}

namespace {

// A value that is no array or object, at its first byte `c`, checked as read_tree reads it.
bool check_scalar(JsonReader& r, int c) {
    switch (c) {
        case -1:
            return r.syntax_at_peek(kEofValue);
        case 'n':
            r.eat();
            return r.parse_ident("ull");
        case 't':
            r.eat();
            return r.parse_ident("rue");
        case 'f':
            r.eat();
            return r.parse_ident("alse");
        case '"': {
            r.eat();
            std::string_view s;
            return r.parse_string(s);
        }
        default:
            break;
    }
    if (!starts_number(c)) return r.syntax_at_peek(kExpectedValue);
    Number n;
    // The number is converted in full and then dropped, so a number that read_tree would refuse is
    // refused here too.
    return r.parse_number(n);
}

// read_tree without the tree. The keys on the path are copied, one slot per nesting level, since
// the reader's own text of a key is overwritten by the strings that follow it.
bool check_tree(JsonReader& r, std::vector<std::string>& keys, std::size_t level) {
    const int c = r.peek_ws();
    switch (c) {
        case '[': {
            if (!r.enter()) return false;
            r.eat();
            bool first = true;
            std::size_t index = 0;
            for (;;) {
                const auto step = r.next_element(first);
                if (step != JsonReader::Step::item) break;
                r.push_index(index++);
                const bool ok = check_tree(r, keys, level + 1);
                r.pop_segment();
                if (!ok) break;
            }
            r.leave();
            return !r.failed() && r.end_array();
        }
        case '{': {
            if (!r.enter()) return false;
            r.eat();
            // Grows within the capacity check_value reserved. A reallocation would move the
            // strings and leave the outer path segments with dangling views.
            if (keys.size() <= level) keys.resize(level + 1);
            bool first = true;
            for (;;) {
                std::string_view key;
                const auto step = r.next_key(first, key);
                if (step != JsonReader::Step::item) break;
                // The slot is reused for each key of this object, which is fine because the
                // previous key's segment has been popped by now.
                keys[level].assign(key);
                // The colon under the object's path, the value under its key, as read_tree.
                if (!r.parse_colon()) break;
                r.push_key(keys[level]);
                const bool ok = check_tree(r, keys, level + 1);
                r.pop_segment();
                if (!ok) break;
            }
            r.leave();
            return !r.failed() && r.end_object();
        }
        default:
            return check_scalar(r, c);
    }
}

}  // namespace

bool check_value(JsonReader& r) {
    // A scalar needs no key slots: most values checked on their own (a null, an unknown key's
    // value) are scalars, too many for a set-up each.
    const int c = r.peek_ws();
    if (c != '[' && c != '{') return check_scalar(r, c);
    // Never reallocated: the nesting budget bounds the levels, and the path holds views of them.
    std::vector<std::string> keys;
    keys.reserve(JsonReader::kNestingBudget + 1);
    return check_tree(r, keys, 0);
}

namespace {

bool read_object_form(JsonReader& r, const RecordOps& ops, void* record) {
    // One bit per field: field 70 is bit 6 of word 1. Four words cover 256 fields, so a
    // description must not have more.
    std::uint64_t seen[4] = {};
    bool first = true;
    std::size_t last = ops.count;  // the field of the last known key
    for (;;) {
        std::string_view key;
        const auto step = r.next_key(first, key);
        if (step == JsonReader::Step::failed) return false;
        if (step == JsonReader::Step::end) break;
        // Two guesses at the next key, each compared before the full lookup. With fields id, name,
        // age the first key is tried as "id" (field order) and "age" (byte order); after "name"
        // the field guess is "age", and the byte guess is the count, meaning none.
        const std::size_t in_fields = last == ops.count ? 0 : last + 1;
        const std::size_t in_bytes = last == ops.count ? ops.byte_first : ops.byte_next[last];
        std::size_t index;
        if (in_fields < ops.count && ops.keys[in_fields] == key) {
            index = in_fields;
        } else if (in_bytes < ops.count && ops.keys[in_bytes] == key) {
            index = in_bytes;
        } else {
            index = ops.lookup(key);
        }
        // An unknown key leaves `last` alone, so the guesses still hold after extra keys in the
        // middle of a record.
        if (index < ops.count) last = index;
        if (index >= ops.count) {
            // The key stays valid: skipping reads no string into the scratch text. The colon is
            // the record's step (its error carries the record's path); an error inside the
            // skipped value carries the key.
            if (!r.parse_colon()) return false;
            r.push_key(key);
            const bool ok = r.skip_value();
            r.pop_segment();
            if (!ok) return false;
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << (index % 64);
        if (seen[index / 64] & bit) {
            std::string message = "duplicate field `";
            message.append(ops.keys[index]).append("`");
            // Refused before the colon and without a pushed key, so the error carries the record's
            // path.
            return r.data_later(std::move(message));
        }
        seen[index / 64] |= bit;
        if (!r.parse_colon()) return false;
        // The description's own text is pushed, not `key`, because strings read inside the value
        // may overwrite the decoded key.
        r.push_key(ops.keys[index]);
        const bool ok = ops.read_field(r, record, index);
        r.pop_segment();
        if (!ok) return false;
    }
    // Reached at the closing brace. When several required keys are absent, the first in field
    // order is the one named.
    for (std::size_t i = 0; i < ops.count; ++i) {
        if (ops.required[i] && !(seen[i / 64] & (std::uint64_t{1} << (i % 64)))) {
            std::string message = "missing field `";
            message.append(ops.keys[i]).append("`");
            return r.data_later(std::move(message));
        }
    }
    return true;
}

bool read_array_form(JsonReader& r, const RecordOps& ops, void* record) {
    bool first = true;
    for (std::size_t i = 0; i < ops.count; ++i) {
        const auto step = r.next_element(first);
        if (step == JsonReader::Step::failed) return false;
        // Here `i` equals the number of elements read: two values for a three-field record give
        // "invalid length 2, expected struct", then the name and "with 3 elements". Elements
        // beyond the count are left for end_array in read_record.
        if (step == JsonReader::Step::end) {
            std::string message = "invalid length ";
            message.append(std::to_string(i)).append(", expected struct ").append(ops.name);
            message.append(" with ").append(std::to_string(ops.count)).append(" elements");
            return r.data_later(std::move(message));
        }
        r.push_index(i);
        const bool ok = ops.read_field(r, record, i);
        r.pop_segment();
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool read_record(JsonReader& r, const RecordOps& ops, void* record) {
    const int c = r.peek_ws();
    if (c < 0) return r.syntax_at_peek(kEofValue);
    if (c == '{' || (c == '[' && ops.array_form)) {
        if (!r.enter()) return false;
        r.eat();
        if (c == '{') {
            // The result is ignored on purpose: the reader holds the failure, and the end check
            // must run either way, because errors from data_later get their position from where it
            // stops. The order form, leave, end check, fix_position matters, and failed() gives
            // the outcome.
            read_object_form(r, ops, record);
            r.leave();
            r.end_object();
        } else {
            read_array_form(r, ops, record);
            r.leave();
            r.end_array();
        }
        r.fix_position();
        return !r.failed();
    }
    std::string expected = "struct ";
    expected.append(ops.name);
    return r.invalid_type(expected);
}

bool read_sequence(JsonReader& r, void* container, bool (*read_element)(JsonReader&, void*)) {
    const int c = r.peek_ws();
    if (c < 0) return r.syntax_at_peek(kEofValue);
    if (c != '[') return r.invalid_type("a sequence");
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    std::size_t index = 0;
    for (;;) {
        const auto step = r.next_element(first);
        if (step != JsonReader::Step::item) break;
        r.push_index(index++);
        // Nothing is rolled back on failure, so the container keeps what was appended before the
        // error.
        const bool ok = read_element(r, container);
        r.pop_segment();
        if (!ok) break;
    }
    r.leave();
    r.end_array();
    r.fix_position();
    return !r.failed();
}

namespace {

bool read_variant_name(JsonReader& r, const std::string_view* names, std::size_t count,
                       std::size_t& index) {
    const int c = r.peek_ws();
    if (c < 0) return r.syntax_at_peek(kEofValue);
    if (c != '"') return r.invalid_type("variant identifier");
    r.eat();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    // Names match whole and by exact bytes, and the first match wins. `index` is left untouched
    // when none matches.
    for (std::size_t i = 0; i < count; ++i) {
        if (names[i] == s) {
            index = i;
            return true;
        }
    }
    std::string message = "unknown variant `";
    message.append(s).append("`, expected ").append(one_of(names, count));
    return r.data_here(std::move(message));
}

}  // namespace

bool read_enum(JsonReader& r, const std::string_view* names, std::size_t count,
               std::size_t& index) {
    const int c = r.peek_ws();
    if (c == '"') return read_variant_name(r, names, count, index);
    if (c < 0) return r.syntax_at_peek(kEofValue);
    // Other kinds get a plain syntax error here, not the "invalid type" refusal of the other
    // readers.
    if (c != '{') return r.syntax_at_peek(kExpectedValue);
    // {"name": null}: the name as the one key, null as its value.
    if (!r.enter()) return false;
    r.eat();
    // The colon is read after the name is known, so names[index] below is used just when `index`
    // was set.
    bool ok = read_variant_name(r, names, count, index) && r.parse_colon();
    if (ok) {
        r.push_key(names[index]);
        const int v = r.peek_ws();
        if (v < 0) {
            ok = r.syntax_at_peek(kEofValue);
        } else if (v == 'n') {
            r.eat();
            ok = r.parse_ident("ull");
        } else {
            ok = r.invalid_type("unit");
        }
        r.pop_segment();
    }
    r.leave();
    // Unlike read_record, no end check follows a failure; the error already has its position.
    if (!ok) return false;
    const int end = r.peek_ws();
    if (end == '}') {
        r.eat();
        return true;
    }
    // One key is the limit: in {"name": null, "x": null} the comma fails here as an expected
    // value, while a body that stops after null fails as an unfinished object.
    return r.syntax_here(end < 0 ? kEofObject : kExpectedValue);
}

}  // namespace vtq::json
