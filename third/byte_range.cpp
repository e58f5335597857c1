/*
 * Hands out bytes of a range as views and lets a Cursor read fields across the borders of those
 * views. MemoryRange slices its bytes directly, while StreamRange keeps one window of the file and
 * reloads it when a request falls outside. Cursor asks for a new view through refill when its own
 * runs out, and records in stop_ whether it met its end or bytes that could not be had.
 */
#include "third/byte_range.h"

#include <algorithm>
#include <cstring>

#include "package/io_failure.h"

namespace corvane::third {

std::span<const unsigned char> MemoryRange::view(std::int64_t at, std::size_t wanted) {
    if (at < 0 || at >= size()) return {};
    const auto from = static_cast<std::size_t>(at);
    return bytes_.subspan(from, std::min(wanted, bytes_.size() - from));
}

std::span<const unsigned char> StreamRange::view(std::int64_t at, std::size_t wanted) {
    if (at < 0 || at >= size_) return {};
    const std::int64_t window_end = window_start_ + static_cast<std::int64_t>(window_length_);
    const bool inside = at >= window_start_ && at < window_end;
    // A request larger than the window counts as its full capacity, and a window that reaches the
    // file's end is enough for whatever is wanted. With a window over 0 to 1048576 of a longer
    // file, 100000 bytes wanted at 1000000 find only 48576, so the window is reloaded from
    // 1000000.
    const bool enough = window_end - at >= static_cast<std::int64_t>(std::min(wanted, window_capacity)) ||
                        window_end == size_;
    if (!inside || !enough) {
        // The length stops at the file's end, so a short read below is an I/O failure and not an
        // ordinary end.
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size_ - at, window_capacity));
        if (!stream_.seek(at)) throw package::IoFailure::of_positioning(stream_);
        if (stream_.read(window_.get(), length) != length) throw package::IoFailure::of_read(stream_);
        window_start_ = at;
        window_length_ = length;
    }
    const auto from = static_cast<std::size_t>(at - window_start_);
    return {window_.get() + from, std::min(wanted, window_length_ - from)};
}

// Works through as many views as it takes. On false, the bytes of the earlier views have already
// been written to `to`.
bool ByteRange::copy(std::int64_t at, unsigned char* to, std::size_t n) {
    while (n > 0) {
        const std::span<const unsigned char> bytes = view(at, n);
        if (bytes.empty()) return false;
        std::memcpy(to, bytes.data(), bytes.size());
        to += bytes.size();
        at += static_cast<std::int64_t>(bytes.size());
        n -= bytes.size();
    }
    return true;
}

bool StreamRange::copy(std::int64_t at, unsigned char* to, std::size_t n) {
    if (at < 0 || n > static_cast<std::uint64_t>(size_ - at)) return false;
    // The window stays valid after this direct read: its place is kept in window_start_, and view
    // seeks before it reads.
    if (!stream_.seek(at)) throw package::IoFailure::of_positioning(stream_);
    if (stream_.read(to, n) != n) throw package::IoFailure::of_read(stream_);
    return true;
}

bool Cursor::refill(std::size_t wanted) {
    const std::int64_t at = position();
    if (at >= end_) {
        stop_ = Stop::past_end;
        return false;
    }
    // Asking for at least 64 KiB keeps small fields from costing a virtual call each.
    const std::span<const unsigned char> bytes = range_.view(at, std::max<std::size_t>(wanted, 64 * 1024));
    if (bytes.empty()) {
        stop_ = Stop::unavailable;
        return false;
    }
    // The view may run past this cursor's end, so it is cut there.
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), end_ - at));
    position_ = at;
    window_ = bytes.data();
    p_ = window_;
    window_end_ = window_ + length;
    return true;
}

const unsigned char* Cursor::take_slowly(std::size_t n) {
    // Tested before anything moves, so a field that would pass the end leaves the position as it
    // was.
    if (position() + static_cast<std::int64_t>(n) > end_) {
        stop_ = Stop::past_end;
        return nullptr;
    }
    if (p_ == window_end_ && refill(n) && static_cast<std::size_t>(window_end_ - p_) >= n) {
        const unsigned char* at = p_;
        p_ += n;
        return at;
    }
    // The field lies across two views: gathered in the scratch room.
    std::size_t copied = 0;
    // With 3 bytes left of an 8-byte field, 3 are copied, refill is asked for 5 and those follow.
    // The result lies in scratch_, so the next field gathered this way overwrites it.
    while (copied < n) {
        if (p_ == window_end_ && !refill(n - copied)) return nullptr;
        const std::size_t length = std::min(n - copied, static_cast<std::size_t>(window_end_ - p_));
        std::memcpy(scratch_ + copied, p_, length);
        p_ += length;
        copied += length;
    }
    return scratch_;
}

bool Cursor::skip(std::int64_t n) {
    const std::int64_t at = position();
    if (n > end_ - at) {
        stop_ = Stop::past_end;
        return false;
    }
    if (n <= window_end_ - p_) {
        p_ += n;
        return true;
    }
    // The target is outside the bytes at hand, so the window is dropped. With all three pointers
    // null, position() gives position_ alone, and the next take fetches a view from there.
    position_ = at + n;
    window_ = p_ = window_end_ = nullptr;
    return true;
}

}  // namespace corvane::third
