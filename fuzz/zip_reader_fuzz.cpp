// libFuzzer target for the ZIP reader: arbitrary bytes are opened as an
// archive and every entry is extracted, once into a memory stream (filled in
// place) and once into a bounded block stream. Not part of the CMake build.
//
// Build and run from /work/main (after configuring a native build in
// /tmp/zip-build, for the generated BuildConfig.h):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I/work/main/src -I/tmp/zip-build/generated \
//     fuzz/zip_reader_fuzz.cpp src/core/package/zip/ZipReader.cpp src/core/package/zip/ZipCrypt.cpp \
//     src/core/io/Stream.cpp src/core/text/Types.cpp src/os/posix/File.cpp src/os/posix/System.cpp \
//     -lz -o /tmp/zipfuzz
//   mkdir -p /tmp/zipfuzz-corpus /tmp/zipfuzz-artifacts
//   /tmp/zipfuzz -max_total_time=60 -artifact_prefix=/tmp/zipfuzz-artifacts/ /tmp/zipfuzz-corpus fuzz/corpus/zip
// (libFuzzer adds the inputs it finds to the first folder and writes crash
// files to the artifact prefix, so neither lands in the source tree.)
//
// The seed archives in fuzz/corpus/zip use the password "fuzz": some were
// written by our writer, some by Info-ZIP zip (encrypted and plain, stored and
// deflated).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/io/Stream.h"
#include "core/package/zip/ZipReader.h"

namespace {

// Accepts up to a fixed number of bytes, then fails like a full disk; the
// reader must let that error through and stay usable.
class TBoundedStream final : public vt::TStream {
public:
    static constexpr std::int64_t Limit = 16 << 20;
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        if (FSize + count > Limit) throw vt::EWriteError(u"Stream write error");
        FData.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        FSize += count;
        return count;
    }
    std::int64_t Seek(std::int64_t, vt::TSeekOrigin) override { return FSize; }
    void SetSize(std::int64_t) override {}
    const std::string& Data() const { return FData; }

private:
    std::string FData;
    std::int64_t FSize = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vt::TMemoryStream archive;
    if (size > 0) archive.WriteBuffer(data, static_cast<std::int64_t>(size));
    archive.SetPosition(0);

    vt::zip::TZipReader reader;
    reader.SetPassword("fuzz");
    try {
        reader.Open(archive);
    } catch (const vt::EZipError&) {
        if (reader.IsOpen()) std::abort();
        return 0;
    }

    const auto& entries = reader.Entries();
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const std::uint32_t declared = entries[static_cast<std::size_t>(i)].UncompressedSize;
        vt::TMemoryStream memory;
        memory.WriteBuffer("xy", 2);
        const bool ok = reader.ExtractEntry(i, memory);
        const std::int64_t produced = memory.Size() - 2;
        // Never more than declared; a success is exactly the declared size.
        if (produced < 0 || produced > declared || (ok && produced != declared && !entries[i].IsDirectory()))
            std::abort();
        if (memory.Position() != memory.Size() || memory.Bytes()[0] != 'x' || memory.Bytes()[1] != 'y') std::abort();

        TBoundedStream blocks;
        try {
            if (reader.ExtractEntry(i, blocks) != ok) std::abort();
            if (blocks.Data().size() != static_cast<std::size_t>(produced) ||
                blocks.Data().compare(0, std::string::npos, reinterpret_cast<const char*>(memory.Memory()) + 2,
                                      static_cast<std::size_t>(produced)) != 0)
                std::abort();
        } catch (const vt::EWriteError&) {
            if (produced <= TBoundedStream::Limit) std::abort();
        }

        // Lookup by the decoded name finds this entry or an earlier one of the same name.
        const int found = reader.FindFile(entries[static_cast<std::size_t>(i)].Name);
        if (found < 0 || found > i) std::abort();
    }
    return 0;
}
