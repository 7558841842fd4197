// Sound playback. Natively the sounds play through GStreamer into a recording
// fake sink; on Windows the PlaySoundW calls go to a recording fake function.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>  // first: the os/ headers undo its name macros
#else
#include <gst/gst.h>
#endif

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PackageFixture.h"
#include "TempDir.h"
#include "core/services/Sound.h"
#include "core/services/SoundPlayer.h"
#include "os/File.h"
#include "os/Sound.h"
#include "os/System.h"

using namespace vt;
using namespace vt::test;

namespace {

// MakeWav writes 44 header bytes: the 12-byte RIFF/WAVE preamble, the 24-byte "fmt " chunk and the
// 8-byte "data" chunk header. PcmOf and PlayedPcm skip exactly this many bytes to reach the
// samples.
constexpr std::size_t WavHeaderSize = 44;

// A PCM WAV image: 16-bit mono at rate samples per second, count samples of a
// pattern that depends on seed, so that two sounds can be told apart.
TBytes MakeWav(std::uint32_t rate, std::uint32_t count, std::uint32_t seed) {
    TBytes wav;
    // The header plus two bytes for each 16-bit mono sample. For ClickWav that is 44 + 1600 * 2 =
    // 3244 bytes.
    wav.reserve(WavHeaderSize + count * 2);
    // Little-endian, low byte first. For example, 8000 (0x1F40) is written as 0x40 then 0x1F.
    auto put16 = [&](std::uint32_t v) {
        wav.push_back(static_cast<std::uint8_t>(v));
        wav.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        // A 32-bit value goes out as two little-endian halves, low half first, so the whole value
        // is little-endian.
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Copies exactly four characters and no terminator, as RIFF chunk tags require.
    auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
    const std::uint32_t dataSize = count * 2;
    tag("RIFF");
    // The RIFF size counts every byte after this field's own 8: 36 header bytes plus the data. For
    // ClickWav that is 36 + 3200 = 3236. ReadImage adds the 8 back to find the image length.
    put32(36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    // A PCM fmt chunk carries 16 bytes of fields.
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(rate);
    // Byte rate is rate times the 2-byte block, so 8000 Hz gives 16000 bytes per second. The next
    // two fields are the block align (one channel of 16 bits) and the bits per sample.
    put32(rate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(dataSize);
    // Sample i is (i*37 + seed*1009) mod 20000. The first sample is 1009 for seed 1 and 2018 for
    // seed 2, so ClickWav and ShortWav already differ at sample 0.
    for (std::uint32_t i = 0; i < count; ++i) put16(static_cast<std::uint16_t>((i * 37 + seed * 1009) % 20000));
    return wav;
}

// The sample bytes of a WAV image made by MakeWav.
TBytes PcmOf(const TBytes& wav) { return TBytes(wav.begin() + WavHeaderSize, wav.end()); }

// Package entries take their content as a std::string, so the WAV bytes are copied into one
// unchanged.
std::string AsString(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Polls until done() holds. The limit only guards against a hang; nothing
// here has to be fast.
template <class F>
bool Eventually(F done) {
    // 3000 tries 10 ms apart give up after about 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        os::Sleep(10);
    }
    // One more check after the last sleep, so a condition that became true during it still counts.
    return done();
}

#ifndef _WIN32

// What one audio sink made by the sound service rendered.
class TSinkRecord {
public:
    // The sink's streaming thread appends while tests read, so every reader copies or inspects
    // under FMutex.
    TBytes Rendered() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FRendered;
    }
    std::size_t Size() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FRendered.size();
    }
    bool Ended() const {
        std::lock_guard<std::mutex> lock(FMutex);
        return FEnded;
    }

    // Runs for each buffer the fakesink receives and appends its bytes in arrival order. A buffer
    // that cannot be mapped for reading is skipped.
    static void OnHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer self) {
        auto* record = static_cast<TSinkRecord*>(self);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        {
            std::lock_guard<std::mutex> lock(record->FMutex);
            record->FRendered.insert(record->FRendered.end(), map.data, map.data + map.size);
        }
        // The buffer is unmapped only after the lock is released, and only when the map succeeded.
        gst_buffer_unmap(buffer, &map);
    }
    // Watches downstream events on the sink pad and marks the record ended when end-of-stream
    // arrives. The tests expect a stopped sound to leave Ended false, so Ended tells a sound that
    // played to its end from one cut off. Returning OK lets every event pass on unchanged.
    static GstPadProbeReturn OnEvent(GstPad*, GstPadProbeInfo* info, gpointer self) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
            auto* record = static_cast<TSinkRecord*>(self);
            std::lock_guard<std::mutex> lock(record->FMutex);
            record->FEnded = true;
        }
        return GST_PAD_PROBE_OK;
    }

