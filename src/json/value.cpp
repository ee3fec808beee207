#include "json/value.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace vtq::json {

// Header of the heap block of an array or object; the elements follow it.
struct Value::Block {
    std::uint32_t size;
    std::uint32_t capacity;
};

namespace {

template <class T>
T* elements_of(void* block) {
    return reinterpret_cast<T*>(static_cast<char*>(block) + sizeof(std::uint64_t));
}

void* allocate_block(std::size_t capacity, std::size_t element_size) {
    void* p = ::operator new(sizeof(std::uint64_t) + capacity * element_size);
    return p;
}

// Byte order of keys: unsigned bytes, a prefix before the longer key.
bool key_less(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    return c < 0 || (c == 0 && a.size() < b.size());
}

}  // namespace

void Value::clear_storage() noexcept { std::memset(static_cast<void*>(&s_), 0, sizeof s_); }

Value::Value(bool b) noexcept {
    clear_storage();
    s_.scalar.tag = Tag::boolean;
    s_.scalar.b = b;
}

Value Value::from_u64(std::uint64_t v) noexcept {
    Value r;
    r.s_.scalar.tag = Tag::uint;
    r.s_.scalar.u = v;
    return r;
}

Value Value::from_i64(std::int64_t v) noexcept {
    if (v >= 0) return from_u64(static_cast<std::uint64_t>(v));
    Value r;
    r.s_.scalar.tag = Tag::sint;
    r.s_.scalar.i = v;
    return r;
}

Value Value::from_f64(double x) noexcept {
    Value r;
    r.s_.scalar.tag = Tag::real;
    r.s_.scalar.d = x;
    return r;
}

Value Value::string(std::string_view str) {
    Value r;
    if (str.size() <= kSmallMax) {
        r.s_.small.tag = Tag::small_string;
        r.s_.small.len = static_cast<std::uint8_t>(str.size());
        if (!str.empty()) std::memcpy(r.s_.small.chars, str.data(), str.size());
    } else {
        char* p = static_cast<char*>(::operator new(str.size()));
        std::memcpy(p, str.data(), str.size());
        r.s_.heap.tag = Tag::heap_string;
        r.s_.heap.len = static_cast<std::uint32_t>(str.size());
        r.s_.heap.ptr = p;
    }
    return r;
}

Value Value::array() {
    Value r;
    r.s_.scalar.tag = Tag::array;
    r.s_.scalar.block = nullptr;
    return r;
}

Value Value::object() {
    Value r;
    r.s_.scalar.tag = Tag::object;
    r.s_.scalar.block = nullptr;
    return r;
}

Value::Value(const Value& other) { copy_from(other); }

Value::Value(Value&& other) noexcept {
    std::memcpy(static_cast<void*>(&s_), &other.s_, sizeof s_);
    other.clear_storage();
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        destroy();
        std::memcpy(static_cast<void*>(&s_), &other.s_, sizeof s_);
        other.clear_storage();
    }
    return *this;
}

void Value::destroy() noexcept {
    switch (tag()) {
        case Tag::heap_string:
            ::operator delete(s_.heap.ptr);
            break;
        case Tag::array:
            if (Block* b = s_.scalar.block) {
                Value* v = elements_of<Value>(b);
                for (std::uint32_t i = 0; i < b->size; ++i) v[i].~Value();
                ::operator delete(b);
            }
            break;
        case Tag::object:
            if (Block* b = s_.scalar.block) {
                Member* m = elements_of<Member>(b);
                for (std::uint32_t i = 0; i < b->size; ++i) m[i].~Member();
                ::operator delete(b);
            }
            break;
        default:
            break;
    }
    clear_storage();
}

