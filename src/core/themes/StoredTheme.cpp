/*
 * Decodes a stored theme resource. After the signature check, TInflater decompresses the zlib
 * stream only as far as each read asks. ReadText pulls each length-prefixed UTF-16 text through
 * it, and ReadStoredTheme reads the six texts in order, drains the stream so its check value is
 * verified, and only then parses the palette. Every failure surfaces as an Exception naming what
 * was damaged.
 */
#include "core/themes/StoredTheme.h"

#include <zlib.h>

#include <climits>
#include <cstring>

namespace vt {

namespace {

// The signature array includes its terminating null, which the stored form does not carry.
constexpr std::size_t SignatureLength = sizeof(StoredThemeSignature) - 1;

// Inflates the stream on demand: a text's count is only trusted as far as
// the data actually goes, so a damaged count costs no more memory than the
// stream really holds.
class TInflater {
public:
    TInflater(const std::uint8_t* data, std::size_t size) {
        // zlib's input count is a 32-bit uInt, so a larger buffer cannot be described to it.
        if (size > UINT_MAX) throw Exception(u"Stored theme damaged: the data is too large");
        FStream.next_in = const_cast<Bytef*>(data);
        FStream.avail_in = static_cast<uInt>(size);
        if (inflateInit(&FStream) != Z_OK) throw Exception(u"Stored theme: the decompressor cannot start");
    }
    ~TInflater() { inflateEnd(&FStream); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Fills out completely; false when the stream ends first.
    bool Read(std::uint8_t* out, std::size_t size) {
        while (size > 0) {
            // Requests are capped at 1 MiB per call so any size_t length still fits the 32-bit
            // avail_out.
            const uInt chunk = size > (1u << 20) ? (1u << 20) : static_cast<uInt>(size);
            const std::size_t got = Inflate(out, chunk);
            if (got == 0) return false;
            out += got;
            size -= got;
        }
        return true;
    }

    // Reads and discards the rest of the stream so that its check value is
    // verified too.
    void Finish() {
        std::uint8_t scratch[16384];
        while (Inflate(scratch, sizeof scratch) > 0) {}
    }

private:
    // Inflates up to size bytes; returns how many, 0 only at the stream's end.
    std::size_t Inflate(std::uint8_t* out, uInt size) {
        if (FEnded) return 0;
        FStream.next_out = out;
        FStream.avail_out = size;
        // Loops until at least one byte comes out, since inflate may consume input without
        // producing any, and returning 0 would then wrongly signal the end.
        while (FStream.avail_out == size) {
            const int rc = inflate(&FStream, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                FEnded = true;
                break;
            }
            // Z_BUF_ERROR, or Z_OK with input exhausted but output space left, means the stream
            // stopped before its end marker.
            if (rc == Z_BUF_ERROR || (rc == Z_OK && FStream.avail_in == 0 && FStream.avail_out != 0))
                throw Exception(u"Stored theme damaged: the compressed data ends early");
            if (rc != Z_OK) {
                const char* reason = FStream.msg != nullptr ? FStream.msg : "invalid compressed data";
                throw Exception(u"Stored theme damaged: " + Latin1ToUtf16(reason));
            }
        }
        return size - FStream.avail_out;
    }

    z_stream FStream{};
    bool FEnded = false;
};

TString ReadText(TInflater& inflater, const char16_t* what) {
    std::uint8_t countBytes[4];
    if (!inflater.Read(countBytes, sizeof countBytes))
        throw Exception(FormatText(u"Stored theme damaged: the data ends before the %s", {what}));
    // The top byte is widened first so the shift by 24 stays unsigned; bytes 03 00 00 00 give a
    // count of 3, six data bytes.
    const std::uint32_t count = countBytes[0] | (countBytes[1] << 8) | (countBytes[2] << 16) |
                                (static_cast<std::uint32_t>(countBytes[3]) << 24);
    TString text;
    std::uint8_t buffer[8192];
    // 64 bits, since a count such as 0x80000000 doubled overflows 32.
    std::uint64_t remaining = std::uint64_t{count} * 2;
    while (remaining > 0) {
        const std::size_t chunk = remaining > sizeof buffer ? sizeof buffer : static_cast<std::size_t>(remaining);
        if (!inflater.Read(buffer, chunk))
            throw Exception(FormatText(u"Stored theme damaged: the %s runs past the end of the data", {what}));
        // chunk is always even, as both remaining and the buffer size are, so buffer[i + 1] was
        // read.
        for (std::size_t i = 0; i < chunk; i += 2)
            text.push_back(static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8)));
        remaining -= chunk;
    }
    return text;
}

}  // namespace

TStoredTheme ReadStoredTheme(const TBytes& resource) {
    if (resource.size() < SignatureLength ||
        std::memcmp(resource.data(), StoredThemeSignature, SignatureLength) != 0)
        throw Exception(u"Not a stored theme: the data does not begin with \"VCL_STYLE 1.0\"");
    TInflater inflater(resource.data() + SignatureLength, resource.size() - SignatureLength);
    TStoredTheme theme;
    theme.Name = ReadText(inflater, u"theme name");
    theme.Version = ReadText(inflater, u"version");
    theme.Author = ReadText(inflater, u"author");
    theme.AuthorEmail = ReadText(inflater, u"author's e-mail address");
    theme.AuthorUrl = ReadText(inflater, u"author's web address");
    const TString paletteText = ReadText(inflater, u"palette");
    // Runs before parsing so a corrupt tail counts as damage even when the texts read fine.
    inflater.Finish();
    try {
        theme.Palette = ParseThemePalette(paletteText);
    } catch (const Exception& e) {
        // Palette errors are re-raised prefixed with the theme name.
        throw Exception(FormatText(u"Stored theme \"%s\": %s", {theme.Name, e.Message()}));
    }
    return theme;
}

}  // namespace vt