private:
    // Mutable, so the const readers can lock it.
    mutable std::mutex FMutex;
    TBytes FRendered;
    bool FEnded = false;
};

#else

// One call to the fake PlaySound. A null Sound is a stop; any other value is a play.
struct TSoundCall {
    const void* Sound = nullptr;
    void* Module = nullptr;
    std::uint32_t Flags = 0;
    TBytes Image;  // a play: the WAV image at Sound at the time of the call
};

constexpr std::uint32_t FlagsPlayOnce = 0x0005;  // SND_ASYNC | SND_MEMORY
constexpr std::uint32_t FlagsPlayLoop = 0x000D;  // ... | SND_LOOP

// The image at sound, sized by its RIFF header.
TBytes ReadImage(const void* sound) {
    // Bytes 4 to 7 hold the RIFF size, read in host order. The image is that size plus the 8 bytes
    // before it: for ClickWav, 3236 + 8 = 3244.
    const auto* p = static_cast<const std::uint8_t*>(sound);
    std::uint32_t riffSize;
    std::memcpy(&riffSize, p + 4, 4);
    return TBytes(p, p + riffSize + 8);
}

#endif

// Observes the sound service for one test and keeps it from reaching a real
// device. realTime: the fake sink plays at the sound's own pace (natively).
class TSoundProbe {
public:
    explicit TSoundProbe(bool realTime = false) {
#ifdef _WIN32
        (void)realTime;
        // The lambda captures this, so the destructor puts the previous function back before the
        // probe goes.
        FPrevious = os::SetPlaySoundFunction(
            [this](const void* sound, void* module, std::uint32_t flags) { return Call(sound, module, flags); });
#else
        // The service builds each sound's sink through this factory, so one TSinkRecord is made
        // per sound played.
        FPrevious = os::SetAudioSinkFactory([this, realTime] { return MakeSink(realTime); });
#endif
    }
    ~TSoundProbe() {
        // Stops whatever plays first, while this probe's hook and its sink records still exist.
        os::StopSound();
#ifdef _WIN32
        os::SetPlaySoundFunction(FPrevious);
#else
        os::SetAudioSinkFactory(FPrevious);
#endif
    }
    // Copying is deleted because the installed hook holds this probe's address.
    TSoundProbe(const TSoundProbe&) = delete;
    TSoundProbe& operator=(const TSoundProbe&) = delete;

    // Every play that reaches the service raises Exception(message).
    void FailPlaysWith(const TString& message) { FFailure = message; }

    // How many sounds reached the service.
    std::size_t PlayCount() {
        // On Windows stops are recorded as calls too, so only calls with a sound count as plays.
        // Natively each play makes exactly one sink.
        std::lock_guard<std::mutex> lock(FMutex);
#ifdef _WIN32
        std::size_t plays = 0;
        for (const TSoundCall& call : FCalls) plays += call.Sound != nullptr;
        return plays;
#else
        return FSinks.size();
#endif
    }