void Value::copy_from(const Value& other) {
    clear_storage();
    switch (other.tag()) {
        case Tag::heap_string:
            *this = string(other.as_string());
            break;
        case Tag::array: {
            *this = array();
            const Block* ob = other.s_.scalar.block;
            if (ob && ob->size) {
                Block* b = static_cast<Block*>(allocate_block(ob->size, sizeof(Value)));
                b->size = 0;
                b->capacity = ob->size;
                s_.scalar.block = b;
                const Value* src = elements_of<Value>(const_cast<Block*>(ob));
                Value* dst = elements_of<Value>(b);
                for (std::uint32_t i = 0; i < ob->size; ++i) {
                    new (dst + i) Value(src[i]);
                    ++b->size;
                }
            }
            break;
        }
        case Tag::object: {
            *this = object();
            const Block* ob = other.s_.scalar.block;
            if (ob && ob->size) {
                Block* b = static_cast<Block*>(allocate_block(ob->size, sizeof(Member)));
                b->size = 0;
                b->capacity = ob->size;
                s_.scalar.block = b;
                const Member* src = elements_of<Member>(const_cast<Block*>(ob));
                Member* dst = elements_of<Member>(b);
                for (std::uint32_t i = 0; i < ob->size; ++i) {
                    new (dst + i) Member(src[i]);
                    ++b->size;
                }
            }
            break;
        }
        default:
            std::memcpy(static_cast<void*>(&s_), &other.s_, sizeof s_);
            break;
    }
}

Value::Kind Value::kind() const noexcept {
    switch (tag()) {
        case Tag::null:
            return Kind::null;
        case Tag::boolean:
            return Kind::boolean;
        case Tag::uint:
            return Kind::uint;
        case Tag::sint:
            return Kind::sint;
        case Tag::real:
            return Kind::real;
        case Tag::small_string:
        case Tag::heap_string:
            return Kind::string;
        case Tag::array:
            return Kind::array;
        case Tag::object:
            return Kind::object;
    }
    return Kind::null;
}

std::string_view Value::as_string() const noexcept {
    if (tag() == Tag::small_string) return {s_.small.chars, s_.small.len};
    if (tag() == Tag::heap_string) return {s_.heap.ptr, s_.heap.len};
    return {};
}

std::span<const Value> Value::items() const noexcept {
    if (tag() != Tag::array || !s_.scalar.block) return {};
    return {elements_of<Value>(s_.scalar.block), s_.scalar.block->size};
}

std::span<Value> Value::items() noexcept {
    if (tag() != Tag::array || !s_.scalar.block) return {};
    return {elements_of<Value>(s_.scalar.block), s_.scalar.block->size};
}

std::span<const Member> Value::members() const noexcept {
    if (tag() != Tag::object || !s_.scalar.block) return {};
    return {elements_of<Member>(s_.scalar.block), s_.scalar.block->size};
}

std::size_t Value::size() const noexcept {
    if ((tag() == Tag::array || tag() == Tag::object) && s_.scalar.block) {
        return s_.scalar.block->size;
    }
    return 0;
}

Value::Block* Value::grow(std::size_t min_capacity, std::size_t element_size) {
    Block* old = s_.scalar.block;
    const std::size_t size = old ? old->size : 0;
    const std::size_t capacity = old ? old->capacity : 0;
    if (capacity >= min_capacity) return old;
    const std::size_t new_capacity = std::max<std::size_t>({min_capacity, capacity * 2, 4});
    Block* b = static_cast<Block*>(allocate_block(new_capacity, element_size));
    b->size = static_cast<std::uint32_t>(size);
    b->capacity = static_cast<std::uint32_t>(new_capacity);
    if (old) {
        // Values and members are relocatable byte for byte.
        std::memcpy(elements_of<char>(b), elements_of<char>(old), size * element_size);
        ::operator delete(old);
    }
    s_.scalar.block = b;
    return b;
}

void Value::push_back(Value v) {
    if (tag() != Tag::array) *this = array();
    Block* b = grow(size() + 1, sizeof(Value));
    new (elements_of<Value>(b) + b->size) Value(std::move(v));
    ++b->size;
}

const Value* Value::find(std::string_view key) const noexcept {
    auto ms = members();
    auto it = std::lower_bound(ms.begin(), ms.end(), key, [](const Member& m, std::string_view k) {
        return key_less(m.key(), k);
    });
    if (it != ms.end() && it->key() == key) return &it->value;
    return nullptr;
}

