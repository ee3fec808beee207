#pragma once
// The single-pass pull reader over a request body. It scans the bytes with one byte of look-ahead,
// reads values straight into their destination, and keeps the first failure with its message,
// class, position and path. Typed records are read through their descriptions (json/record.hpp);
// this file declares the scanner (json/tokenizer.cpp) and the non-template readers of each kind
// (json/reader.cpp); the texts they fail with are in json/read_texts.hpp.
//
// Every reading function returns false on failure; the failure is then held by the reader and
// nothing more is read.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "decimal/decimal.hpp"
#include "json/read_error.hpp"
#include "json/value.hpp"

namespace vtq::json {

// A JSON number as the reader classifies it: an integer from 0 to 2^64-1, a negative integer
// from -2^63, or a float (every number with a fraction or an exponent, -0, and integers beyond).
struct Number {
    enum class Kind : std::uint8_t { uint, sint, real };
    Kind kind = Kind::uint;
    union {
        std::uint64_t u;
        std::int64_t i;
        double d;
    };
    Number() : u(0) {}
};

// Whether a byte as the reader peeks it (-1 at the end) begins a number: '-' or a digit.
inline bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// "integer `5`", "floating point `1e+20`".
std::string describe_number(const Number& n);
// "string " and the text quoted, with \" \\ \t \r \n \0 and \u{..} for other controls and
// unprintable or combining characters.
std::string describe_string(std::string_view text);

// The elements of the untyped values being read, shared by all levels of one body. Elements that
// were relocated into a finished array or object are forgotten, not destroyed.
class ValueStack {
  public:
    ValueStack() = default;
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;
    ~ValueStack();

    std::size_t size() const noexcept { return size_; }
    Value* at(std::size_t i) noexcept { return data_ + i; }
    void push(Value&& v) {
        if (size_ == capacity_) grow();
        new (data_ + size_) Value(std::move(v));
        ++size_;
    }
    void truncate(std::size_t n) noexcept {
        while (size_ > n) data_[--size_].~Value();
    }
    void forget(std::size_t n) noexcept { size_ = n; }

  private:
    void grow();

    Value* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A body that is still arriving: the reader takes its bytes as they come and waits at their end
// rather than taking it for the body's.
class Feed {
  public:
    virtual ~Feed() = default;
    // Waits until more than `have` bytes are there or no more will come; the count there (equal
    // to `have` at the end of what will come).
    virtual std::size_t more(std::size_t have) = 0;
};

class JsonReader {
    enum class Seg : std::uint8_t { key, index, unknown };
    struct LiveSegment {
        Seg kind;
        std::string_view key;
        std::size_t index;
    };

  public:
    // Arrays and objects read into typed or untyped values may nest this deep, less one.
    static constexpr int kNestingBudget = 128;