    // The samples of the index-th sound, once it has played to its end.
    TBytes PlayedPcm(std::size_t index) {
#ifdef _WIN32
        // The fake records each play synchronously with its image, so the index-th play is simply
        // the index-th non-null call.
        std::vector<TBytes> images;
        for (const TSoundCall& call : Calls())
            if (call.Sound != nullptr) images.push_back(call.Image);
        // Returns nothing when the index is out of range, or when the image is too short to hold a
        // header, such as the empty image recorded while SetReadImages is off.
        if (index >= images.size() || images[index].size() < WavHeaderSize) return {};
        return PcmOf(images[index]);
#else
        // Natively the samples are complete only after end-of-stream, so this waits for the
        // index-th sink to exist and end. It returns empty after about 30 seconds otherwise.
        if (!Eventually([&] { return PlayCount() > index && Sink(index).Ended(); })) return {};
        return Sink(index).Rendered();
#endif
    }

#ifdef _WIN32
    // A copy taken under the lock, so callers can iterate it while later calls arrive.
    std::vector<TSoundCall> Calls() {
        std::lock_guard<std::mutex> lock(FMutex);
        return FCalls;
    }
    // What the fake service answers.
    void SetResult(bool result) { FResult = result; }
    // Off: the fake does not read the played memory (it may hold no RIFF header).
    void SetReadImages(bool read) { FReadImages = read; }
    // Runs at every stop, before the fake answers.
    void SetOnStop(std::function<void()> onStop) { FOnStop = std::move(onStop); }
#else
    // Each record is owned through a unique_ptr, so the returned reference stays valid when FSinks
    // grows. at() throws for an index not yet played.
    const TSinkRecord& Sink(std::size_t index) {
        std::lock_guard<std::mutex> lock(FMutex);
        return *FSinks.at(index);
    }
#endif

private:
#ifdef _WIN32
    // A configured failure applies only to plays; stops are still recorded. FOnStop runs before
    // the stop is recorded and answered, so it sees the player's state at the moment of the stop.
    bool Call(const void* sound, void* module, std::uint32_t flags) {
        if (!FFailure.empty() && sound != nullptr) throw Exception(FFailure);
        if (sound == nullptr && FOnStop) FOnStop();
        TSoundCall call{sound, module, flags, {}};
        // The image is copied at call time because the player may refill that memory for its next
        // sound.
        if (sound != nullptr && FReadImages) call.Image = ReadImage(sound);
        std::lock_guard<std::mutex> lock(FMutex);
        FCalls.push_back(std::move(call));
        return FResult;
    }

    os::TPlaySoundFunction FPrevious;
    std::vector<TSoundCall> FCalls;
    std::function<void()> FOnStop;
    bool FResult = true;
    bool FReadImages = true;
#else
    // With a failure set, the factory throws before creating any element, so no record is kept for
    // that play.
    GstElement* MakeSink(bool realTime) {
        if (!FFailure.empty()) throw Exception(FFailure);
        auto record = std::make_unique<TSinkRecord>();
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // Handoff signals feed OnHandoff. With sync on, the sink waits for each buffer's timestamp
        // and so plays in real time; with it off, buffers are taken as fast as they come.
        g_object_set(sink, "signal-handoffs", TRUE, "sync", realTime ? TRUE : FALSE, nullptr);
        // The record is passed as a raw pointer. It stays alive because FSinks owns it until the
        // probe is destroyed.
        g_signal_connect(sink, "handoff", G_CALLBACK(TSinkRecord::OnHandoff), record.get());
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, TSinkRecord::OnEvent, record.get(), nullptr);
        // gst_element_get_static_pad returns a reference the caller must drop; the probe stays
        // installed on the pad.
        gst_object_unref(pad);
        std::lock_guard<std::mutex> lock(FMutex);
        FSinks.push_back(std::move(record));
        return sink;
    }

    os::TAudioSinkFactory FPrevious;
    std::vector<std::unique_ptr<TSinkRecord>> FSinks;
#endif
    // Guards FCalls or FSinks against the service's threads.
    std::mutex FMutex;
    // Empty means plays succeed.
    TString FFailure;
};

// A package whose root folder is "app", and a sound player on it.
class TSoundPackage {
public:
    // FFixture is declared before FSite and FMessages before FPlayer, so each exists before the
    // member built from it. Every message the player shows is appended to FMessages.
    explicit TSoundPackage(const std::vector<TPackageEntry>& entries = {})
        : FSite(FFixture.Open(entries)),
          FPlayer(std::make_unique<TSoundPlayer>(FSite, u"app",
                                                 [this](const TString& text) { FMessages.push_back(text); })) {}

    TSoundPlayer& Player() { return *FPlayer; }
    // Lets a test check what destroying the player does while the probe keeps watching.
    void FreePlayer() { FPlayer.reset(); }
    TTempDir& Dir() { return FFixture.Dir(); }
    const std::vector<TString>& Messages() const { return FMessages; }

private:
    TPackageFixture FFixture;
    TExeHtmlSite& FSite;
    std::vector<TString> FMessages;
    // Declared last, so it is destroyed first, before the messages and the site it uses.
    std::unique_ptr<TSoundPlayer> FPlayer;
};

