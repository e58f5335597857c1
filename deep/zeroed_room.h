// Rooms of a few bytes per table entry, for tables of up to millions of entries.
//
// A room of tens of MiB is new memory for every package read, and the processor's first touch
// of each of its pages enters the kernel, which clears it. The loops therefore write only the
// parts of a room that hold something (a bit table's words that are not all 0, the notes
// taken): where the platform maps a room's pages only once they are written, a large room that
// stays mostly 0 costs what its written pages do. One implementation per platform, in linux/
// and portable/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace corvane::deep {

// Memory of `bytes` bytes, all zero, or nullptr when there is none. bytes is more than 0.
void* allocate_zeroed_room(std::size_t bytes);
// Gives back what allocate_zeroed_room gave for the same number of bytes.
void release_zeroed_room(void* room, std::size_t bytes);

// Room for n values of T, each of all zero bits until set.
template <class T>
class ZeroedRoom {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    ZeroedRoom() = default;
    explicit ZeroedRoom(std::size_t n) : size_(n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (n == 0) return;
        values_ = static_cast<T*>(allocate_zeroed_room(n * sizeof(T)));
        if (values_ == nullptr) throw std::bad_alloc();
    }
    ZeroedRoom(ZeroedRoom&& other) noexcept
        : values_(std::exchange(other.values_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ZeroedRoom& operator=(ZeroedRoom&& other) noexcept {
        std::swap(values_, other.values_);
        std::swap(size_, other.size_);
        return *this;
    }
    ZeroedRoom(const ZeroedRoom&) = delete;
    ZeroedRoom& operator=(const ZeroedRoom&) = delete;
    ~ZeroedRoom() {
        if (values_ != nullptr) release_zeroed_room(values_, size_ * sizeof(T));
    }

    T* get() { return values_; }
    const T* get() const { return values_; }
    T& operator[](std::size_t i) { return values_[i]; }
    const T& operator[](std::size_t i) const { return values_[i]; }
    std::size_t size() const { return size_; }

private:
    T* values_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace corvane::deep
