/*
 * Opening a packaged site copies its archive into the temporary folder, registers that copy for
 * deletion, and gives access to the archive and its configuration. Each test builds the package
 * through the fixture; EndRegistry stands for shutdown, after which the copy must be gone.
 * Configuration reading is checked with a byte-order mark, CRLF line ends, keys in another case,
 * UTF-8 text and a hexadecimal number, and for defaults when the configuration entry is absent.
 */
#include <gtest/gtest.h>

#include "PackageFixture.h"
#include "os/File.h"

using namespace vt;
using namespace vt::test;

namespace {

// Extracts one archive entry into a memory stream and returns its bytes as a string, so they
// compare directly with the text that was stored.
std::string Extract(const TExeHtmlSite& site, const TString& name) {
    TMemoryStream s;
    site.ZipFile().ExtractToStream(name, s);
    return std::string(s.Bytes().begin(), s.Bytes().end());
}

}  // namespace

TEST(ExeHtmlSite, OpensTheCopyAndParsesTheConfiguration) {
    TPackageFixture fx;
    TString copy;
    {
        TExeHtmlSite& site = fx.Open({
            {"preview/", ""},
            {"preview/index.html", "<p>hi</p>"},
            {"vt-config", "\xEF\xBB\xBF[VANTOREL]\r\napptitle=Caf\xC3\xA9\r\nAppWindowWidth=0x400\r\n"},
        });
        copy = site.ArchiveCopyPath();
        EXPECT_EQ(copy.rfind(TSysUtils::GetTemporalDir(), 0), 0u) << "copy lives in the temporary folder";
        // The copy's own file name, counted after the temporary-folder prefix, is ten characters
        // long.
        EXPECT_EQ(copy.size(), TSysUtils::GetTemporalDir().size() + 10);
        EXPECT_TRUE(os::FileExists(copy));
        EXPECT_EQ(fx.Registry()->Files(), std::vector<TString>{copy});

        // The lookup ignores case: the upper-case path still finds the index page, the second
        // entry as listed.
        EXPECT_EQ(site.ZipFile().FindFile(u"PREVIEW/INDEX.HTML"), 1);
        EXPECT_EQ(Extract(site, u"preview/index.html"), "<p>hi</p>");
        // "AppTitle" finds the key written as "apptitle", and the UTF-8 bytes C3 A9 come back as
        // the single character U+00E9.
        EXPECT_EQ(site.IniFile().ReadString(ConfigSection, u"AppTitle", u""), u"Caf\u00E9");
        // The hexadecimal value 0x400 reads as 1024 rather than as the default 800.
        EXPECT_EQ(site.IniFile().ReadInteger(ConfigSection, u"AppWindowWidth", 800), 1024);
    }
    fx.EndRegistry();  // shutdown: the registry deletes the copy
    EXPECT_FALSE(os::FileExists(copy));
}

TEST(ExeHtmlSite, MissingConfigurationGivesEveryDefault) {
    TPackageFixture fx;
    TExeHtmlSite& site = fx.Open({{"app/index.html", "x"}});
    EXPECT_EQ(site.IniFile().ReadString(ConfigSection, u"AppTitle", u"default"), u"default");
    EXPECT_EQ(site.IniFile().ReadInteger(ConfigSection, u"AppWindowWidth", 800), 800);
}

TEST(ExeHtmlSite, DamagedArchiveFailsClearlyAndTheCopyIsStillDeleted) {
    TPackageFixture fx;
    auto archive = MakeArchive({{"app/index.html", "x"}, {"vt-config", "[Vantorel]\n"}});
    archive.resize(archive.size() - 10);  // cut into the end record
    const TString package = fx.WritePackage(archive);
    // The copy is made and registered before the archive is parsed, so the failed constructor
    // still leaves exactly one registered file for shutdown to delete.
    EXPECT_THROW(TExeHtmlSite site(package), EZipError);
    ASSERT_EQ(fx.Registry()->Files().size(), 1u);
    const TString copy = fx.Registry()->Files()[0];
    EXPECT_TRUE(os::FileExists(copy));
    fx.EndRegistry();
    EXPECT_FALSE(os::FileExists(copy));
}