// Makes dir the current directory for one scope.
class TCurrentDirectory {
public:
    // The previous directory is saved before the change and restored by the destructor.
    explicit TCurrentDirectory(const TString& dir) : FPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(TTempDir::ToPath(dir));
    }
    ~TCurrentDirectory() { std::filesystem::current_path(FPrevious); }

private:
    std::filesystem::path FPrevious;
};

// Both are 8 kHz; the different seeds give different samples.
const TBytes ClickWav = MakeWav(8000, 1600, 1);  // 0.2 s
const TBytes ShortWav = MakeWav(8000, 800, 2);    // 0.1 s

}  // namespace

// ---- Behaviour on both platforms -------------------------------------------

TEST(SoundPlayer, PlaysAFileFromDisk) {
    // The probe is declared before the package, so the player is destroyed, and stops its sound,
    // while the fake hook is still in place.
    TSoundProbe probe;
    TSoundPackage package;
    const TString path = package.Dir().Path(u"click.wav");
    TTempDir::Write(path, ClickWav);

    EXPECT_TRUE(package.Player().PlayWavSound(path, false));
    // LastSound holds the whole file image, header included.
    EXPECT_EQ(package.Player().LastSound().Bytes(), ClickWav);
    const TBytes played = probe.PlayedPcm(0);
    EXPECT_EQ(played, PcmOf(ClickWav));
    // 3200 PCM bytes divided by 2 bytes per sample give 1600 samples.
    EXPECT_EQ(played.size() / 2, 1600u) << "0.2 s of 8 kHz mono samples";
    EXPECT_TRUE(package.Messages().empty());
}

TEST(SoundPlayer, PlaysAPackagedSoundBelowTheRootFolder) {
    // A leading slash, different letter case and a trailing slash must all resolve under "app".
    // The top-level sounds/click.wav holds ShortWav, so resolving outside the root folder would
    // play the wrong samples.
    for (const TString path : {u"sounds/click.wav", u"/sounds/click.wav", u"SOUNDS/Click.WAV/"}) {
        SCOPED_TRACE(Utf16ToUtf8(path));
        TSoundProbe probe;
        TSoundPackage package({{"sounds/click.wav", AsString(ShortWav)}, {"app/sounds/click.wav", AsString(ClickWav)}});

        EXPECT_TRUE(package.Player().PlayWavSound(path, false));
        EXPECT_EQ(probe.PlayedPcm(0), PcmOf(ClickWav));
        EXPECT_EQ(package.Player().LastSound().Bytes(), ClickWav);
        EXPECT_TRUE(package.Messages().empty());
    }
}

TEST(SoundPlayer, AFileOnDiskComesBeforeThePackagedOne) {
    TSoundProbe probe;
    TSoundPackage package({{"app/sounds/click.wav", AsString(ClickWav)}});
    // The disk copy holds ShortWav and the packaged one ClickWav. With the current directory set
    // to the temp root, the relative path finds the disk copy, which must win.
    std::filesystem::create_directories(TTempDir::ToPath(package.Dir().Path(u"sounds")));
    TTempDir::Write(package.Dir().Path(u"sounds") + os::PathDelim + u"click.wav", ShortWav);
    TCurrentDirectory cd(package.Dir().Root());

    EXPECT_TRUE(package.Player().PlayWavSound(u"sounds/click.wav", false));
    EXPECT_EQ(probe.PlayedPcm(0), PcmOf(ShortWav));
}

TEST(SoundPlayer, NothingToPlayAnswersFalseAndShowsNothing) {
    struct TCase {
        const char* Name;
        TString Path;
    };
    TSoundProbe probe;
    // Both the package entry and the disk file are zero bytes long.
    TSoundPackage package({TPackageEntry{"app/empty.wav", ""}});
    const TString emptyFile = package.Dir().Path(u"empty.wav");
    TTempDir::Write(emptyFile, {});
    for (const TCase& c : {TCase{"missing everywhere", u"sounds/none.wav"},
                           TCase{"missing absolute path", package.Dir().Path(u"none.wav")},
                           TCase{"empty file", emptyFile},
                           TCase{"empty entry", u"empty.wav"}}) {
        SCOPED_TRACE(c.Name);
        // Each case is tried once and looping; all must fail silently and reach the service zero
        // times.
        EXPECT_FALSE(package.Player().PlayWavSound(c.Path, false));
        EXPECT_FALSE(package.Player().PlayWavSound(c.Path, true));
    }
    EXPECT_EQ(probe.PlayCount(), 0u);
    EXPECT_TRUE(package.Messages().empty());
}

