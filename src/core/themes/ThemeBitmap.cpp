#include "core/themes/ThemeBitmap.h"

#include <algorithm>
#include <limits>

#include <zlib.h>

namespace vt {

namespace {

// The largest picture we encode: its filtered rows must fit one zlib call,
// whose length type is 32 bits wide on Windows.
constexpr std::uint64_t MaxRawBytes = 0x7FFFFFFF;
constexpr uLongf IdatChunkBytes = 1 << 20;

void PutU32(TBytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Length, type, data, then the CRC over type and data.
void PutChunk(TBytes& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    PutU32(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + typeAt, static_cast<uInt>(4 + size));
    PutU32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

TBitmap32::TBitmap32(int width, int height) {
    if (width < 0 || height < 0) throw Exception(u"Bitmap size must not be negative");
    if (width > 0 && static_cast<std::uint64_t>(height) > std::numeric_limits<std::size_t>::max() / 4 / width)
        throw Exception(u"Bitmap too large");
    Width = width;
    Height = height;
    Pixels.assign(static_cast<std::size_t>(width) * height, 0);
}

TBytes EncodePng(const TBitmap32& bitmap) {
    if (bitmap.Width <= 0 || bitmap.Height <= 0) throw Exception(u"Cannot encode an empty bitmap as PNG");
    const auto width = static_cast<std::uint64_t>(bitmap.Width);
    const auto height = static_cast<std::uint64_t>(bitmap.Height);
    if (bitmap.Pixels.size() != width * height) throw Exception(u"Bitmap pixels do not match its size");
    const std::uint64_t rowBytes = 1 + 4 * width;
    if (rowBytes * height > MaxRawBytes) throw Exception(u"Bitmap too large for PNG");

    // Every row: filter type 0 (none), then R, G, B, A per pixel.
    TBytes raw(static_cast<std::size_t>(rowBytes * height));
    std::size_t at = 0;
    for (int y = 0; y < bitmap.Height; ++y) {
        raw[at++] = 0;
        for (int x = 0; x < bitmap.Width; ++x) {
            const std::uint32_t p = bitmap.At(x, y);
            raw[at++] = static_cast<std::uint8_t>(p >> 16);
            raw[at++] = static_cast<std::uint8_t>(p >> 8);
            raw[at++] = static_cast<std::uint8_t>(p);
            raw[at++] = static_cast<std::uint8_t>(p >> 24);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    TBytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw Exception(u"PNG compression failed");

    TBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    TBytes header;
    PutU32(header, static_cast<std::uint32_t>(width));
    PutU32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header.data(), header.size());
    // The zlib stream split over IDAT chunks, none longer than a chunk length may say.
    for (uLongf offset = 0; offset < packedSize; offset += IdatChunkBytes)
        PutChunk(png, "IDAT", packed.data() + offset, std::min<uLongf>(IdatChunkBytes, packedSize - offset));
    PutChunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace vt
