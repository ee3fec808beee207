#pragma once
// The untyped JSON value: null, boolean, number (unsigned 64-bit for integers from 0, signed
// 64-bit for negative integers, finite double otherwise), string, array, or object whose members
// are held once per key in ascending byte order of the keys.
//
// A node is 16 bytes: strings up to 14 bytes sit inside it, longer ones and the elements of arrays
// and objects live in one exact-size block each. Values built by code own their blocks; a tree
// read from a body is laid out in one arena that its root owns, so reading and dropping a large
// body costs a few allocations, not one per node. Nodes inside such a tree are reached through
// const views only; copying one makes an independent value.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vtq::json {

struct Member;

// Bump allocation for one tree being read: chunks that grow from 1 KiB to 4 MiB, freed together
// (full-size chunks go to a small process-wide pool for the next large tree).
class ValueArena {
  public:
    ValueArena() = default;
    ValueArena(const ValueArena&) = delete;
    ValueArena& operator=(const ValueArena&) = delete;
    ~ValueArena();

    void* allocate(std::size_t bytes) {
        bytes = (bytes + 7) & ~std::size_t{7};
        if (bytes > left_) grow(bytes);
        void* p = next_;
        next_ += bytes;
        left_ -= bytes;
        return p;
    }

  private:
    void grow(std::size_t bytes);

    struct Chunk {
        void* data;
        std::size_t size;
    };
    std::vector<Chunk> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t chunk_size_ = 1024;
};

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
    static Value string(std::string_view s) {
        if (s.size() > kSmallMax) return heap_string(s);
        Value r;
        r.s_.small.tag = Tag::small_string;
        r.s_.small.len = static_cast<std::uint8_t>(s.size());
        __builtin_memcpy(r.s_.small.chars, s.data(), s.size());
        return r;
    }
    static Value array();
    static Value object();

    Value(const Value& other);
    Value(Value&& other) noexcept {
        s_ = other.s_;
        other.clear_storage();
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            destroy();
            s_ = other.s_;
            other.clear_storage();
        }
        return *this;
    }
    ~Value() { destroy(); }

    Kind kind() const noexcept;
    bool is_null() const noexcept { return tag() == Tag::null; }

    bool as_bool() const noexcept { return s_.scalar.b; }
    std::uint64_t as_u64() const noexcept { return s_.scalar.u; }
    std::int64_t as_i64() const noexcept { return s_.scalar.i; }
    double as_f64() const noexcept { return s_.scalar.d; }
    std::string_view as_string() const noexcept {
        if (tag() == Tag::small_string) return {s_.small.chars, s_.small.len};
        if (tag() == Tag::heap_string) return {s_.heap.ptr, s_.heap.len};
        return {};
    }

    // Arrays.
    std::span<const Value> items() const noexcept;
    void push_back(Value v);

    // Objects: members in ascending byte order of their keys.
    std::span<const Member> members() const noexcept;
    const Value* find(std::string_view key) const noexcept;
    // Adds the member, or replaces the value of the member with that key.
    void insert(std::string_view key, Value v);

    // Elements of an array, members of an object, 0 otherwise.
    std::size_t size() const noexcept;

    bool operator==(const Value& other) const noexcept;

    // Building blocks of the reader. Strings and blocks are placed in `arena`; the tree is then
    // handed its arena with attach_arena.
    static Value string_in(ValueArena& arena, std::string_view s);
    // An array of `count` elements relocated from `from`: those slots are then to be forgotten,
    // not destroyed.
    static Value adopt_array(ValueArena& arena, Value* from, std::size_t count);
    // An object from key/value pairs laid out key, value, key, value: input pair i becomes member
    // slot[i] (a permutation of 0..members-1); a pair whose slot is kDropped must already be
    // null. As for arrays, the slots are then forgotten.
    static constexpr std::uint32_t kDropped = 0xFFFFFFFFu;
    static Value adopt_members(ValueArena& arena, Value* from, std::size_t pairs,
                               const std::uint32_t* slot, std::size_t members);
    // In place, so that a node is written once where it stays: a null node becomes a string in
    // `arena`, a boolean or a number.
    void assign_string_in(ValueArena& arena, std::string_view s);
    void assign_bool(bool b) noexcept {
        destroy();
        s_.scalar.tag = Tag::boolean;
        s_.scalar.b = b;
    }
    void assign_u64(std::uint64_t v) noexcept {
        destroy();
        s_.scalar.tag = Tag::uint;
        s_.scalar.u = v;
    }
    void assign_i64(std::int64_t v) noexcept {
        if (v >= 0) return assign_u64(static_cast<std::uint64_t>(v));
        destroy();
        s_.scalar.tag = Tag::sint;
        s_.scalar.i = v;
    }
    void assign_f64(double x) noexcept {
        destroy();
        s_.scalar.tag = Tag::real;
        s_.scalar.d = x;
    }
    // Gives `tree`, built in `arena`, ownership of the arena.
    static void attach_arena(Value& tree, std::unique_ptr<ValueArena> arena);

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

    // Byte 1 of a heap string, array or object: where its memory lives.
    static constexpr std::uint8_t kInArena = 1;    // in an arena that another node owns
    static constexpr std::uint8_t kArenaRoot = 2;  // the root that owns the arena
    Tag tag() const noexcept { return s_.small.tag; }
    std::uint8_t flags() const noexcept {
        return tag() >= Tag::heap_string ? reinterpret_cast<const unsigned char*>(&s_)[1] : 0;
    }
    void set_flags(std::uint8_t f) noexcept { reinterpret_cast<unsigned char*>(&s_)[1] = f; }
    // Before a change: a node of a read tree becomes an owned copy.
    void make_owned();
    // All bytes zero: null.
    void clear_storage() noexcept { s_ = Storage{}; }
    // Only strings on the heap, arrays and objects hold memory.
    void destroy() noexcept {
        if (tag() >= Tag::heap_string) release();
        clear_storage();
    }
    void release() noexcept;
    static Value heap_string(std::string_view s);
    void copy_from(const Value& other);
    Block* grow(std::size_t min_capacity, std::size_t element_size);

    Storage s_;
};

static_assert(sizeof(Value) == 16);

// Byte order of keys: unsigned bytes compared in turn, a prefix before the longer key.
inline int compare_keys(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        __builtin_memcpy(&x, p + i, 8);
        __builtin_memcpy(&y, q + i, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    for (; i < n; ++i) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

struct Member {
    Value name;  // always a string
    Value value;
    std::string_view key() const noexcept { return name.as_string(); }
    bool operator==(const Member& other) const noexcept = default;
};

}  // namespace vtq::json
