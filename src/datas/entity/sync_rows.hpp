#pragma once
// The rows that the sync-down writes into one reference table, held compactly: one 16-byte value
// per written column, texts either in the posted body (which outlives the rows) or in blocks of
// the rows' own. The written columns are those that the table's description gives a sync-down
// conversion kind, in description order; the key only where the data gives it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "datas/entity/table_desc.hpp"

namespace vtq::entity {

// One value as it is bound: NULL, an INTEGER, a REAL or a TEXT.
struct SyncValue {
    enum class Kind : std::uint8_t { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    std::uint32_t size = 0;  // bytes of a text
    union {
        std::int32_t integer;
        double real;
        const char* text;
    };

    SyncValue() : text(nullptr) {}
    static SyncValue of_integer(std::int32_t v) {
        SyncValue s;
        s.kind = Kind::Integer;
        s.integer = v;
        return s;
    }
    static SyncValue of_real(double v) {
        SyncValue s;
        s.kind = Kind::Real;
        s.real = v;
        return s;
    }
    // The text must outlive the rows (the body, or SyncRows::keep).
    static SyncValue of_text(std::string_view v) {
        SyncValue s;
        s.kind = Kind::Text;
        s.size = static_cast<std::uint32_t>(v.size());
        s.text = v.data();
        return s;
    }
    std::string_view as_text() const { return {text, size}; }
};
static_assert(sizeof(SyncValue) == 16);

// The columns of a table that the sync-down writes, in description order.
std::vector<const ColumnDesc*> sync_columns(const TableDesc& table);

class SyncRows {
  public:
    explicit SyncRows(const TableDesc& table);
    SyncRows(SyncRows&&) = default;
    SyncRows& operator=(SyncRows&&) = default;

    const TableDesc& table() const { return *table_; }
    std::span<const ColumnDesc* const> columns() const { return columns_; }
    std::size_t width() const { return columns_.size(); }
    std::size_t size() const { return width() ? values_.size() / width() : 0; }
    bool empty() const { return values_.empty(); }

    // A new last row, every value NULL.
    std::span<SyncValue> add_row();
    std::span<const SyncValue> row(std::size_t r) const {
        return {values_.data() + r * width(), width()};
    }
    // A copy of the text that lives as long as the rows (or until the next clear).
    std::string_view keep(std::string_view text);
    // No row left, the value and text storage kept for the next rows: a table streamed a chunk
    // at a time, and the tables after it, reuse one buffer.
    void clear();
    // The same, for the rows of another table.
    void reset(const TableDesc& table);

  private:
    const TableDesc* table_;
    std::vector<const ColumnDesc*> columns_;
    std::vector<SyncValue> values_;
    std::vector<std::unique_ptr<char[]>> blocks_;  // of kBlockSize bytes each
    std::vector<std::unique_ptr<char[]>> long_texts_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace vtq::entity