TEST(SoundPlayer, AFileBesideTheExecutableOnlyIsNotPlayed) {
    TSoundProbe probe;
    TSoundPackage package;
    const TString exe = os::GetModuleFileName();
    // The random name keeps the file out of the package and the current directory; it exists only
    // beside the executable.
    const TString name = u"vt-sound-" + TStrUtils::RandomString(10) + u".wav";
    const TString beside = exe.substr(0, exe.rfind(os::PathDelim) + 1) + name;
    TTempDir::Write(beside, ClickWav);
    {
        TCurrentDirectory cd(package.Dir().Root());
        EXPECT_FALSE(package.Player().PlayWavSound(name, false));
    }
    // The file is deleted after the directory scope ends, whatever the expectation above found.
    os::DeleteFile(beside);
    EXPECT_EQ(probe.PlayCount(), 0u);
}

TEST(SoundPlayer, AnErrorPlayingAPackagedSoundIsShownButOneFromDiskPropagates) {
    TSoundProbe probe;
    probe.FailPlaysWith(u"no audio device");
    TSoundPackage package({{"app/sounds/click.wav", AsString(ClickWav)}});
    const TString diskPath = package.Dir().Path(u"beep.wav");
    TTempDir::Write(diskPath, ShortWav);

    // A packaged sound's error is turned into a shown message and a false answer.
    EXPECT_FALSE(package.Player().PlayWavSound(u"/sounds/click.wav", false));
    EXPECT_EQ(package.Messages(),
              std::vector<TString>{u"File \"/sounds/click.wav\" can't be read. Error message: no audio device."});

    // A disk sound's error must leave PlayWavSound as the exception, adding no second message.
    try {
        package.Player().PlayWavSound(diskPath, false);
        ADD_FAILURE() << "the error of a disk sound reaches the caller";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"no audio device");
    }
    EXPECT_EQ(package.Messages().size(), 1u);
}

TEST(SoundPlayer, AnEntryThatCannotBeDecryptedShowsNoMessage) {
    TMemoryStream archive;
    {
        // The entry is written with a password that does not match the package's, so extraction
        // fails.
        zip::TZipWriter writer(archive, "not the package password");
        TMemoryStream data;
        data.WriteBuffer(ClickWav.data(), static_cast<std::int64_t>(ClickWav.size()));
        data.SetPosition(0);
        writer.AddFile("app/bad.wav", data, zip::ToDosDateTime(1700000000), 0x20);
        writer.Finish();
    }
    TSoundProbe probe;
#ifdef _WIN32
    // The bytes handed to the fake may lack a valid RIFF header, so the fake must not size them
    // from it.
    probe.SetReadImages(false);
#endif
    TPackageFixture fixture;
    TExeHtmlSite& site = fixture.OpenArchive(archive.Bytes());
    std::vector<TString> messages;
    TSoundPlayer player(site, u"app", [&](const TString& text) { messages.push_back(text); });

    const bool played = player.PlayWavSound(u"bad.wav", false);
    EXPECT_TRUE(messages.empty());
    // The buffer keeps at most what was extracted before the failure, which is less than the full
    // image.
    EXPECT_LT(player.LastSound().Bytes().size(), ClickWav.size()) << "at most what was extracted before the failure";
#ifdef _WIN32
    // The service's answer: the fake accepts whatever reaches it.
    EXPECT_EQ(played, probe.PlayCount() == 1);
#else
    EXPECT_FALSE(played) << "nothing or damaged bytes: not a WAV the service plays";
#endif
}

// ---- GStreamer service ----------------------------------------------------

#ifndef _WIN32

TEST(SoundService, PlaysEverySampleOnceAndEnds) {
    // Real-time mode, so the 0.2 s sound takes about that long to render.
    TSoundProbe probe(true);
    ASSERT_TRUE(os::PlayWavFromMemory(ClickWav.data(), ClickWav.size(), false));
    ASSERT_TRUE(Eventually([&] { return probe.PlayCount() == 1 && probe.Sink(0).Ended(); }));
    EXPECT_EQ(probe.Sink(0).Rendered(), PcmOf(ClickWav));
    // Waits past the end to see whether any further bytes arrive.
    os::Sleep(100);
    EXPECT_EQ(probe.Sink(0).Size(), PcmOf(ClickWav).size()) << "a sound played once does not start again";
}

