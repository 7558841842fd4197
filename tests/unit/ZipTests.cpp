/*
 * Tests the ZIP package code: the PK cipher, writer-to-reader round trips, the exact bytes
 * TZipWriter lays down, writer limits, DOS time conversion, name lookup, extraction, damaged
 * entries and refused archives. Archives come either from TZipWriter through WritePackage or from
 * BuildArchive, which writes headers by hand so reader tests can cover layouts and damage the
 * writer never produces. Most tests build the archive in a TMemoryStream, open a TZipReader on it
 * with Password, then extract by index or by name. Info-ZIP fixtures and their expected contents
 * are read from VT_TEST_DATA_DIR.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ZipTestUtil.h"
#include "core/package/zip/ZipCrypt.h"
#include "core/package/zip/ZipReader.h"
#include "core/package/zip/ZipWriter.h"
#include "os/File.h"

using namespace vt;
using namespace vt::zip;
using namespace vt::ziptest;

namespace {

// Both the writer and the reader use this password unless a test sets another one.
const std::string Password = "Test-Package-Password-0123456789-abc";
constexpr TDosDateTime FixedTime{0x7A31, 0x5A8F};  // 2025-04-15 15:17:34

// Folder samples go through AddFolder and file samples through AddFile. Attributes ends up in the
// central directory's external attributes, which the layout test checks.
struct TSample {
    std::string Name;
    std::string Data;
    bool Folder = false;
    std::uint32_t Attributes = 0x20;
};

// Covers a folder, an empty file, a single byte, incompressible data of 300000 bytes, text
// crossing 64 KiB boundaries, a UTF-8 name and zero attributes. Tests index entries by this order.
std::vector<TSample> PackageSamples() {
    return {
        {"preview/", "", true, 0x10},
        {"preview/index.html", TextBytes(5000)},
        {"preview/Empty.txt", ""},
        {"preview/one.txt", "x"},
        {"preview/images/", "", true, 0x10},
        // Incompressible and over several read blocks.
        {"preview/images/Photo.JPG", NoiseBytes(300000, 1)},
        {"preview/media/Long.Text.Html", TextBytes(3 * 64 * 1024 + 17)},
        {"preview/caf\xC3\xA9.html", "<p>caf\xC3\xA9</p>"},
        {"vt-config", "[Vantorel]\r\nAppTitle=Demo\r\n", false, 0},
    };
}

TBytes WritePackage(const std::vector<TSample>& samples, const std::string& prefix = "",
                    TZipWriter::TProgress progress = nullptr, std::int64_t* bytesDone = nullptr) {
    TMemoryStream out;
    // The prefix is written before the writer is built, so the archive begins right after it.
    out.WriteBuffer(prefix.data(), static_cast<std::int64_t>(prefix.size()));
    TZipWriter writer(out, Password);
    if (progress) writer.SetProgress(progress);
    for (const TSample& s : samples) {
        if (s.Folder) {
            writer.AddFolder(s.Name, FixedTime, s.Attributes);
        } else {
            TMemoryStream source;
            // Each file is read from its own memory stream, rewound to 0 by Fill.
            Fill(source, ToBytes(s.Data));
            writer.AddFile(s.Name, source, FixedTime, s.Attributes);
        }
    }
    // Finish completes the archive; BytesDone is read after it, when every source byte has been
    // counted.
    writer.Finish();
    if (bytesDone) *bytesDone = writer.BytesDone();
    return out.Bytes();
}

// ok receives ExtractEntry's result; the returned bytes may be partial even when it is false.
std::string ExtractByIndex(const TZipReader& reader, int index, bool* ok = nullptr) {
    TMemoryStream out;
    const bool result = reader.ExtractEntry(index, out);
    if (ok) *ok = result;
    return ToString(out.Bytes());
}

// ExtractToStream returns nothing, so only the output bytes show what happened.
std::string ExtractByName(const TZipReader& reader, const TString& name) {
    TMemoryStream out;
    reader.ExtractToStream(name, out);
    return ToString(out.Bytes());
}

TString DataPath(const std::string& relative) {
    return Utf8ToUtf16(std::string(VT_TEST_DATA_DIR) + "/zip/" + relative);
}

std::string ReadDiskFile(const TString& path) {
    os::TFileStream file(path, os::TFileMode::OpenRead);
    // The buffer is sized from the file's size and filled with one ReadBuffer.
    std::string data(static_cast<std::size_t>(file.Size()), '\0');
    file.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    return data;
}

}  // namespace

// ---------------------------------------------------------------- cipher

TEST(ZipCrypt, DecryptsWhatItEncryptsWhateverTheBlockSplit) {
    // 2000 bytes of mixed content; the pieces below add up to 1 + 7 + 500 + 1492 = 2000.
    const std::string plain = NoiseBytes(1000, 5) + TextBytes(1000);
    std::string cipher = plain;
    TPkKeys enc = PkInitKeys(Password);
    PkEncrypt(enc, reinterpret_cast<std::uint8_t*>(cipher.data()), cipher.size());
    EXPECT_NE(cipher, plain);

    // Decrypting in uneven pieces continues the key stream exactly.
    std::string decoded = cipher;
    TPkKeys dec = PkInitKeys(Password);
    std::size_t at = 0;
    for (std::size_t piece : {1u, 7u, 500u, 1492u}) {
        PkDecrypt(dec, reinterpret_cast<std::uint8_t*>(decoded.data()) + at, piece);
        at += piece;
    }
    ASSERT_EQ(at, decoded.size());
    EXPECT_EQ(decoded, plain);
    // Matching keys after both passes show that the key update depends on the plain bytes,
    // whichever side produced them.
    EXPECT_EQ(dec.Key0, enc.Key0);
    EXPECT_EQ(dec.Key1, enc.Key1);
    EXPECT_EQ(dec.Key2, enc.Key2);

    // The bulk loop agrees with the single-step functions.
    TPkKeys step = PkInitKeys(Password);
    for (std::size_t i = 0; i < 64; ++i) {
        // The stream byte comes from the current keys; the keys are then updated with the
        // decrypted byte. That order matches what PkDecrypt must do byte for byte.
        const auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(cipher[i]) ^ PkStreamByte(step));
        ASSERT_EQ(c, static_cast<std::uint8_t>(plain[i])) << i;
        PkUpdateKeys(step, c);
    }

    std::string wrong = cipher;
    TPkKeys other = PkInitKeys("another password");
    // A wrong password yields different bytes, not an error; detection is left to the check byte
    // and the CRC.
    PkDecrypt(other, reinterpret_cast<std::uint8_t*>(wrong.data()), wrong.size());
    EXPECT_NE(wrong, plain);
}

// ---------------------------------------------------------------- writer -> reader

TEST(ZipRoundTrip, EveryEntryComesBackByteIdentical) {
    const auto samples = PackageSamples();
    TMemoryStream archive;
    Fill(archive, WritePackage(samples));
    TZipReader reader;
    reader.SetPassword(Password);
    reader.Open(archive);
    ASSERT_EQ(reader.Entries().size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].Name);
        const TZipEntry& e = reader.Entries()[i];
        EXPECT_EQ(e.RawName, samples[i].Name);
        EXPECT_EQ(e.Name, Utf8ToUtf16(samples[i].Name));
        EXPECT_EQ(e.IsDirectory(), samples[i].Folder);
        // FindFile returning i shows that entries keep the order in which they were written.
        EXPECT_EQ(reader.FindFile(Utf8ToUtf16(samples[i].Name)), static_cast<int>(i));
        bool ok = false;
        EXPECT_EQ(ExtractByIndex(reader, static_cast<int>(i), &ok), samples[i].Data);
        EXPECT_TRUE(ok);
        EXPECT_EQ(ExtractByName(reader, Utf8ToUtf16(samples[i].Name)), samples[i].Data);
        // A TBlockStream target exercises the non-memory output path.
        TBlockStream blocks;
        EXPECT_TRUE(reader.ExtractEntry(static_cast<int>(i), blocks));
        EXPECT_EQ(blocks.Data(), samples[i].Data);
    }
}

TEST(ZipRoundTrip, ArchiveAfterAnImageCountsOffsetsFromItsOwnStart) {
    // 2 + 4094 gives a 4096-byte prefix. In packaged the stored offsets fall 4096 short of the
    // absolute positions, while copied starts right at the first local header.
    const std::string image = "MZ" + NoiseBytes(4094, 9);
    const TBytes packaged = WritePackage(PackageSamples(), image);
    const TBytes copied(packaged.begin() + static_cast<std::ptrdiff_t>(image.size()), packaged.end());
    EXPECT_EQ(Get32(copied, 0), LocalHeaderSig);

    for (const TBytes* bytes : {&copied, &packaged}) {
        TMemoryStream archive;
        Fill(archive, *bytes);
        TZipReader reader;
        reader.SetPassword(Password);
        reader.Open(archive);
        EXPECT_EQ(ExtractByName(reader, u"preview/images/Photo.JPG"), NoiseBytes(300000, 1));
        EXPECT_EQ(ExtractByName(reader, u"vt-config"), "[Vantorel]\r\nAppTitle=Demo\r\n");
    }
}

TEST(ZipRoundTrip, ProgressCountsEverySourceByteAsItIsRead) {
    std::vector<std::int64_t> reports;
    std::int64_t done = 0;
    const auto samples = PackageSamples();
    // The callback gets running totals; done takes the writer's BytesDone after Finish.
    WritePackage(samples, "", [&](std::int64_t n) { reports.push_back(n); }, &done);
    std::int64_t total = 0;
    for (const auto& s : samples) total += static_cast<std::int64_t>(s.Data.size());
    ASSERT_FALSE(reports.empty());
    // The last report, and BytesDone, equal the summed sizes of the sample data; the reports never
    // decrease.
    EXPECT_EQ(reports.back(), total);
    EXPECT_EQ(done, total);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // The large files are read in several chunks, each reported.
    EXPECT_GE(reports.size(), 10u);
}

// ---------------------------------------------------------------- written layout

TEST(ZipWriterFormat, HeadersFollowThePackageLayout) {
    const auto samples = PackageSamples();
    // No prefix is given, so pos walks absolute offsets from 0.
    const TBytes a = WritePackage(samples);
    std::size_t pos = 0;
    std::vector<std::size_t> offsets;
    std::vector<std::uint32_t> csizes;
    for (const TSample& s : samples) {
        SCOPED_TRACE(s.Name);
        // Only the café name contains the byte 0xC3, so it alone expects the UTF-8 name flag
        // 0x0800.
        const bool utf8 = s.Name.find('\xC3') != std::string::npos;
        // Folders expect 0x0009 (encrypted plus data descriptor); files expect 0x000B.
        const std::uint16_t flags = static_cast<std::uint16_t>((s.Folder ? 0x0009 : 0x000B) | (utf8 ? 0x0800 : 0));
        offsets.push_back(pos);
        ASSERT_EQ(Get32(a, pos), LocalHeaderSig);
        EXPECT_EQ(Get16(a, pos + 4), 0x0015);
        EXPECT_EQ(Get16(a, pos + 6), flags);
        EXPECT_EQ(Get16(a, pos + 8), s.Folder ? 0 : 8);
        EXPECT_EQ(Get16(a, pos + 10), FixedTime.Time);
        EXPECT_EQ(Get16(a, pos + 12), FixedTime.Date);
        // The writer fills the local CRC and sizes even though the descriptor bit is set.
        const std::uint32_t crc = Get32(a, pos + 14), csize = Get32(a, pos + 18), usize = Get32(a, pos + 22);
        EXPECT_EQ(crc, Crc32Of(s.Data));
        EXPECT_EQ(usize, s.Data.size());
        if (s.Folder) {
            // A folder's compressed size is just the 12-byte encryption header.
            EXPECT_EQ(csize, 12u);
        }
        csizes.push_back(csize);
        ASSERT_EQ(Get16(a, pos + 26), s.Name.size());
        EXPECT_EQ(Get16(a, pos + 28), 0) << "extra field";
        EXPECT_EQ(std::string(a.begin() + pos + 30, a.begin() + pos + 30 + s.Name.size()), s.Name);
        pos += 30 + s.Name.size();

        // The check byte closing the encryption header is the time's high byte.
        std::uint8_t header[12];
        std::copy_n(a.begin() + pos, 12, header);
        TPkKeys keys = PkInitKeys(Password);
        PkDecrypt(keys, header, 12);
        EXPECT_EQ(header[11], FixedTime.Time >> 8);
        pos += csize;

        // Files are followed by two identical 16-byte descriptor records, folders by one.
        for (int copy = 0; copy < (s.Folder ? 1 : 2); ++copy) {
            EXPECT_EQ(Get32(a, pos), DataDescriptorSig) << "descriptor " << copy;
            EXPECT_EQ(Get32(a, pos + 4), crc);
            EXPECT_EQ(Get32(a, pos + 8), csize);
            EXPECT_EQ(Get32(a, pos + 12), usize);
            pos += 16;
        }
    }

    const std::size_t dirOffset = pos;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TSample& s = samples[i];
        SCOPED_TRACE("central " + s.Name);
        const std::size_t local = offsets[i];
        ASSERT_EQ(Get32(a, pos), CentralHeaderSig);
        EXPECT_EQ(Get16(a, pos + 4), 0x0015);
        EXPECT_EQ(Get16(a, pos + 6), 0x0015);
        // The flags, the method and the time-and-date word pair must match the entry's local
        // header.
        EXPECT_EQ(Get16(a, pos + 8), Get16(a, local + 6));
        EXPECT_EQ(Get16(a, pos + 10), Get16(a, local + 8));
        EXPECT_EQ(Get32(a, pos + 12), Get32(a, local + 10));  // time and date
        EXPECT_EQ(Get32(a, pos + 16), Crc32Of(s.Data));
        EXPECT_EQ(Get32(a, pos + 20), csizes[i]);
        EXPECT_EQ(Get32(a, pos + 24), s.Data.size());
        ASSERT_EQ(Get16(a, pos + 28), s.Name.size());
        EXPECT_EQ(Get16(a, pos + 30), 0) << "extra";
        EXPECT_EQ(Get16(a, pos + 32), 0) << "comment";
        EXPECT_EQ(Get16(a, pos + 34), 0) << "disk";
        EXPECT_EQ(Get16(a, pos + 36), 0) << "internal attributes";
        EXPECT_EQ(Get32(a, pos + 38), s.Attributes);
        EXPECT_EQ(Get32(a, pos + 42), local);
        pos += 46 + s.Name.size();
    }

    // With no archive comment, the end record takes exactly the last 22 bytes.
    ASSERT_EQ(pos + 22, a.size());
    EXPECT_EQ(Get32(a, pos), EndOfCentralDirSig);
    EXPECT_EQ(Get32(a, pos + 4), 0u) << "disk numbers";
    EXPECT_EQ(Get16(a, pos + 8), samples.size());
    EXPECT_EQ(Get16(a, pos + 10), samples.size());
    EXPECT_EQ(Get32(a, pos + 12), pos - dirOffset);
    EXPECT_EQ(Get32(a, pos + 16), dirOffset);
    EXPECT_EQ(Get16(a, pos + 20), 0) << "archive comment";
}

TEST(ZipWriterFormat, EncryptionHeadersAreRandom) {
    const std::vector<TSample> one = {{"a.txt", "same content"}};
    const TBytes first = WritePackage(one), second = WritePackage(one);
    // 30-byte local header plus the 5-byte name "a.txt". The first 11 encrypted header bytes must
    // differ between two runs.
    const std::size_t header = 30 + 5;
    EXPECT_FALSE(std::equal(first.begin() + header, first.begin() + header + 11, second.begin() + header));
}

TEST(ZipWriterLimits, RefusesWhatOnlyZip64CouldHold) {
    {
        SCOPED_TRACE("file over 4 GiB");
        TMemoryStream out;
        TZipWriter writer(out, Password);
        // 5 << 30 is 5 GiB, above what 32-bit size fields hold.
        THugeSource huge(std::int64_t{5} << 30);
        EXPECT_THROW(writer.AddFile("big.bin", huge, FixedTime, 0x20), Exception);
    }
    {
        SCOPED_TRACE("file of exactly 4 GiB - 1 (the ZIP64 marker value)");
        TMemoryStream out;
        TZipWriter writer(out, Password);
        THugeSource huge(0xFFFFFFFFll);
        EXPECT_THROW(writer.AddFile("big.bin", huge, FixedTime, 0x20), Exception);
    }
    {
        SCOPED_TRACE("too many entries");
        TMemoryStream out;
        TZipWriter writer(out, Password);
        // 65534 folders are accepted and the next one throws. Finish still succeeds and the reader
        // sees all 65534; folders need no password to list.
        for (int i = 0; i < 65534; ++i) writer.AddFolder("d" + std::to_string(i) + "/", FixedTime);
        EXPECT_THROW(writer.AddFolder("one-too-many/", FixedTime), Exception);
        writer.Finish();
        TZipReader reader;
        reader.Open(out);
        EXPECT_EQ(reader.Entries().size(), 65534u);
    }
}

TEST(ZipWriterLimits, RefusesMisuse) {
    TMemoryStream out, source;
    TZipWriter writer(out, Password);
    // The byte 0xE9 alone is not valid UTF-8, so the name is refused. An empty folder name is
    // refused too, and after Finish both adding and a second Finish throw.
    EXPECT_THROW(writer.AddFile("latin1-\xE9.txt", source, FixedTime, 0x20), Exception);
    EXPECT_THROW(writer.AddFolder("", FixedTime), Exception);
    writer.Finish();
    EXPECT_THROW(writer.AddFolder("late/", FixedTime), Exception);
    EXPECT_THROW(writer.Finish(), Exception);
}

TEST(ZipDosDateTime, ConvertsLocalTimeAndClampsToTheDosRange) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 1;
    tm.tm_hour = 12;
    tm.tm_min = 34;
    tm.tm_sec = 57;
    tm.tm_isdst = -1;
    const TDosDateTime t = ToDosDateTime(static_cast<std::int64_t>(std::mktime(&tm)));
    // DOS time keeps seconds in two-second units, so 57 becomes 28, beside hour 12 and minute 34.
    EXPECT_EQ(t.Time, (12 << 11) | (34 << 5) | 28);
    // The year is counted from 1980 (2024 gives 44), and tm_mon 2 is zero-based, giving DOS month
    // 3.
    EXPECT_EQ(t.Date, (44 << 9) | (3 << 5) | 1);

    tm.tm_year = 1975 - 1900;
    const TDosDateTime early = ToDosDateTime(static_cast<std::int64_t>(std::mktime(&tm)));
    // A year before 1980 clamps to the smallest DOS value: time 0, month 1, day 1.
    EXPECT_EQ(early.Time, 0);
    EXPECT_EQ(early.Date, (1 << 5) | 1);  // 1980-01-01
}

// ---------------------------------------------------------------- finding entries

class ZipFind : public ::testing::Test {
protected:
    // Each test gets a freshly written archive and a reader opened on it with the right password.
    void SetUp() override {
        Fill(FArchive, WritePackage(PackageSamples()));
        FReader.SetPassword(Password);
        FReader.Open(FArchive);
    }
    int Index(const std::string& name) const { return FReader.FindFile(Utf8ToUtf16(name)); }
    TMemoryStream FArchive;
    TZipReader FReader;
};

TEST_F(ZipFind, MatchesWholeNamesWithAsciiLettersCaseless) {
    const int index = Index("preview/index.html");
    const int cafe = Index("preview/caf\xC3\xA9.html");
    ASSERT_GE(index, 0);
    ASSERT_GE(cafe, 0);
    // Names must match whole, with the same separators, no added leading or trailing slash, and a
    // trailing slash for folders; only ASCII letters compare caseless.
    const struct {
        TString Request;
        int Expected;
    } cases[] = {
        {u"PREVIEW/INDEX.HTML", index},
        {u"Preview/Index.Html", index},
        {u"preview\\index.html", -1},
        {u"/preview/index.html", -1},
        {u"preview/index.html/", -1},
        {u"preview/index.htm", -1},
        {u"preview//index.html", -1},
        {u"preview/", Index("preview/")},
        {u"PREVIEW", -1},
        {u"missing.txt", -1},
        {u"", -1},
        {u"VT-CONFIG", Index("vt-config")},
        {u"preview/caf\u00E9.html", cafe},
        // The UTF-8 bytes of the name read one byte per code unit, as a
        // percent-decoded URL (%C3%A9) arrives.
        {u"preview/caf\u00C3\u00A9.html", cafe},
        {u"PREVIEW/CAF\u00C3\u00A9.HTML", cafe},
        // Only A-Z fold: É is not é, ã is not Ã.
        {u"preview/caf\u00C9.html", -1},
        {u"preview/caf\u00E3\u00A9.html", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Request));
        EXPECT_EQ(FReader.FindFile(c.Request), c.Expected);
    }
}

TEST_F(ZipFind, NothingOpenFindsNothing) {
    FReader.Close();
    // A closed reader and one never opened both find nothing; extraction then writes nothing.
    EXPECT_EQ(FReader.FindFile(u"preview/index.html"), -1);
    TZipReader fresh;
    EXPECT_EQ(fresh.FindFile(u"preview/index.html"), -1);
    TMemoryStream out;
    fresh.ExtractToStream(u"preview/index.html", out);
    EXPECT_EQ(out.Size(), 0);
}

TEST(ZipFindNames, FirstOfSameNamedEntriesAndLatin1Names) {
    // Entries 0, 1 and 3 collide caselessly; lookup must return the first, index 0. No UTF-8 flag
    // is set, so the 0xE9 name decodes as Latin-1 é.
    std::vector<TRawEntry> entries(4);
    entries[0].Name = "docs/Read.me";
    entries[0].Data = "first";
    entries[1].Name = "DOCS/READ.ME";
    entries[1].Data = "second";
    entries[2].Name = "caf\xE9.txt";  // not UTF-8: read as Latin-1
    entries[2].Data = "latin";
    entries[3].Name = "docs/read.me";
    entries[3].Data = "third";
    TMemoryStream archive;
    Fill(archive, BuildArchive(entries, Password));
    TZipReader reader;
    reader.SetPassword(Password);
    reader.Open(archive);
    EXPECT_EQ(reader.FindFile(u"docs/read.me"), 0);
    EXPECT_EQ(ExtractByName(reader, u"DOCS/READ.ME"), "first");
    EXPECT_EQ(reader.Entries()[2].Name, u"caf\u00E9.txt");
    EXPECT_EQ(reader.FindFile(u"CAF\u00E9.TXT"), 2);
    EXPECT_EQ(ExtractByName(reader, u"caf\u00E9.txt"), "latin");
}

// ---------------------------------------------------------------- extraction

class ZipExtract : public ZipFind {};

TEST_F(ZipExtract, AppendsAtTheTargetsPositionWithoutRewinding) {
    TMemoryStream target;
    target.WriteBuffer("HEAD", 4);
    FReader.ExtractToStream(u"preview/index.html", target);
    EXPECT_EQ(ToString(target.Bytes()), "HEAD" + TextBytes(5000));
    EXPECT_EQ(target.Position(), 4 + 5000);

    // Starting inside existing bytes overwrites from there on.
    target.SetPosition(2);
    FReader.ExtractToStream(u"preview/one.txt", target);
    EXPECT_EQ(target.Position(), 3);
    EXPECT_EQ(ToString(target.Bytes()).substr(0, 6), "HExDlo");
    EXPECT_EQ(target.Size(), 4 + 5000);

    TBlockStream blocks;
    blocks.WriteBuffer("HEAD", 4);
    FReader.ExtractToStream(u"preview/images/Photo.JPG", blocks);
    EXPECT_EQ(blocks.Data(), "HEAD" + NoiseBytes(300000, 1));
    EXPECT_EQ(blocks.Position(), 4 + 300000);
    // More than two writes rules out the 4-byte header write plus one whole-buffer write of the
    // data.
    EXPECT_GT(blocks.Writes(), 2);  // streamed in blocks, not held whole
}

TEST_F(ZipExtract, MissingEntryAndFolderWriteNothing) {
    // A missing name and folders (including one requested in upper case) leave the target's bytes
    // and position 1 untouched.
    for (const TString name : {u"preview/nothing.html", u"preview/", u"PREVIEW/IMAGES/"}) {
        SCOPED_TRACE(Utf16ToUtf8(name));
        TMemoryStream target;
        target.WriteBuffer("HEAD", 4);
        target.SetPosition(1);
        EXPECT_NO_THROW(FReader.ExtractToStream(name, target));
        EXPECT_EQ(ToString(target.Bytes()), "HEAD");
        EXPECT_EQ(target.Position(), 1);
    }
    bool ok = false;
    // Extracting a folder by index succeeds with empty output; out-of-range indices fail.
    EXPECT_EQ(ExtractByIndex(FReader, FReader.FindFile(u"preview/images/"), &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(FReader.ExtractEntry(-1, FArchive));
    EXPECT_FALSE(FReader.ExtractEntry(1000, FArchive));
}

TEST_F(ZipExtract, TargetWriteErrorsPropagate) {
    TFailingStream target;
    // Unlike archive damage, a write error on the target is thrown to the caller.
    EXPECT_THROW(FReader.ExtractToStream(u"preview/index.html", target), EWriteError);
    // The reader stays usable.
    EXPECT_EQ(ExtractByName(FReader, u"preview/index.html"), TextBytes(5000));
}

TEST(ZipExtractForms, AcceptsBothCheckBytesStoredDeflatedAndPlainEntries) {
    const std::string data = TextBytes(3000);
    std::vector<TRawEntry> entries;
    // Two methods × two descriptor settings × two check bytes give 8 encrypted entries, named like
    // "m8-dd-time"; two plain entries follow.
    for (const std::uint16_t method : {MethodStored, MethodDeflate})
        for (const bool descriptor : {true, false})
            for (const TCheckByte check : {TCheckByte::Time, TCheckByte::Crc}) {
                TRawEntry e;
                e.Name = "m" + std::to_string(method) + (descriptor ? "-dd" : "") +
                         (check == TCheckByte::Time ? "-time" : "-crc");
                e.Data = data;
                e.Method = method;
                e.DataDescriptor = descriptor;
                e.Check = check;
                // The extra field exists only in the local header, so locating the data must use
                // the local header's own extra length.
                e.LocalExtra = std::string("\x55\x54\x05\x00\x01\x10\x20\x30\x40", 9);  // only in the local header
                entries.push_back(e);
            }
    for (const std::uint16_t method : {MethodStored, MethodDeflate}) {
        TRawEntry e;
        e.Name = "plain-m" + std::to_string(method);
        e.Data = data;
        e.Method = method;
        e.Encrypt = false;
        entries.push_back(e);
    }
    TMemoryStream archive;
    Fill(archive, BuildArchive(entries, Password));
    TZipReader reader;
    reader.SetPassword(Password);
    reader.Open(archive);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].Name);
        bool ok = false;
        EXPECT_EQ(ExtractByIndex(reader, static_cast<int>(i), &ok), data);
        EXPECT_TRUE(ok);
    }
}

// ---------------------------------------------------------------- bad entries

namespace {

// Offsets inside a one-entry archive built by BuildArchive without prefix.
std::size_t DirOffset(const TBytes& a) { return Get32(a, a.size() - 22 + 16); }

}  // namespace

// Each case writes one 200000-byte text entry named "bad.bin", changes the entry or the built
// bytes, then extracts by name, by index, into a TBlockStream and after existing bytes. Every path
// must not throw, must report failure and must give the same output.
TEST(ZipBadEntry, FailuresAreAbsorbedAndOutputStaysWithinTheDeclaredSize) {
    const std::string text = TextBytes(200000);
    struct TCase {
        const char* What;
        std::function<void(TRawEntry&)> Entry;
        std::function<void(TBytes&)> Damage;
        std::string ReaderPassword;
        std::function<void(const std::string&)> CheckOutput;
    };
    const auto nothing = [](const std::string& out) { EXPECT_EQ(out.size(), 0u); };
    const auto prefixOfText = [&](const std::string& out) {
        EXPECT_LE(out.size(), text.size());
        EXPECT_EQ(out, text.substr(0, out.size()));
    };
    const TCase cases[] = {
        {"wrong password", nullptr, nullptr, "not the package password", nothing},
        {"flipped byte in compressed data", nullptr,
         [](TBytes& a) { a[30 + 7 + 12 + 1000] ^= 0x5A; }, Password,
         [&](const std::string& out) { EXPECT_LE(out.size(), text.size()); }},
        {"CRC mismatch", [](TRawEntry& e) { e.DeclaredCrc = Crc32Of(e.Data) ^ 1u; }, nullptr, Password,
         // All data was written before the CRC could be checked.
         [&](const std::string& out) { EXPECT_EQ(out, text); }},
        {"inflates to more than declared (bomb)",
         [](TRawEntry& e) {
             // 8 MiB of 'A' declared as 1000 bytes; output must stop at the declared size.
             e.Data = std::string(8 << 20, 'A');
             e.DeclaredSize = 1000;
         },
         nullptr, Password, [](const std::string& out) { EXPECT_EQ(out, std::string(1000, 'A')); }},
        {"stored data longer than declared", [](TRawEntry& e) {
             e.Method = MethodStored;
             e.DeclaredSize = 100;
         },
         nullptr, Password, [&](const std::string& out) { EXPECT_EQ(out, text.substr(0, 100)); }},
        {"inflates to less than declared", [](TRawEntry& e) { e.DeclaredSize = 200010; }, nullptr, Password,
         prefixOfText},
        {"deflate stream cut short", [](TRawEntry& e) { e.Payload = RawDeflate(e.Data).substr(0, 700); }, nullptr,
         Password, prefixOfText},
        {"unsupported method", [](TRawEntry& e) { e.Method = 12; e.Payload = e.Data; }, nullptr, Password, nothing},
        {"strong encryption", [](TRawEntry& e) { e.ExtraFlags = FlagStrongEncryption; }, nullptr, Password, nothing},
        {"compressed size beyond the file", nullptr,
         [](TBytes& a) { Set32(a, DirOffset(a) + 20, 0x00FFFFFF); }, Password, nothing},
        {"declares sizes far beyond the file",
         [](TRawEntry& e) { e.DeclaredSize = 0xFFFFFFF0u; },
         [](TBytes& a) { Set32(a, DirOffset(a) + 20, 0x7FFFFFFF); }, Password, nothing},
        {"declares a huge size for little data", [](TRawEntry& e) { e.DeclaredSize = 0xFFFFFFF0u; }, nullptr,
         Password, [&](const std::string& out) { EXPECT_EQ(out, text); }},
        {"shorter than the encryption header", nullptr, [](TBytes& a) { Set32(a, DirOffset(a) + 20, 5); },
         Password, nothing},
        {"local header offset into the data", nullptr, [](TBytes& a) { Set32(a, DirOffset(a) + 42, 100); },
         Password, nothing},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TRawEntry e;
        e.Name = "bad.bin";
        e.Data = text;
        if (c.Entry) c.Entry(e);
        TBytes bytes = BuildArchive({e}, Password);
        if (c.Damage) c.Damage(bytes);
        TMemoryStream archive;
        Fill(archive, bytes);
        TZipReader reader;
        reader.SetPassword(c.ReaderPassword);
        ASSERT_NO_THROW(reader.Open(archive));

        TMemoryStream byName;
        EXPECT_NO_THROW(reader.ExtractToStream(u"bad.bin", byName));
        c.CheckOutput(ToString(byName.Bytes()));
        // Memory follows what the data can produce, not what the header claims.
        EXPECT_LE(byName.Bytes().capacity(), std::size_t{16} << 20);
        const std::string output = ToString(byName.Bytes());
        // ok starts true, so the expected false proves ExtractEntry reported the failure.
        bool ok = true;
        EXPECT_EQ(ExtractByIndex(reader, 0, &ok), output);
        EXPECT_FALSE(ok);
        // Written block by block into another kind of stream: the same bytes.
        TBlockStream blocks;
        EXPECT_FALSE(reader.ExtractEntry(0, blocks));
        EXPECT_EQ(blocks.Data(), output);
        // After bytes already there: they stay, the output follows them.
        TMemoryStream after;
        after.WriteBuffer("HEAD", 4);
        EXPECT_FALSE(reader.ExtractEntry(0, after));
        EXPECT_EQ(ToString(after.Bytes()), "HEAD" + output);
        EXPECT_EQ(after.Position(), static_cast<std::int64_t>(4 + output.size()));
    }
}

TEST(ZipBadEntry, ArchiveReadErrorsAreAbsorbed) {
    TRawEntry e;
    e.Name = "a.txt";
    e.Data = TextBytes(10000);
    const TBytes bytes = BuildArchive({e}, Password);
    // Reads starting inside the entry's data fail; the local header (offset
    // 0) and the central directory stay readable.
    TFlakyStream archive(bytes, 1, DirOffset(bytes));
    TZipReader reader;
    reader.SetPassword(Password);
    ASSERT_NO_THROW(reader.Open(archive));
    TMemoryStream target;
    EXPECT_NO_THROW(reader.ExtractToStream(u"a.txt", target));
    EXPECT_EQ(target.Size(), 0);
    EXPECT_FALSE(reader.ExtractEntry(0, target));
}

// ---------------------------------------------------------------- opening

TEST(ZipOpen, UnreadableArchivesRaiseEZipErrorAndLeaveTheReaderClosed) {
    std::vector<TRawEntry> two(2);
    two[0].Name = "preview/index.html";
    two[0].Data = TextBytes(2000);
    two[1].Name = "vt-config";
    two[1].Data = "[Vantorel]\r\n";
    const TBytes good = BuildArchive(two, Password);
    // Both archives are built without a comment, so the end record is the last 22 bytes.
    const std::size_t dir = DirOffset(good);
    const std::size_t end = good.size() - 22;

    struct TCase {
        const char* What;
        std::function<TBytes()> Make;
    };
    const TCase cases[] = {
        {"empty file", [] { return TBytes{}; }},
        {"shorter than an end record", [] { return ToBytes("PK\x05\x06 short"); }},
        {"not a ZIP file", [] { return ToBytes(TextBytes(5000)); }},
        {"last byte cut off", [&] { return TBytes(good.begin(), good.end() - 1); }},
        {"cut in the central directory", [&] { return TBytes(good.begin(), good.begin() + dir + 20); }},
        {"cut in the data", [&] { return TBytes(good.begin(), good.begin() + 100); }},
        {"bytes missing before the end record",
         [&] {
             TBytes b = good;
             // Removes 50 bytes starting inside the central directory, so the end record's size
             // and offset no longer fit.
             b.erase(b.begin() + static_cast<std::ptrdiff_t>(dir + 10), b.begin() + static_cast<std::ptrdiff_t>(dir + 60));
             return b;
         }},
        {"central header signature damaged",
         [&] {
             TBytes b = good;
             // The first central header has no extra field or comment, so the second one starts 46
             // + name length bytes into the directory.
             b[dir + 46 + two[0].Name.size()] ^= 0xFF;
             return b;
         }},
        {"more entries counted than present",
         [&] {
             TBytes b = good;
             // The two entry-count fields of the end record claim 3 entries where 2 exist.
             b[end + 8] = 3;
             b[end + 10] = 3;
             return b;
         }},
        {"directory size too small",
         [&] {
             TBytes b = good;
             // Size is lowered by 10 and offset raised by 10, so the directory still ends at the
             // end record but now starts 10 bytes into its first header.
             Set32(b, end + 12, Get32(b, end + 12) - 10);
             Set32(b, end + 16, Get32(b, end + 16) + 10);
             return b;
         }},
        {"ZIP64 archive", [&] {
             TRawOptions o;
             o.Zip64 = true;
             return BuildArchive(two, Password, o);
         }},
        {"ZIP64 marker without locator",
         [&] {
             TBytes b = good;
             // An all-ones directory offset in the end record, with no ZIP64 locator before it.
             Set32(b, end + 16, 0xFFFFFFFFu);
             return b;
         }},
        {"ZIP64 entry size",
         [&] {
             TBytes b = good;
             // Central offset +24 is the first entry's uncompressed size, set to the ZIP64 marker.
             Set32(b, dir + 24, 0xFFFFFFFFu);
             return b;
         }},
        {"multi-disk archive", [&] {
             TRawOptions o;
             o.DiskNumber = 1;
             return BuildArchive(two, Password, o);
         }},
        {"entry on another disk",
         [&] {
             TBytes b = good;
             // Central offset +34 is the disk-number start of the first entry.
             b[dir + 34] = 1;
             return b;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMemoryStream first;
        Fill(first, good);
        TZipReader reader;
        reader.SetPassword(Password);
        // A good archive is opened first, so the test shows that a failed Open also drops the
        // earlier archive.
        reader.Open(first);
        ASSERT_TRUE(reader.IsOpen());

        TMemoryStream bad;
        Fill(bad, c.Make());
        try {
            reader.Open(bad);
            ADD_FAILURE() << "opened";
        } catch (const EZipError& e) {
            // The error must carry a message.
            EXPECT_FALSE(e.Message().empty());
        }
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_TRUE(reader.Entries().empty());
        EXPECT_EQ(reader.FindFile(u"vt-config"), -1);
    }
}

TEST(ZipOpen, Zip64AndMultiDiskSayWhyTheyAreRefused) {
    TRawEntry e;
    e.Name = "a.txt";
    e.Data = "a";
    for (const bool zip64 : {true, false}) {
        TRawOptions o;
        o.Zip64 = zip64;
        // DiskNumber stays 0 in the ZIP64 case, so each archive is refused for one reason only.
        o.DiskNumber = zip64 ? 0 : 2;
        TMemoryStream archive;
        Fill(archive, BuildArchive({e}, Password, o));
        TZipReader reader;
        try {
            reader.Open(archive);
            ADD_FAILURE() << "opened";
        } catch (const EZipError& error) {
            EXPECT_NE(error.Message().find(zip64 ? u"ZIP64" : u"multi-disk"), TString::npos)
                << Utf16ToUtf8(error.Message());
        }
    }
}

TEST(ZipOpen, CommentsAndEmptyArchivesOpen) {
    TRawEntry e;
    e.Name = "a.txt";
    e.Data = TextBytes(100);
    TRawOptions o;
    // A stray end-record signature inside the comment must not be taken for
    // the record itself.
    o.Comment = std::string("note PK\x05\x06", 9) + std::string(30, 'x');
    TMemoryStream archive;
    Fill(archive, BuildArchive({e}, Password, o));
    TZipReader reader;
    reader.SetPassword(Password);
    reader.Open(archive);
    EXPECT_EQ(ExtractByName(reader, u"a.txt"), e.Data);

    TMemoryStream empty;
    // An archive with no entries is just the 22-byte end record; the same reader reopens on it.
    Fill(empty, BuildArchive({}, Password));
    reader.Open(empty);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_TRUE(reader.Entries().empty());
    EXPECT_EQ(reader.FindFile(u"a.txt"), -1);
}

TEST(ZipOpen, FilesThatCannotBeOpenedOrRead) {
    TZipReader reader;
    // A missing file fails in the file layer with EFOpenError, not EZipError.
    EXPECT_THROW(reader.Open(DataPath("no-such-archive.zip")), EFOpenError);
    EXPECT_FALSE(reader.IsOpen());

    const std::filesystem::path emptyPath = std::filesystem::temp_directory_path() / "vt-zip-empty-test.zip";
    { std::ofstream(emptyPath, std::ios::binary | std::ios::trunc); }
    EXPECT_THROW(reader.Open(emptyPath.u16string()), EZipError);
    EXPECT_FALSE(reader.IsOpen());
    std::filesystem::remove(emptyPath);
}

// ---------------------------------------------------------------- Info-ZIP archives

TEST(ZipInfoZip, ReadsEveryEntryOfArchivesMadeByInfoZip) {
    // The three fixtures hold the same tree of 5 folders and 5 files, in deflated, stored and
    // streamed form; expected contents come from the tree under the data directory.
    const std::vector<std::string> folders = {"tree/", "tree/Empty/", "tree/images/", "tree/css/",
                                              "tree/donn\xC3\xA9" "es/"};
    const std::vector<std::string> files = {"tree/images/Logo.PNG", "tree/empty.txt", "tree/index.html",
                                            "tree/css/site.css", "tree/donn\xC3\xA9" "es/\xC3\xA9t\xC3\xA9.txt"};
    for (const char* archiveName : {"infozip-deflate.zip", "infozip-stored.zip", "infozip-streamed.zip"}) {
        SCOPED_TRACE(archiveName);
        TZipReader reader;
        reader.SetPassword("Fixture-Password-1");
        reader.Open(DataPath(archiveName));
        EXPECT_EQ(reader.Entries().size(), folders.size() + files.size());
        for (const std::string& folder : folders) {
            SCOPED_TRACE(folder);
            const int index = reader.FindFile(Utf8ToUtf16(folder));
            ASSERT_GE(index, 0);
            bool ok = false;
            EXPECT_EQ(ExtractByIndex(reader, index, &ok), "");
            EXPECT_TRUE(ok);
        }
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            const int index = reader.FindFile(Utf8ToUtf16(file));
            ASSERT_GE(index, 0);
            const std::string expected = ReadDiskFile(DataPath(file));
            bool ok = false;
            EXPECT_EQ(ExtractByIndex(reader, index, &ok), expected);
            EXPECT_TRUE(ok);
        }
        // A caseless lookup also finds an entry of an archive written by another program.
        EXPECT_EQ(ExtractByName(reader, u"TREE/CSS/SITE.CSS"), ReadDiskFile(DataPath("tree/css/site.css")));
    }
}
