/*
 * Builds, copies, changes and frees the nodes of a JSON tree. Memory comes from two places: nodes
 * changed through push_back and insert own heap blocks, while the reader functions at the end
 * place strings and blocks in a ValueArena and mark the nodes with a flag. That flag steers the
 * rest: release leaves flagged memory to the arena, and make_owned turns a flagged node into a
 * heap copy before a change. A reader fills the arena first and calls attach_arena last, after
 * which destroying the root frees the whole tree. Chunks of the largest regular size pass between
 * arenas through a pool shared under a mutex.
 */
#include "json/value.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace vtq::json {

// Header of the heap block of an array or object; the elements follow it.
struct Value::Block {
    // Elements in use; the slots from here up to capacity are raw memory and must not be read or
    // destroyed.
    std::uint32_t size;
    std::uint32_t capacity;
};

namespace {

// Before the block of a tree's root: the arena that the root owns.
constexpr std::size_t kRootPrefix = 16;

// Skips the eight bytes of the two 32-bit counters, so elements start right after the Block
// header.
template <class T>
T* elements_of(void* block) {
    return reinterpret_cast<T*>(static_cast<char*>(block) + sizeof(std::uint64_t));
}

// Returns raw memory: the caller must set size and capacity and construct the elements. Three
// values of 16 bytes take 8 + 48 = 56 bytes.
void* allocate_block(std::size_t capacity, std::size_t element_size) {
    void* p = ::operator new(sizeof(std::uint64_t) + capacity * element_size);
    return p;
}

bool key_less(std::string_view a, std::string_view b) noexcept { return compare_keys(a, b) < 0; }

}  // namespace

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
    // Keeps one representation per integer: 5 becomes uint whichever factory made it, so
    // operator==, which compares kinds first, finds the two equal.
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

// Reached from string() for text over 14 bytes. The flag byte stays zero from the default
// constructor, which tells release that this node must delete the characters itself.
Value Value::heap_string(std::string_view str) {
    Value r;
    char* p = static_cast<char*>(::operator new(str.size()));
    std::memcpy(p, str.data(), str.size());
    r.s_.heap.tag = Tag::heap_string;
    r.s_.heap.len = static_cast<std::uint32_t>(str.size());
    r.s_.heap.ptr = p;
    return r;
}