TEST(SoundService, ALoopPlaysAgainFromTheStartUntilStopped) {
    TSoundProbe probe(true);
    const TBytes pcm = PcmOf(ShortWav);
    ASSERT_TRUE(os::PlayWavFromMemory(ShortWav.data(), ShortWav.size(), true));
    // Waiting for more than two passes of bytes makes the first two passes complete enough to
    // compare.
    ASSERT_TRUE(Eventually([&] { return probe.PlayCount() == 1 && probe.Sink(0).Size() > 2 * pcm.size(); }));
    EXPECT_TRUE(os::StopSound());

    const TBytes rendered = probe.Sink(0).Rendered();
    EXPECT_FALSE(probe.Sink(0).Ended());
    // Each pass must start at a multiple of the PCM size and match it, which shows the loop
    // restarts from the first sample.
    for (std::size_t pass = 0; pass < 2; ++pass)
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), rendered.begin() + pass * pcm.size())) << "pass " << pass;
    // After 300 ms the size must still match the copy taken after the stop.
    os::Sleep(300);
    EXPECT_EQ(probe.Sink(0).Size(), rendered.size()) << "nothing is rendered after the stop";
}

TEST(SoundService, ANewSoundStopsTheOneThatPlays) {
    TSoundProbe probe(true);
    ASSERT_TRUE(os::PlayWavFromMemory(ShortWav.data(), ShortWav.size(), true));
    ASSERT_TRUE(Eventually([&] { return probe.PlayCount() == 1 && probe.Sink(0).Size() > 0; }));

    ASSERT_TRUE(os::PlayWavFromMemory(ClickWav.data(), ClickWav.size(), false));
    // Read after the second play has returned; the tests expect the first sink to render nothing
    // more from then on.
    const std::size_t firstRendered = probe.Sink(0).Size();
    EXPECT_EQ(probe.PlayedPcm(1), PcmOf(ClickWav));
    EXPECT_EQ(probe.Sink(0).Size(), firstRendered);
    EXPECT_FALSE(probe.Sink(0).Ended());
}

TEST(SoundService, PlaysFromItsOwnCopyOfTheImage) {
    // 0.3 s at 22.05 kHz: wavparse reads it in several blocks, the later ones
    // while the sound plays, after the caller's image is gone.
    const TBytes wav = MakeWav(22050, 6615, 3);
    TSoundProbe probe(true);
    // The caller's copy is zeroed and freed right after the call, so correct samples can only come
    // from the service's own copy.
    auto image = std::make_unique<TBytes>(wav);
    ASSERT_TRUE(os::PlayWavFromMemory(image->data(), image->size(), false));
    std::fill(image->begin(), image->end(), std::uint8_t{0});
    image.reset();
    EXPECT_EQ(probe.PlayedPcm(0), PcmOf(wav));
}

TEST(SoundService, RefusesWhatIsNotAWav) {
    struct TCase {
        const char* Name;
        TBytes Image;
    };
    // 20 bytes hold the RIFF tag, its size, WAVE, the fmt tag and the fmt size, but none of the
    // fmt fields.
    TBytes truncatedHeader(ClickWav.begin(), ClickWav.begin() + 20);
    // 4000 bytes of text, long enough to hold a header but not a WAV one.
    std::string text(4000, 'x');
    for (const TCase& c : {TCase{"text", TBytes(text.begin(), text.end())},
                           TCase{"truncated header", truncatedHeader}, TCase{"empty", {}}}) {
        SCOPED_TRACE(c.Name);
        TSoundProbe probe;
        EXPECT_FALSE(os::PlayWavFromMemory(c.Image.data(), c.Image.size(), false));
    }
}

TEST(SoundService, StopWhenNothingPlaysIsHarmless) {
    TSoundProbe probe;
    // Stopping with nothing playing must answer true through both paths and build no sink.
    EXPECT_TRUE(os::StopSound());
    EXPECT_TRUE(TSoundUtils::StopCurrentSound());
    EXPECT_EQ(probe.PlayCount(), 0u);
}

