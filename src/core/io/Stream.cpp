/*
 * Implements the stream helpers on top of the three virtual primitives (Read, Write, Seek), and a
 * memory stream that keeps its bytes in a vector and its position in a separate field, so the
 * position can sit anywhere at or after zero.
 */
#include "core/io/Stream.h"

#include <algorithm>
#include <cstring>

namespace vt {

// Measures by seeking to the end and back, so the position is unchanged afterwards. For a memory
// stream of 20 bytes at position 7, it returns 20 and leaves the position at 7.
std::int64_t TStream::Size() {
    const std::int64_t pos = Seek(0, TSeekOrigin::Current);
    const std::int64_t size = Seek(0, TSeekOrigin::End);
    Seek(pos, TSeekOrigin::Beginning);
    return size;
}

// Loops because Read may return fewer bytes than asked for. A zero or negative result before count
// is reached means the stream ended, so the bytes already copied stay in buffer and the exception
// is raised.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int64_t n = Read(p, count);
        if (n <= 0) throw EReadError(u"Stream read error");
        p += n;
        count -= n;
    }
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int64_t n = Write(p, count);
        if (n <= 0) throw EWriteError(u"Stream write error");
        p += n;
        count -= n;
    }
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(FData.size());
    if (count <= 0 || FPosition >= size) return 0;
    const std::int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

// Writing past the end grows the vector, and resize zero-fills any gap. After Seek(10) on an empty
// stream, a 2-byte write leaves size 12 with bytes 0 to 9 zero.
std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    const std::int64_t end = FPosition + count;
    if (end > static_cast<std::int64_t>(FData.size())) FData.resize(static_cast<std::size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = end;
    return count;
}

// The position is clamped at 0 but not at the size. A position past the end is allowed: Read then
// returns 0 and Write extends the data.
std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::Current) base = FPosition;
    if (origin == TSeekOrigin::End) base = static_cast<std::int64_t>(FData.size());
    FPosition = std::max<std::int64_t>(0, base + offset);
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    FData.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, newSize)));
    FPosition = std::min<std::int64_t>(FPosition, newSize);
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

}  // namespace vt
