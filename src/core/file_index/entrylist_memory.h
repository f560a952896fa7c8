#pragma once

// The memory of an EntryList, seen by its own files only (entrylist.cpp,
// entrylist_builder.cpp, entrylist_orders.cpp): the buffers the builder grows
// and hands over, the blocks that hold the orders, and what a list keeps them in.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "file_index/entrylist.h"

namespace trovix {
namespace entrylist {

// Large arrays take whole 2 MiB pages with transparent huge pages asked for:
// a list of a million entries then takes tens of page faults instead of tens
// of thousands, which is most of the cost of building it where page faults
// are slow (virtual machines).
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A byte array that grows at its end without copying what it holds where the
// system allows: on Linux a large one is a mapping that mremap enlarges in
// place or moves by its page tables; elsewhere, and while small, realloc.
class GrowBuffer {
public:
    GrowBuffer() = default;
    GrowBuffer(GrowBuffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)),
          size_(std::exchange(o.size_, 0)),
          capacity_(std::exchange(o.capacity_, 0)),
          mapped_(std::exchange(o.mapped_, false)) {}
    GrowBuffer& operator=(GrowBuffer&& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
        std::swap(mapped_, o.mapped_);
        return *this;
    }
    ~GrowBuffer() { release(); }

    [[nodiscard]] char* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }

    // Room for n more bytes at the end; the bytes count as held at once.
    char* grow(std::size_t n) {
        if (capacity_ - size_ < n) reserve(size_ + n);
        char* p = data_ + size_;
        size_ += n;
        return p;
    }
    void append(const void* p, std::size_t n) {
        if (n > 0) std::memcpy(grow(n), p, n);
    }
    template <class T>
    void push(T value) {
        std::memcpy(grow(sizeof value), &value, sizeof value);
    }

    // Room for need bytes in all, so that growing up to them moves nothing.
    void reserve(std::size_t need);
    // Gives back the room beyond size (to whole pages): a list's buffers,
    // once built, hold what they hold and no huge page beyond. A small
    // buffer (realloc'd) may move; a large one (mapped) stays in place.
    void shrinkToFit();

private:
    static constexpr std::size_t kMapFrom = std::size_t{1} << 20;

    void release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

template <class T>
const T* as(const GrowBuffer& b) {
    return reinterpret_cast<const T*>(b.data());
}

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};

// Memory of allocateLarge: a mapping of its own when large (given back to
// the system whole when freed, never kept by the allocator), else malloc's.
struct LargeFree {
    std::size_t mapped = 0;  // the mapping's length; 0: malloc'd
    void operator()(void* p) const;
};

// bytes of memory, not cleared, on huge pages when large: arrays of a list's
// size (its orders, the scratch of their sorts) then cost tens of page faults
// instead of tens of thousands, and go back to the system when freed.
template <class T>
using LargeBlock = std::unique_ptr<T[], LargeFree>;
[[nodiscard]] LargeBlock<char> allocateLarge(std::size_t bytes);

// n values of a trivial type T in memory of allocateLarge, not cleared.
template <class T>
[[nodiscard]] LargeBlock<T> allocateLargeBlock(std::size_t n) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    LargeBlock<char> raw = allocateLarge(std::max<std::size_t>(n, 1) * sizeof(T));
    const LargeFree free = raw.get_deleter();
    return LargeBlock<T>(reinterpret_cast<T*>(raw.release()), free);
}

// The memory of one order made in memory: n indices.
using OrderBlock = LargeBlock<EntryList::Index>;
[[nodiscard]] inline OrderBlock allocateOrder(std::size_t n) { return allocateLargeBlock<EntryList::Index>(n); }

}  // namespace entrylist

// What holds a list's arrays: the builder's buffers, or whatever keeps a
// mapped file alive; and the orders made in memory.
struct EntryList::Storage {
    std::vector<entrylist::GrowBuffer> buffers;
    std::shared_ptr<const void> owner;
    entrylist::OrderBlock orders[kOrderCount];
};

}  // namespace trovix