Value Value::array() {
    Value r;
    r.s_.scalar.tag = Tag::array;
    // A null block stands for an empty array, so nothing is allocated until the first push_back.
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

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // Copying before anything is destroyed lets other be a node inside this very tree, and
        // leaves this value unchanged if an allocation throws.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

namespace {

// Large chunks are asked for as transparent huge pages: a large tree then costs one page fault
// per 2 MiB instead of one per 4 KiB.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;

void* allocate_chunk(std::size_t size) {
    if (size >= kHugePage) {
        // aligned_alloc is given a multiple of the alignment: 5 MiB becomes 6 MiB, while 4 MiB
        // stays as it is.
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        // Only a hint: if the kernel declines, the memory works the same with ordinary pages.
        madvise(p, rounded, MADV_HUGEPAGE);
#endif
        return p;
    }
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

// Full-size chunks of finished trees, kept (up to 256 MiB) for the next large body: fresh memory
// costs more to fault in and clear than reading the JSON itself. (Handing their pages back with
// MADV_FREE would split the huge pages and lose that gain.)
class ChunkPool {
  public:
    static constexpr std::size_t kMaxChunks = 64;  // 256 MiB

    // Hands out the chunk given back last, with its old contents, or null when the pool is empty
    // and the caller must allocate.
    void* take() {
        std::lock_guard lock(mutex_);
        if (chunks_.empty()) return nullptr;
        void* c = chunks_.back();
        chunks_.pop_back();
        return c;
    }
    // False means the pool is full and the chunk still belongs to the caller, who has to free it.
    bool give(void* chunk) {
        std::lock_guard lock(mutex_);
        if (chunks_.size() >= kMaxChunks) return false;
        chunks_.push_back(chunk);
        return true;
    }

  private:
    std::mutex mutex_;
    std::vector<void*> chunks_;
};

ChunkPool& chunk_pool() {
    // Never destroyed: arenas may be freed during static destruction.
    static ChunkPool* pool = new ChunkPool;
    return *pool;
}

}  // namespace

// Frees raw chunks without running node destructors, so a node placed in the arena must not own
// heap memory of its own.
ValueArena::~ValueArena() {
    for (const Chunk& c : chunks_) {
        // Only chunks of exactly 4 MiB are pooled, because take() hands them out without a size.
        // An oversized chunk made for one big request is freed.
        if (c.size == kMaxChunk && chunk_pool().give(c.data)) continue;
        std::free(c.data);
    }
}

void ValueArena::grow(std::size_t bytes) {
    // A request larger than the regular size gets a chunk of its own length. With chunk_size_ at
    // 1024, a request for 5000 bytes gets 5000, and the next regular size is 2048. What was left
    // of the previous chunk stays unused.
    const std::size_t size = std::max(chunk_size_, bytes);
    // Room for the record is made before the chunk is obtained, so push_back cannot throw and lose
    // the chunk.
    if (chunks_.size() == chunks_.capacity()) chunks_.reserve(chunks_.size() * 2 + 8);
    void* chunk = size == kMaxChunk ? chunk_pool().take() : nullptr;
    if (!chunk) chunk = allocate_chunk(size);
    chunks_.push_back({chunk, size});
    next_ = static_cast<char*>(chunk);
    left_ = size;
    chunk_size_ = std::min(chunk_size_ * 2, kMaxChunk);
}

// Frees what the node holds; destroy() calls it only for heap strings, arrays and objects, and
// zeroes the node afterwards. Flagged nodes leave early, without visiting their children.
void Value::release() noexcept {
    if (const std::uint8_t f = flags()) {
        // A read tree: its memory goes with the arena, which only the root frees.
        if ((f & kArenaRoot) && s_.scalar.block) {
            ValueArena* arena;
            // attach_arena stored the arena's pointer 16 bytes before the root's block. Deleting
            // the arena frees that block too, so the block must not be touched afterwards.
            std::memcpy(&arena, reinterpret_cast<char*>(s_.scalar.block) - kRootPrefix,
                        sizeof arena);
            delete arena;
        }
        return;
    }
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

// Expects a node that holds nothing, since the storage is overwritten without being freed. Flags
// are not carried over for strings, arrays and objects: each gets heap memory of its own, down
// through the nested values, so the copy outlives the source's arena.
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
                // Capacity is exactly the source's size, so the first push_back or insert of a new
                // key after a copy reallocates.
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
            // Scalars and small strings lie wholly within the 16 bytes, so a byte copy is
            // complete.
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

std::span<const Value> Value::items() const noexcept {
    // Any other kind yields an empty span, as does an array without a block. The span points into
    // the block, so a later push_back that reallocates invalidates it.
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

// Ensures room for min_capacity elements and returns the block, which may have moved. The node
// must already own its block, because the old one goes to operator delete; that is why callers run
// make_owned first.
Value::Block* Value::grow(std::size_t min_capacity, std::size_t element_size) {
    Block* old = s_.scalar.block;
    const std::size_t size = old ? old->size : 0;
    const std::size_t capacity = old ? old->capacity : 0;
    if (capacity >= min_capacity) return old;
    // Doubling keeps repeated appends cheap: capacities run 4, 8, 16. A copied array of 5 that
    // needs a sixth slot gets max(6, 10, 4) = 10.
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

// Copies the whole subtree, not just this level. On the root, the move assignment then deletes the
// arena, so pointers and views into the old tree become invalid.
void Value::make_owned() {
    if (flags()) {
        Value copy(*this);
        *this = std::move(copy);
    }
}

// Taking v by value means an element of this same array can be passed: it is copied before the
// block moves.
void Value::push_back(Value v) {
    // Any other kind is discarded and replaced by an empty array.
    if (tag() != Tag::array) *this = array();
    make_owned();
    Block* b = grow(size() + 1, sizeof(Value));
    new (elements_of<Value>(b) + b->size) Value(std::move(v));
    ++b->size;
}

const Value* Value::find(std::string_view key) const noexcept {
    auto ms = members();
    // Binary search, which relies on members being sorted by the same key_less order that insert
    // and the reader keep.
    auto it = std::lower_bound(ms.begin(), ms.end(), key, [](const Member& m, std::string_view k) {
        return key_less(m.key(), k);
    });
    if (it != ms.end() && it->key() == key) return &it->value;
    return nullptr;
}

void Value::insert(std::string_view key, Value v) {
    if (tag() != Tag::object) *this = object();
    make_owned();
    // Read only after make_owned, which may have replaced the block.
    Member* first = s_.scalar.block ? elements_of<Member>(s_.scalar.block) : nullptr;
    const std::size_t n = size();
    Member* pos = std::lower_bound(first, first + n, key, [](const Member& m, std::string_view k) {
        return key_less(m.key(), k);
    });
    if (pos != first + n && pos->key() == key) {
        pos->value = std::move(v);
        return;
    }
    // Kept as an index because grow may move the block and leave pos dangling.
    const std::size_t at = static_cast<std::size_t>(pos - first);
    Block* b = grow(n + 1, sizeof(Member));
    Member* m = elements_of<Member>(b);
    // Members shift as raw bytes, and memmove is needed since the ranges overlap. With n = 3 and
    // at = 1, two members move from slots 1 and 2 to 2 and 3.
    std::memmove(static_cast<void*>(m + at + 1), m + at, (n - at) * sizeof(Member));
    // The slot now holds stale bytes; construct over it without destroying them.
    new (m + at) Member{string(key), std::move(v)};
    ++b->size;
}

bool Value::operator==(const Value& other) const noexcept {
    const Kind k = kind();
    // Kinds must match, so the integer 1 and the real 1.0 are unequal.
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
            // Comparing position by position is enough because both sides hold their keys in the
            // same sorted order.
            auto a = members(), b = other.members();
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
    }
    return false;
}

Value Value::string_in(ValueArena& arena, std::string_view str) {
    Value r;
    r.assign_string_in(arena, str);
    return r;
}

void Value::assign_string_in(ValueArena& arena, std::string_view str) {
    // The node is cleared first, so str must not view this node's own characters.
    destroy();
    if (str.size() <= kSmallMax) {
        s_.small.tag = Tag::small_string;
        s_.small.len = static_cast<std::uint8_t>(str.size());
        std::memcpy(s_.small.chars, str.data(), str.size());
        return;
    }
    char* p = static_cast<char*>(arena.allocate(str.size()));
    std::memcpy(p, str.data(), str.size());
    s_.heap.tag = Tag::heap_string;
    s_.heap.len = static_cast<std::uint32_t>(str.size());
    s_.heap.ptr = p;
    // Without the flag, release would pass an arena pointer to operator delete.
    set_flags(kInArena);
}

// Elements move as raw bytes, so they must hold nothing outside the arena: the flag makes release
// skip their destructors. An empty array takes no arena space and stays unflagged.
Value Value::adopt_array(ValueArena& arena, Value* from, std::size_t count) {
    Value r = array();
    if (count == 0) return r;
    Block* b = static_cast<Block*>(arena.allocate(sizeof(std::uint64_t) + count * sizeof(Value)));
    b->size = static_cast<std::uint32_t>(count);
    b->capacity = static_cast<std::uint32_t>(count);
    std::memcpy(static_cast<void*>(elements_of<Value>(b)), from, count * sizeof(Value));
    r.s_.scalar.block = b;
    r.set_flags(kInArena);
    return r;
}

// Slots must put the keys in ascending order, since find searches by halves, and must fill each
// member, since the block starts uninitialised. With slot = {1, kDropped, 0} and two members, pair
// 0 lands in member 1 and pair 2 in member 0.
Value Value::adopt_members(ValueArena& arena, Value* from, std::size_t pairs,
                           const std::uint32_t* slot, std::size_t members) {
    // A key and the value after it are copied as one Member, which works only if Member is exactly
    // two Values.
    static_assert(sizeof(Member) == 2 * sizeof(Value));
    Value r = object();
    if (members == 0) return r;
    Block* b =
        static_cast<Block*>(arena.allocate(sizeof(std::uint64_t) + members * sizeof(Member)));
    b->size = static_cast<std::uint32_t>(members);
    b->capacity = static_cast<std::uint32_t>(members);
    Member* m = elements_of<Member>(b);
    for (std::size_t i = 0; i < pairs; ++i) {
        if (slot[i] != kDropped) {
            std::memcpy(static_cast<void*>(m + slot[i]), from + 2 * i, sizeof(Member));
        }
    }
    r.s_.scalar.block = b;
    r.set_flags(kInArena);
    return r;
}

// Call once the tree is complete. Only the root's block is copied; deeper blocks stay where they
// are, so the pointers to them remain valid. On the early returns the arena is freed with the
// unique_ptr.
void Value::attach_arena(Value& tree, std::unique_ptr<ValueArena> arena) {
    const Tag t = tree.tag();
    if (!(tree.flags() & kInArena)) return;  // nothing of the tree lives in the arena
    if (t == Tag::heap_string) {
        // The text is copied out before the arena goes; no arena is kept for a single string.
        tree = string(tree.as_string());
        return;
    }
    // The root's block moves behind a prefix that holds the arena.
    Block* old = tree.s_.scalar.block;
    const std::size_t element = t == Tag::array ? sizeof(Value) : sizeof(Member);
    const std::size_t bytes = sizeof(std::uint64_t) + old->size * element;
    char* p = static_cast<char*>(arena->allocate(kRootPrefix + bytes));
    std::memcpy(p + kRootPrefix, old, bytes);
    ValueArena* owner = arena.release();
    std::memcpy(p, &owner, sizeof owner);
    tree.s_.scalar.block = reinterpret_cast<Block*>(p + kRootPrefix);
    // Replaces kInArena, marking this node as the one whose release deletes the arena. Moving the
    // root carries the flag along and empties the source, so there is still one owner.
    tree.set_flags(kArenaRoot);
}

}  // namespace vtq::json
