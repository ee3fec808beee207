#pragma once
// The untyped JSON value: null, boolean, number (unsigned 64-bit for integers from 0, signed
// 64-bit for negative integers, finite double otherwise), string, array, or object whose members
// are held once per key in ascending byte order of the keys.
//
// A node is 16 bytes: strings up to 14 bytes sit inside it, longer ones and the elements of arrays
// and objects live in one exact-size heap block each, so a large body read into a tree costs
// little more than its own size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vtq::json {

struct Member;

class Value {
  public:
    enum class Kind : std::uint8_t { null, boolean, uint, sint, real, string, array, object };

    Value() noexcept { clear_storage(); }
    Value(std::nullptr_t) noexcept { clear_storage(); }
    explicit Value(bool b) noexcept;
    // A non-negative integer is always held as unsigned, a negative one as signed.
    static Value from_u64(std::uint64_t v) noexcept;
    static Value from_i64(std::int64_t v) noexcept;
    // x must be finite.
    static Value from_f64(double x) noexcept;
    static Value string(std::string_view s);
    static Value array();
    static Value object();

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { destroy(); }

    Kind kind() const noexcept;
    bool is_null() const noexcept { return tag() == Tag::null; }

    bool as_bool() const noexcept { return s_.scalar.b; }
    std::uint64_t as_u64() const noexcept { return s_.scalar.u; }
    std::int64_t as_i64() const noexcept { return s_.scalar.i; }
    double as_f64() const noexcept { return s_.scalar.d; }
    std::string_view as_string() const noexcept;

    // Arrays.
    std::span<const Value> items() const noexcept;
    std::span<Value> items() noexcept;
    void push_back(Value v);

    // Objects: members in ascending byte order of their keys.
    std::span<const Member> members() const noexcept;
    const Value* find(std::string_view key) const noexcept;
    // Adds the member, or replaces the value of the member with that key.
    void insert(std::string_view key, Value v);

    // Elements of an array, members of an object, 0 otherwise.
    std::size_t size() const noexcept;

    bool operator==(const Value& other) const noexcept;

    // Building blocks of the reader: an array or object made of `count` elements (or key/value
    // pairs laid out as key, value, key, value) relocated from `from`, which is left all null.
    // Object members are sorted; of repeated keys the last one stays.
    static Value adopt_array(Value* from, std::size_t count);
    static Value adopt_object(Value* from, std::size_t pairs);

  private:
    enum class Tag : std::uint8_t {
        null = 0,
        boolean,
        uint,
        sint,
        real,
        small_string,
        heap_string,
        array,
        object
    };
    static constexpr std::size_t kSmallMax = 14;
    struct Block;

    union Storage {
        struct {
            Tag tag;
            std::uint8_t len;
            char chars[kSmallMax];
        } small;
        struct {
            Tag tag;
            std::uint8_t pad[3];
            std::uint32_t len;
            char* ptr;
        } heap;
        struct {
            Tag tag;
            std::uint8_t pad[7];
            union {
                bool b;
                std::uint64_t u;
                std::int64_t i;
                double d;
                Block* block;
            };
        } scalar;
    };

    Tag tag() const noexcept { return s_.small.tag; }
    void clear_storage() noexcept;
    void destroy() noexcept;
    void copy_from(const Value& other);
    Block* grow(std::size_t min_capacity, std::size_t element_size);

    Storage s_;
};

static_assert(sizeof(Value) == 16);

struct Member {
    Value name;  // always a string
    Value value;
    std::string_view key() const noexcept { return name.as_string(); }
    bool operator==(const Member& other) const noexcept = default;
};

}  // namespace vtq::json
