// Storage for the records of one pass: every list of a definition lies in
// one large block, and the definitions themselves in blocks of many. Both
// hand out records that never move until the pass's storage is cleared,
// which releases them all at once and keeps the blocks for the next pass.
// The records are plain values (texts are views, lists are spans), so
// nothing is ever destroyed one by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

// Contiguous runs of records of any plain type, cut from large blocks.
struct RecordArena {
    static constexpr std::size_t block_size = 1 << 18;

    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t size = 0;
    };
    std::vector<Block> blocks;
    std::size_t current = 0;  // the block being filled
    std::size_t used = 0;     // bytes of it handed out
};

// Makes room for count records of the given size and alignment.
inline std::byte* arena_allocate(RecordArena& arena, std::size_t bytes, std::size_t alignment) {
    for (;; ++arena.current, arena.used = 0) {
        if (arena.current == arena.blocks.size()) {
            std::size_t size = std::max(RecordArena::block_size, bytes + alignment);
            arena.blocks.push_back({std::make_unique_for_overwrite<std::byte[]>(size), size});
        }
        RecordArena::Block& block = arena.blocks[arena.current];
        std::size_t start = (arena.used + alignment - 1) & ~(alignment - 1);
        if (start + bytes <= block.size) {
            arena.used = start + bytes;
            return block.bytes.get() + start;
        }
    }
}

// A run of records in an arena, in the order they were read: one pointer
// to the run's count, which the records follow. Iterates like a span.
template <typename Record>
struct RecordList {
    const std::uint64_t* run = nullptr;  // nullptr for an empty list

    std::size_t size() const { return run == nullptr ? 0 : static_cast<std::size_t>(*run); }
    bool empty() const { return run == nullptr; }
    const Record* begin() const {
        return run == nullptr ? nullptr : reinterpret_cast<const Record*>(run + 1);
    }
    const Record* end() const { return begin() + size(); }
    const Record* data() const { return begin(); }
    const Record& operator[](std::size_t position) const { return begin()[position]; }
    const Record& front() const { return *begin(); }
    const Record& back() const { return end()[-1]; }
};

// Copies the records into the arena as one run and returns it.
template <typename Record>
RecordList<Record> arena_list(RecordArena& arena, std::span<const Record> records) {
    static_assert(std::is_trivially_copyable_v<Record> && std::is_trivially_destructible_v<Record>);
    static_assert(alignof(Record) <= alignof(std::uint64_t));
    if (records.empty()) return {};
    std::size_t bytes = records.size() * sizeof(Record);
    std::byte* stored = arena_allocate(arena, sizeof(std::uint64_t) + bytes, alignof(std::uint64_t));
    std::uint64_t count = records.size();
    std::memcpy(stored, &count, sizeof count);
    std::memcpy(stored + sizeof count, records.data(), bytes);
    return {reinterpret_cast<const std::uint64_t*>(stored)};
}

// Forgets every run handed out; the blocks are kept for reuse.
inline void arena_clear(RecordArena& arena) {
    arena.current = 0;
    arena.used = 0;
}

// A growing sequence of records in blocks of a fixed count, so that a
// record, once added, stays where it is. Iterates in the order of adding.
template <typename Record>
struct RecordStore {
    static constexpr std::size_t records_per_block = 2048;

    std::vector<std::unique_ptr<Record[]>> blocks;
    std::size_t count = 0;

    struct Iterator {
        using iterator_category = std::forward_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = const Record*;
        using reference = const Record&;

        const RecordStore* store = nullptr;
        std::size_t position = 0;
        const Record& operator*() const { return (*store)[position]; }
        const Record* operator->() const { return &(*store)[position]; }
        Iterator& operator++() {
            ++position;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++position;
            return before;
        }
        bool operator==(const Iterator& other) const { return position == other.position; }
    };

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, count}; }
    const Record& operator[](std::size_t position) const {
        return blocks[position / records_per_block][position % records_per_block];
    }
    Record& operator[](std::size_t position) {
        return blocks[position / records_per_block][position % records_per_block];
    }
    const Record& back() const { return (*this)[count - 1]; }
    Record& back() { return (*this)[count - 1]; }
};

// Adds a record with its fields at their defaults and returns it.
template <typename Record>
Record& store_add(RecordStore<Record>& store) {
    static_assert(std::is_trivially_destructible_v<Record>);
    if (store.count == store.blocks.size() * RecordStore<Record>::records_per_block)
        store.blocks.push_back(std::make_unique<Record[]>(RecordStore<Record>::records_per_block));
    Record& added = store[store.count++];
    added = Record{};
    return added;
}

// Forgets every record; the blocks are kept for reuse.
template <typename Record>
void store_clear(RecordStore<Record>& store) {
    store.count = 0;
}
