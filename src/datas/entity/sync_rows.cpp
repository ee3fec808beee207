/*
 * Holds rows as one flat array of values, width() to a row, with copied texts in blocks that do
 * not move as rows are added. Views from keep point into those blocks and end with clear; reset
 * clears as well, because the array's layout depends on the column list.
 */
#include "datas/entity/sync_rows.hpp"

#include <cstring>

namespace vtq::entity {

namespace {
// Texts are packed into blocks of this size; a longer one gets a block of its own.
constexpr std::size_t kBlockSize = 256 * 1024;
}  // namespace

std::vector<const ColumnDesc*> sync_columns(const TableDesc& table) {
    std::vector<const ColumnDesc*> out;
    for (const ColumnDesc& c : table.lines) {
        if (c.is_column() && c.sync != SyncKind::None) out.push_back(&c);
    }
    return out;
}

SyncRows::SyncRows(const TableDesc& table) : table_(&table), columns_(sync_columns(table)) {}

std::span<SyncValue> SyncRows::add_row() {
    const std::size_t at = values_.size();
    // Growing may reallocate the array, so spans from earlier add_row or row calls must not be
    // used afterwards.
    values_.resize(at + width());
    return {values_.data() + at, width()};
}

void SyncRows::clear() {
    values_.clear();
    long_texts_.clear();
    if (blocks_.size() > 1) blocks_.resize(1);
    next_ = blocks_.empty() ? nullptr : blocks_.front().get();
    left_ = blocks_.empty() ? 0 : kBlockSize;
}

void SyncRows::reset(const TableDesc& table) {
    clear();
    table_ = &table;
    columns_ = sync_columns(table);
}

std::string_view SyncRows::keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left_) {
        // A text over 64 KiB that does not fit leaves the current block in use, so starting a new
        // block wastes less than 64 KiB of the old one.
        if (text.size() > kBlockSize / 4) {
            auto& block = long_texts_.emplace_back(new char[text.size()]);
            std::memcpy(block.get(), text.data(), text.size());
            return {block.get(), text.size()};
        }
        blocks_.emplace_back(new char[kBlockSize]);
        next_ = blocks_.back().get();
        left_ = kBlockSize;
    }
    char* at = next_;
    std::memcpy(at, text.data(), text.size());
    next_ += text.size();
    left_ -= text.size();
    return {at, text.size()};
}

}  // namespace vtq::entity