void Value::insert(std::string_view key, Value v) {
    if (tag() != Tag::object) *this = object();
    Member* first = s_.scalar.block ? elements_of<Member>(s_.scalar.block) : nullptr;
    const std::size_t n = size();
    Member* pos = std::lower_bound(first, first + n, key, [](const Member& m, std::string_view k) {
        return key_less(m.key(), k);
    });
    if (pos != first + n && pos->key() == key) {
        pos->value = std::move(v);
        return;
    }
    const std::size_t at = static_cast<std::size_t>(pos - first);
    Block* b = grow(n + 1, sizeof(Member));
    Member* m = elements_of<Member>(b);
    std::memmove(static_cast<void*>(m + at + 1), m + at, (n - at) * sizeof(Member));
    // The slot now holds stale bytes; construct over it without destroying them.
    new (m + at) Member{string(key), std::move(v)};
    ++b->size;
}

bool Value::operator==(const Value& other) const noexcept {
    const Kind k = kind();
    if (k != other.kind()) return false;
    switch (k) {
        case Kind::null:
            return true;
        case Kind::boolean:
            return as_bool() == other.as_bool();
        case Kind::uint:
            return as_u64() == other.as_u64();
        case Kind::sint:
            return as_i64() == other.as_i64();
        case Kind::real:
            return as_f64() == other.as_f64();
        case Kind::string:
            return as_string() == other.as_string();
        case Kind::array: {
            auto a = items(), b = other.items();
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
        case Kind::object: {
            auto a = members(), b = other.members();
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
    }
    return false;
}

Value Value::adopt_array(Value* from, std::size_t count) {
    Value r = array();
    if (count == 0) return r;
    Block* b = static_cast<Block*>(allocate_block(count, sizeof(Value)));
    b->size = static_cast<std::uint32_t>(count);
    b->capacity = static_cast<std::uint32_t>(count);
    std::memcpy(static_cast<void*>(elements_of<Value>(b)), from, count * sizeof(Value));
    std::memset(static_cast<void*>(from), 0, count * sizeof(Value));
    r.s_.scalar.block = b;
    return r;
}

Value Value::adopt_object(Value* from, std::size_t pairs) {
    static_assert(sizeof(Member) == 2 * sizeof(Value));
    Value r = object();
    if (pairs == 0) return r;
    Block* b = static_cast<Block*>(allocate_block(pairs, sizeof(Member)));
    b->size = static_cast<std::uint32_t>(pairs);
    b->capacity = static_cast<std::uint32_t>(pairs);
    r.s_.scalar.block = b;
    Member* m = elements_of<Member>(b);
    std::memcpy(static_cast<void*>(m), from, pairs * sizeof(Member));
    std::memset(static_cast<void*>(from), 0, pairs * sizeof(Member));

    // Stable sort by key, so that of equal keys the last one received ends a run.
    auto less = [](const Member& a, const Member& c) { return key_less(a.key(), c.key()); };
    bool sorted = true;
    for (std::size_t i = 1; i < pairs && sorted; ++i) sorted = !less(m[i], m[i - 1]);
    if (!sorted) {
        if (pairs <= 32) {
            for (std::size_t i = 1; i < pairs; ++i) {
                if (!less(m[i], m[i - 1])) continue;
                alignas(Member) unsigned char tmp[sizeof(Member)];
                std::memcpy(tmp, static_cast<void*>(m + i), sizeof(Member));
                const Member& t = *reinterpret_cast<const Member*>(tmp);
                std::size_t j = i;
                while (j > 0 && less(t, m[j - 1])) --j;
                std::memmove(static_cast<void*>(m + j + 1), m + j, (i - j) * sizeof(Member));
                std::memcpy(static_cast<void*>(m + j), tmp, sizeof(Member));
            }
        } else {
            std::stable_sort(m, m + pairs, less);
        }
    }
    // Keep the last member of each run of equal keys.
    std::size_t out = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        if (i + 1 < pairs && m[i + 1].key() == m[i].key()) {
            m[i].~Member();
            continue;
        }
        if (out != i) {
            std::memcpy(static_cast<void*>(m + out), m + i, sizeof(Member));
        }
        ++out;
    }
    b->size = static_cast<std::uint32_t>(out);
    return r;
}

}  // namespace vtq::json