TEST(SoundPlayer, ASecondSoundStopsALoopingOne) {
    TSoundProbe probe(true);
    TSoundPackage package({{"app/loop.wav", AsString(ShortWav)}, {"app/click.wav", AsString(ClickWav)}});
    ASSERT_TRUE(package.Player().PlayWavSound(u"loop.wav", true));
    // More bytes than one pass shows the loop has started again before the second sound arrives.
    ASSERT_TRUE(Eventually([&] { return probe.PlayCount() == 1 && probe.Sink(0).Size() > PcmOf(ShortWav).size(); }));

    ASSERT_TRUE(package.Player().PlayWavSound(u"click.wav", false));
    const std::size_t loopRendered = probe.Sink(0).Size();
    EXPECT_EQ(probe.PlayedPcm(1), PcmOf(ClickWav));
    EXPECT_EQ(probe.Sink(0).Size(), loopRendered);
}

TEST(SoundPlayer, FreeingThePlayerStopsTheSound) {
    TSoundProbe probe(true);
    TSoundPackage package({{"app/loop.wav", AsString(ShortWav)}});
    ASSERT_TRUE(package.Player().PlayWavSound(u"loop.wav", true));
    ASSERT_TRUE(Eventually([&] { return probe.PlayCount() == 1 && probe.Sink(0).Size() > 0; }));

    package.FreePlayer();
    const std::size_t rendered = probe.Sink(0).Size();
    os::Sleep(300);
    EXPECT_EQ(probe.Sink(0).Size(), rendered);
}

#else

// ---- PlaySoundW calls -----------------------------------------------------

TEST(SoundUtils, StopCurrentSoundCallsPlaySoundWithNothing) {
    // StopCurrentSound answers whatever the fake answers, for both true and false. Its single call
    // passes a null sound, a null module and zero flags.
    for (const bool result : {true, false}) {
        TSoundProbe probe;
        probe.SetResult(result);
        EXPECT_EQ(TSoundUtils::StopCurrentSound(), result);
        const auto calls = probe.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Sound, nullptr);
        EXPECT_EQ(calls[0].Module, nullptr);
        EXPECT_EQ(calls[0].Flags, 0u);
    }
}

// No probe here, so these calls reach the real PlaySoundW.
TEST(SoundUtils, StoppingWhenNothingPlaysIsHarmlessWithTheRealService) {
    EXPECT_TRUE(TSoundUtils::StopCurrentSound());
    EXPECT_TRUE(TSoundUtils::StopCurrentSound());
}

TEST(SoundUtils, PlaySoundFromStreamStopsThenPlaysTheStreamMemory) {
    struct TCase {
        bool Loop;
        bool Result;
        std::uint32_t Flags;
    };
    for (const TCase& c : {TCase{false, true, FlagsPlayOnce}, TCase{true, true, FlagsPlayLoop},
                           TCase{false, false, FlagsPlayOnce}, TCase{true, false, FlagsPlayLoop}}) {
        SCOPED_TRACE(std::string("loop ") + (c.Loop ? "yes" : "no") + ", result " + (c.Result ? "yes" : "no"));
        TSoundProbe probe;
        probe.SetResult(c.Result);
        TMemoryStream stream;
        stream.WriteBuffer(ClickWav.data(), static_cast<std::int64_t>(ClickWav.size()));
        // The fake's answer is passed through as the result. The two calls are a stop, then a play
        // of the stream's own memory with the executable's module handle.
        EXPECT_EQ(TSoundUtils::PlaySoundFromStream(stream, c.Loop), c.Result);
        const auto calls = probe.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].Sound, nullptr);
        EXPECT_EQ(calls[0].Flags, 0u);
        EXPECT_EQ(calls[1].Sound, stream.Memory());
        EXPECT_EQ(calls[1].Module, static_cast<void*>(::GetModuleHandleW(nullptr)));
        EXPECT_EQ(calls[1].Flags, c.Flags);
        EXPECT_EQ(calls[1].Image, ClickWav);
    }
}

