// Byte streams: the abstract stream, a growable memory stream, and the
// read/write helpers that raise "Stream read error"/"Stream write error".
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/Types.h"

namespace vt {

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Read up to count bytes; returns how many were read (0 at the end).
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Write count bytes; returns how many were written.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Move the position; returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(std::int64_t newSize) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::Beginning); }
    std::int64_t Size();

    // Exactly count bytes or EReadError("Stream read error").
    void ReadBuffer(void* buffer, std::int64_t count);
    // Exactly count bytes or EWriteError("Stream write error").
    void WriteBuffer(const void* buffer, std::int64_t count);
};

class TMemoryStream final : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

    void Clear();
    const std::uint8_t* Memory() const { return FData.data(); }
    std::uint8_t* Memory() { return FData.data(); }
    const TBytes& Bytes() const { return FData; }

private:
    TBytes FData;
    std::int64_t FPosition = 0;
};

}  // namespace vt