    explicit JsonReader(std::string_view bytes) noexcept
        : p_(reinterpret_cast<const unsigned char*>(bytes.data())), n_(bytes.size()) {}
    // The bytes of `whole` as `feed` lets them come (never more than its size).
    JsonReader(std::string_view whole, Feed& feed) noexcept
        : p_(reinterpret_cast<const unsigned char*>(whole.data())), n_(0), feed_(&feed) {}

    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // ---- scanning
    // The next byte, or -1 at the end.
    int peek() { return more() ? p_[i_] : -1; }
    // Skips space, tab, line feed and carriage return, then peeks.
    int peek_ws() {
        while (more()) {
            const unsigned char c = p_[i_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
            ++i_;
        }
        return -1;
    }
    void eat() noexcept { ++i_; }
    std::size_t offset() const noexcept { return i_; }
    // Elements of the untyped values being read, shared by all levels of one body.
    ValueStack& value_stack() noexcept { return value_stack_; }

    // ---- failures
    bool failed() const noexcept { return failed_; }
    // A syntax error about the byte looked at and not taken: its column counts that byte.
    bool syntax_at_peek(std::string_view message);
    // A syntax error at the position reached.
    bool syntax_here(std::string_view message);
    // A data error raised by a value reader after the value was consumed.
    bool data_here(std::string message);
    // A data error raised by a record reader; it gets its position once the record's end check
    // ran (fix_position).
    bool data_later(std::string message);
    void fix_position() noexcept;
    ReadError error() const;

    // ---- path of the value being read
    void push_key(std::string_view key) noexcept { push({Seg::key, key, 0}); }
    void push_index(std::size_t index) noexcept { push({Seg::index, {}, index}); }
    void push_unread_key() noexcept { push({Seg::unknown, {}, 0}); }
    void pop_segment() noexcept { --path_len_; }

    // The key orders of the objects last read into untyped values, one per nesting level: rows
    // of one table come with their keys in the same order, so their members are placed without
    // sorting again.
    struct KeyOrder {
        std::string keys;                 // the keys in input order, back to back
        std::vector<std::uint32_t> ends;  // end offset of each key in `keys`
        std::vector<std::uint32_t> slot;  // sorted position of each input key
    };
    KeyOrder& key_order() noexcept { return key_orders_[static_cast<std::size_t>(depth_)]; }
    std::vector<std::uint32_t>& order_scratch() noexcept { return order_scratch_; }

    // ---- nesting budget
    // Takes one level before an opening bracket; fails with "recursion limit exceeded" when it
    // was the last one.
    bool enter();
    void leave() noexcept { ++depth_; }

    // ---- tokens
    // The rest of null, true or false after its first letter, which was eaten.
    bool parse_ident(const char* rest);
    // A number at its first byte ('-' or a digit, not yet eaten).
    bool parse_number(Number& out);
    // A string whose opening quote was eaten. The text stays valid until the next string is
    // read; it points into the body when the string holds no escape.
    bool parse_string(std::string_view& out);
    // One JSON value of any shape and depth, syntax checked and dropped. Nesting is followed on
    // a bit stack of its own, so neither the budget nor the call stack limits it.
    bool skip_value();
    // The wrong-kind refusal at the next byte: reads the value as far as needed to name it and
    // fails with "invalid type: <found>, expected <expected>", or with its syntax error.
    bool invalid_type(std::string_view expected);

    // ---- structure
    enum class Step : std::uint8_t { item, end, failed };
    // Before each key of an object: "}" gives end (not eaten); errors carry the path plus an
    // unread key. On item, `key` holds the decoded key.
    Step next_key(bool& first, std::string_view& key);
    // The ":" after a key.
    bool parse_colon() {
        if (more() && p_[i_] == ':') {
            ++i_;
            return true;
        }
        return parse_colon_slow();
    }
    // Before each element of an array: "]" gives end (not eaten).
    Step next_element(bool& first);
    // The checks after an object or array form. They also run after the form failed: then they
    // only consume what they would have consumed, and the form's error stays the one reported.
    bool end_object();
    bool end_array();
    // After the body's value: only blanks may follow.
    bool end_of_body();

  private:
    // Every level of nesting adds at most one segment, the innermost key step or skipped key
    // one more, so the nesting budget bounds the path; the guard only keeps the array safe.
    static constexpr std::size_t kPathCapacity = 2 * kNestingBudget + 8;
    void push(const LiveSegment& s) noexcept {
        if (path_len_ < kPathCapacity) path_[path_len_] = s;
        ++path_len_;
    }
    // Whether a byte is there at the position, waiting for it on a feed.
    bool more() { return i_ < n_ || (feed_ != nullptr && refill(1)); }
    // Waits until `count` bytes are there from the position or none more will come.
    bool refill(std::size_t count);
    bool fail(ErrorClass cls, std::string_view message, std::size_t at, bool positioned);
    bool parse_colon_slow();
    bool parse_integer_tail(bool positive, std::uint64_t significand, Number& out);
    bool parse_long_integer(bool positive, std::uint64_t significand, Number& out);
    bool parse_fraction(bool positive, std::uint64_t significand, int exponent, Number& out);
    bool parse_exponent(bool positive, std::uint64_t significand, int exponent, Number& out);
    bool float_from_parts(bool positive, std::uint64_t significand, int exponent, Number& out);
    bool parse_escape(std::string& scratch);
    bool parse_unicode_escape(std::string& scratch);
    bool decode_hex_escape(std::uint16_t& out);
    bool skip_string();
    bool skip_number();

    const unsigned char* p_;
    std::size_t n_;  // bytes there so far
    Feed* feed_ = nullptr;
    std::size_t i_ = 0;
    int depth_ = kNestingBudget;
    std::string scratch_;
    LiveSegment path_[kPathCapacity];
    std::size_t path_len_ = 0;
    KeyOrder key_orders_[kNestingBudget + 1];
    std::vector<std::uint32_t> order_scratch_;
    std::vector<std::uint64_t> skip_stack_;
    ValueStack value_stack_;

    bool failed_ = false;
    bool positioned_ = false;
    ErrorClass error_class_ = ErrorClass::syntax;
    std::size_t error_at_ = 0;
    std::string message_;
    std::vector<PathSegment> error_path_;
};

// ---- the value readers of each kind, at the value (blanks not yet skipped). Expected texts:
// "a boolean", "i32", "u64", "f64", "a string", "a Decimal type representing a fixed-point
// number"; the untyped value refuses no type.
bool read_bool(JsonReader& r, bool& out);
bool read_i32(JsonReader& r, std::int32_t& out);
bool read_u64(JsonReader& r, std::uint64_t& out);
bool read_f64(JsonReader& r, double& out);
bool read_text(JsonReader& r, std::string& out);
bool read_decimal(JsonReader& r, Decimal& out);
bool read_value(JsonReader& r, Value& out);
// Reads one value exactly as read_value does (the same refusals, positions, paths and nesting
// budget) and keeps nothing: a large untyped body is checked without building its tree.
bool check_value(JsonReader& r);
// The null step of an optional kind: `is_null` tells whether the value was null (then consumed);
// false on a malformed null.
bool read_null(JsonReader& r, bool& is_null);

// A record, driven by its description: the object form (keys matched whole after unescaping,
// other keys skipped, repeated keys refused, required keys checked at the closing brace) and,
// when allowed, the array form of exactly `count` values in key order.
struct RecordOps {
    std::string_view name;
    std::size_t count;
    const std::string_view* keys;
    const bool* required;
    bool array_form;
    // The index of a decoded key, or count for a key that names no field.
    std::size_t (*lookup)(std::string_view key);
    // Reads the value of field `index` into the record.
    bool (*read_field)(JsonReader& r, void* record, std::size_t index);
    // The field whose key follows each field's key in byte order (count after the last), and
    // the first: bodies list their keys in the fields' order or in byte order, as the answers
    // do, so the key after a known one is tried before any search.
    const std::uint16_t* byte_next;
    std::size_t byte_first;
};
bool read_record(JsonReader& r, const RecordOps& ops, void* record);

// A JSON array whose elements `read_element` appends to the container.
bool read_sequence(JsonReader& r, void* container, bool (*read_element)(JsonReader&, void*));

// An enumeration: a string holding one of the names, or an object whose one key is a name and
// whose value is null. On success `index` is the name's position.
bool read_enum(JsonReader& r, const std::string_view* names, std::size_t count, std::size_t& index);

// Position of a byte offset: line from 1, column in bytes from the last line feed.
void line_and_column(std::string_view bytes, std::size_t offset, std::size_t& line,
                     std::size_t& column);

}  // namespace vtq::json