TEST(SoundPlayer, StopsTwiceThenPlaysTheBufferWithTheRequestedFlags) {
    struct TCase {
        const char* Name;
        bool FromDisk;
        bool Loop;
        std::uint32_t Flags;
    };
    for (const TCase& c : {TCase{"disk once", true, false, FlagsPlayOnce}, TCase{"disk loop", true, true, FlagsPlayLoop},
                           TCase{"package once", false, false, FlagsPlayOnce},
                           TCase{"package loop", false, true, FlagsPlayLoop}}) {
        SCOPED_TRACE(c.Name);
        TSoundProbe probe;
        TSoundPackage package({{"app/click.wav", AsString(ClickWav)}});
        const TString diskPath = package.Dir().Path(u"click.wav");
        TTempDir::Write(diskPath, ClickWav);

        // On both the disk and the package path the player makes three calls: two stops and a
        // play. The play points at the player's LastSound buffer, not at a copy.
        EXPECT_TRUE(package.Player().PlayWavSound(c.FromDisk ? diskPath : u"click.wav", c.Loop));
        const auto calls = probe.Calls();
        ASSERT_EQ(calls.size(), 3u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(calls[i].Sound, nullptr);
            EXPECT_EQ(calls[i].Module, nullptr);
            EXPECT_EQ(calls[i].Flags, 0u);
        }
        EXPECT_EQ(calls[2].Sound, package.Player().LastSound().Memory());
        EXPECT_EQ(calls[2].Module, static_cast<void*>(::GetModuleHandleW(nullptr)));
        EXPECT_EQ(calls[2].Flags, c.Flags);
        EXPECT_EQ(calls[2].Image, ClickWav);
    }
}

TEST(SoundPlayer, AnswersWhatTheServiceAnswers) {
    for (const bool result : {true, false}) {
        TSoundProbe probe;
        probe.SetResult(result);
        TSoundPackage package({{"app/click.wav", AsString(ClickWav)}});
        EXPECT_EQ(package.Player().PlayWavSound(u"click.wav", false), result);
    }
}

TEST(SoundPlayer, TheBufferChangesOnlyAfterTheSoundFromItStopped) {
    TSoundProbe probe;
    TSoundPackage package({{"app/short.wav", AsString(ShortWav)}});
    const TString diskPath = package.Dir().Path(u"click.wav");
    TTempDir::Write(diskPath, ClickWav);
    // The callback reads the player through this pointer while the player is running its own stop
    // calls.
    const TSoundPlayer* player = &package.Player();
    std::vector<TBytes> bufferAtStops;
    probe.SetOnStop([&] { bufferAtStops.push_back(player->LastSound().Bytes()); });

    ASSERT_TRUE(package.Player().PlayWavSound(u"short.wav", true));
    ASSERT_TRUE(package.Player().PlayWavSound(diskPath, false));
    ASSERT_TRUE(package.Player().PlayWavSound(u"short.wav", false));
    package.FreePlayer();
    // Cleared after the player is freed, so no later stop runs the callback against the freed
    // player.
    probe.SetOnStop(nullptr);

    // Each play stops twice (before refilling, and again before playing);
    // freeing the player stops once more, before the buffer goes.
    const std::vector<TBytes> expected = {{},       ShortWav, ShortWav, ClickWav,
                                          ClickWav, ShortWav, ShortWav};
    EXPECT_EQ(bufferAtStops, expected);
    const auto calls = probe.Calls();
    // Calls 0 to 2 are the stops and play of the looping short sound, 3 to 5 those of the disk
    // click, 6 to 8 those of the short sound played once, and 9 is the stop made by freeing the
    // player.
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[2].Image, ShortWav);
    EXPECT_EQ(calls[5].Image, ClickWav);
    EXPECT_EQ(calls[8].Image, ShortWav);
    EXPECT_EQ(calls[9].Sound, nullptr);
}

TEST(SoundService, AnEmptyImageNeverReachesPlaySound) {
    TSoundProbe probe;
    TMemoryStream stream;
    stream.WriteBuffer(ClickWav.data(), static_cast<std::int64_t>(ClickWav.size()));
    // Clear empties the stream after it held a full image, so zero bytes are what gets offered.
    stream.Clear();
    EXPECT_FALSE(os::PlayWavFromMemory(stream.Memory(), 0, false));
    EXPECT_FALSE(TSoundUtils::PlaySoundFromStream(stream, false));
    const auto calls = probe.Calls();
    // The direct call with size 0 makes no call at all. PlaySoundFromStream still stops first and
    // then refuses the empty image.
    ASSERT_EQ(calls.size(), 1u) << "only the stop of PlaySoundFromStream";
    EXPECT_EQ(calls[0].Sound, nullptr);
}

#endif
