/*
 * Main window logic behind the host interface. It reads the configuration section into settings
 * and service objects, serves vtp requests from the site's zip archive, expands template markers
 * in HTML pages, handles links to files meant to be saved or run, and forwards script services to
 * helper objects. ReadConfiguration must run before any script service, since it builds the
 * objects those services call. FormClose tears down the sound player, the browser and the scheme
 * handler in that order.
 */
#include "core/host/MainForm.h"

#include <algorithm>

#include "core/content/TemplateRegex.h"
#include "core/package/TemporalFiles.h"
#include "core/services/RegistryAccess.h"
#include "core/services/SysUtils.h"
#include "core/services/SystemInfo.h"
#include "core/text/StrUtils.h"
#include "os/File.h"
#include "os/System.h"

namespace vt {

namespace {

constexpr char16_t VtpPrefix[] = u"vtp://";

bool EndsWith(TStringView s, TStringView suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The text from the last "." on, as written; empty without a ".".
TStringView ExtensionFromLastDot(TStringView path) {
    // Only the last dot counts: "a.htm.bak" gives ".bak". The comparison in IsHtmlExtension is
    // case-sensitive, so ".HTM" is not treated as HTML.
    const auto dot = path.rfind(u'.');
    return dot == TStringView::npos ? TStringView{} : path.substr(dot);
}

bool IsHtmlExtension(TStringView path) {
    const TStringView ext = ExtensionFromLastDot(path);
    return ext == u".htm" || ext == u".html";
}

// Removes every code unit at or below U+0020 from both ends.
TString TrimControl(const TString& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return s.substr(b, e - b);
}

// Every occurrence of what in text, found without regard to letter case,
// replaced by with. False (text untouched) when the result would grow beyond
// maxLength.
bool ReplaceAllIgnoreCase(TString& text, const TString& what, const TString& with, std::size_t maxLength) {
    if (what.empty()) return true;
    // Positions are found in the uppercase copies, but the pieces are copied out of text, so the
    // unmatched text keeps its own letter case.
    const TString upperText = UpperCaseText(text);
    const TString upperWhat = UpperCaseText(what);
    TString out;
    std::size_t from = 0;
    for (std::size_t at = upperText.find(upperWhat); at != TString::npos; at = upperText.find(upperWhat, from)) {
        out.append(text, from, at - from);
        out.append(with);
        // The search resumes after each match, so overlapping occurrences are not replaced: in
        // "aaa" the pattern "aa" is found once.
        from = at + what.size();
        // The length is checked after each replacement, so a page that keeps growing is refused
        // before the rest is copied.
        if (out.size() > maxLength) return false;
    }
    // Since what is not empty, from stays 0 only when nothing matched; text is then left as it is.
    if (from == 0) return true;
    out.append(text, from, TString::npos);
    if (out.size() > maxLength) return false;
    text = std::move(out);
    return true;
}

// Every occurrence of what removed, found without regard to letter case.
TString RemoveAllIgnoreCase(const TString& text, const TString& what) {
    TString copy = text;
    ReplaceAllIgnoreCase(copy, what, TString{}, TString::npos);
    return copy;
}

std::string ReadAllBytes(TStream& s) {
    // Reading starts at position 0 whatever the stream position, so a stream that was just written
    // is read back whole.
    s.SetPosition(0);
    std::string bytes(static_cast<std::size_t>(s.Size()), '\0');
    if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

// The extensions of a setting: split at single spaces, empty items dropped.
TArrayStrings ExtensionList(const TString& setting) {
    TArrayStrings items;
    // "zip  mp3" with two spaces gives an empty item between them; it is dropped, leaving zip and
    // mp3.
    for (auto& item : TStrUtils::ExplodeStrings(u" ", setting))
        if (!item.empty()) items.push_back(std::move(item));
    return items;
}

TString ParentFolder(const TString& path) {
    const auto cut = path.find_last_of(u"/\\");
    // The delimiter is kept, so FExeDir ends in one and a relative path can be appended directly.
    // A name with no delimiter gives an empty folder.
    return cut == TString::npos ? TString{} : path.substr(0, cut + 1);
}

}  // namespace

TMainForm::TMainForm(TExeHtmlSite& site, IMainFormPlatform& platform)
    : FSite(site), FPlatform(platform), FExeDir(ParentFolder(os::GetModuleFileName())) {
    // The form becomes the process host before any browser window exists, so TBrowserForm's
    // constructor can read the caption and settings from it.
    HostForm = this;
}

TMainForm::~TMainForm() {
    // The services are torn down first. The host slot is then released, but only if no later form
    // has taken it.
    FormClose();
    if (HostForm == this) HostForm = nullptr;
}

void TMainForm::FormClose() {
    FSoundPlayer.reset();  // stops a playing sound before its buffer goes
    FPlatform.FreeBrowserWindow();
    FreeSchemeComponent();
}

bool TMainForm::FormKeyDown(std::uint16_t key) {
    // The key is left unhandled (false) unless the Escape setting is on and the key is Escape. In
    // that case the window is asked to close and the key is consumed.
    if (!FEscapeClose || key != VkEscape) return false;
    Close();
    return true;
}

void TMainForm::TrayIconClick() {
    FIsMinimized = !FIsMinimized;
    FPlatform.SetWindowHidden(FIsMinimized);
}

void TMainForm::ReadConfiguration() {
    const TMemIniFile& ini = FSite.IniFile();
    const TString section = ConfigSection;
    FIsMinimized = false;
    FAppTheme = ini.ReadString(section, u"AppTheme", u"Windows");
    FAppTitle = ini.ReadString(section, u"AppTitle", u"");
    FAppPassword = ini.ReadString(section, u"AppPassword", u"");
    FUseTrayIcon = ini.ReadBool(section, u"UseTrayIcon", false);
    FAppRootDir = ini.ReadString(section, u"RootDirName", u"");
    FEscapeClose = ini.ReadBool(section, u"AppEscapeClose", false);
    FIndexFile = TString(VtpPrefix) + ini.ReadString(section, u"IndexPage", u"");
    FExtractExts = ini.ReadString(section, u"ExtractFileExts", u"zip mp3 mp4");
    FExecuteExts = ini.ReadString(section, u"ExecuteFileExts", u"exe");
    // Resetting here means a second reading starts from the default limits and style instead of
    // keeping old ones.
    FWindow = TWindowSettings{};
    FWindow.Width = ini.ReadInteger(section, u"AppWindowWidth", 800);
    FWindow.Height = ini.ReadInteger(section, u"AppWindowHeight", 600);
    HideJavaScriptError = ini.ReadBool(section, u"HideJsErrors", true);
    AllowUserCopyText = ini.ReadBool(section, u"AllowCopyText", false);
    // These objects are rebuilt on every reading, using the root folder just read.
    FFileOperations = std::make_unique<TFileOperations>(FSite, FAppRootDir, FExeDir);
    FFileOpener = std::make_unique<TFileOpener>(FSite, FAppRootDir, FExeDir);
    FSoundPlayer = std::make_unique<TSoundPlayer>(FSite, FAppRootDir, [this](const TString& text) { FPlatform.ShowMessage(text); });

    if (ini.ReadInteger(section, u"AppWindowStyle", 0) == 1) {
        // Borderless and maximised; the other style keys are not read.
        FWindow.BorderlessMaximized = true;
        FWindow.BorderStyle = 0;
        return;
    }
    const std::int32_t border = ini.ReadInteger(section, u"AppBorderStyle", 2);
    // Values outside 0 to 5 fall back to style 2.
    FWindow.BorderStyle = (border >= 0 && border <= 5) ? border : 2;
    const std::int32_t minWidth = ini.ReadInteger(section, u"AppWindowMinWidth", 0);
    const std::int32_t maxWidth = ini.ReadInteger(section, u"AppWindowMaxWidth", 0);
    const std::int32_t minHeight = ini.ReadInteger(section, u"AppWindowMinHeight", 0);
    const std::int32_t maxHeight = ini.ReadInteger(section, u"AppWindowMaxHeight", 0);
    // Each limit keeps its pair consistent as it is set, in this order: a
    // maximum below the minimum lowers the minimum; a minimum above a set
    // maximum raises the maximum.
    auto setMin = [](std::int32_t value, std::int32_t& min, std::int32_t& max) {
        min = value;
        if (max > 0 && max < min) max = min;
    };
    auto setMax = [](std::int32_t value, std::int32_t& min, std::int32_t& max) {
        max = value;
        if (max > 0 && min > max) min = max;
    };
    // The minimum is applied before the maximum. With AppWindowMinWidth 800 and AppWindowMaxWidth
    // 600, the minimum is first set to 800; the maximum of 600 then lowers it, so both end at 600.
    if (minWidth > 0) setMin(minWidth, FWindow.MinWidth, FWindow.MaxWidth);
    if (maxWidth > 0) setMax(maxWidth, FWindow.MinWidth, FWindow.MaxWidth);
    if (minHeight > 0) setMin(minHeight, FWindow.MinHeight, FWindow.MaxHeight);
    if (maxHeight > 0) setMax(maxHeight, FWindow.MinHeight, FWindow.MaxHeight);
    FWindow.StayOnTop = ini.ReadInteger(section, u"AppWindowOrder", 0) == 1;
}

void TMainForm::CreateSchemeComponent() {
    // Each call builds a new vtp handler, which replaces and frees any earlier one.
    FVtpProtocol = std::make_unique<TInternetProtocol>();
    FVtpProtocol->SetProtocol(u"vtp");
    // Every vtp request is answered by ServeRequest on this form, and FormClose frees the handler
    // with the form.
    FVtpProtocol->SetOnRequestStream(
        [this](TInternetProtocol& sender, const TString& request, std::unique_ptr<TStream>& stream) {
            ServeRequest(sender, request, stream);
        });
    FVtpProtocol->SetActive(true);
}

void TMainForm::FreeSchemeComponent() { FVtpProtocol.reset(); }

void TMainForm::ServeRequest(TInternetProtocol&, const TString& request, std::unique_ptr<TStream>& stream) {
    // Decoding comes first, so an encoded slash or question mark counts as a real one in the next
    // two steps.
    TString path = TStrUtils::UrlDecode(request);
    path = TStrUtils::RemoveSideSlashes(path);
    path = TStrUtils::RemoveQueryFromUri(path);
    stream.reset();
    if (FSite.ZipFile().FindFile(path) < 0) return;
    auto memory = std::make_unique<TMemoryStream>();
    TMemoryStream& page = *memory;
    // The stream is handed over before extraction, so after a read error the request is still
    // answered with whatever was written, and a message is shown.
    stream = std::move(memory);
    try {
        FSite.ZipFile().ExtractToStream(path, page);
        // The suffix test is case-sensitive; templates are expanded only in pages ending in .htm
        // or .html.
        if (EndsWith(path, u".htm") || EndsWith(path, u".html")) ExpandTemplates(page);
    } catch (const Exception& e) {
        FPlatform.ShowMessage(FormatText(SFileCantBeRead, {path, e.Message()}));
    } catch (const std::exception& e) {
        FPlatform.ShowMessage(FormatText(SFileCantBeRead, {path, Utf8ToUtf16(e.what())}));
    }
}

// Returns -1 for any non-HTML name; otherwise it returns the archive's own index lookup.
int TMainForm::FindHtmlEntry(const TString& path) const {
    if (!IsHtmlExtension(path)) return -1;
    return FSite.ZipFile().FindFile(path);
}

void TMainForm::ExpandTemplates(TStream& page) {
    // scanWork is shared across passes, so the budget limits the whole page rather than each pass.
    // Nested templates expand one level per pass.
    std::size_t scanWork = 0;
    for (int pass = 0; pass < MaxTemplatePasses; ++pass)
        if (!ExpandTemplatesPass(page, scanWork)) return;
}

bool TMainForm::ExpandTemplatesPass(TStream& page, std::size_t& scanWork) {
    // The page is read in the ANSI code page, then converted to UTF-8 for the matcher. Marker
    // offsets therefore index subject, not text.
    const TString text = os::AnsiToUtf16(ReadAllBytes(page));
    // Pages without a marker are served untouched, without compiling the
    // expression.
    if (text.find(u"<!--template") == TString::npos) return false;

    const std::string subject = Utf16ToUtf8(text);
    const auto regex = TTemplateRegex::Create();
    TString working = text;
    // Matches come from the page as it was before this pass, so a marker brought in by a
    // replacement waits for the next pass.
    for (const TTemplateMatch& match : regex->MatchAll(subject)) {
        // With root "site", the marker <!--template:head.htm--> gives "site/head.htm". Control
        // characters and spaces are trimmed from both ends of the joined path.
        const TString path = TrimControl(FAppRootDir + u"/" + Utf8ToUtf16(match.Name(subject)));
        // A marker that names no HTML entry stays in the page as written.
        if (FindHtmlEntry(path) == -1) continue;
        TMemoryStream templateBytes;
        FSite.ZipFile().ExtractToStream(path, templateBytes);
        const TString replacement = os::AnsiToUtf16(ReadAllBytes(templateBytes));
        // Replacing by the marker's text handles every copy of that marker, in any letter case, at
        // once. A later match of the same marker then finds nothing left to replace.
        const TString marker = Utf8ToUtf16(match.Marker(subject));
        // A page that would outgrow the bounds keeps its state before this pass.
        scanWork += working.size();
        if (scanWork > MaxTemplateScanWork) return false;
        if (!ReplaceAllIgnoreCase(working, marker, replacement, MaxExpandedPageLength)) return false;
    }

    const std::string rewritten = os::Utf16ToAnsi(working);
    // The stream is emptied and rewound before the new bytes go in, so a shorter page leaves no
    // tail of the old one.
    page.SetSize(0);
    page.SetPosition(0);
    if (!rewritten.empty()) page.WriteBuffer(rewritten.data(), static_cast<std::int64_t>(rewritten.size()));

    // Another pass only when the first marker of the new page names a
    // template that exists.
    const std::string next = Utf16ToUtf8(os::AnsiToUtf16(rewritten));
    TTemplateMatch first;
    // Only the first marker decides. If it names no existing template, no further pass runs, even
    // when later markers would resolve.
    if (!regex->Match(next, 0, first)) return false;
    const TString firstPath = TrimControl(FAppRootDir + u"/" + Utf8ToUtf16(first.Name(next)));
    return FindHtmlEntry(firstPath) != -1;
}

bool TMainForm::HandleDownloableFiles(const TString& url) {
    // Only vtp links qualify; the scheme is compared in any letter case.
    if (!SameTextAscii(TStringView(url).substr(0, 6), VtpPrefix)) return false;
    const TArrayStrings saveList = ExtensionList(FExtractExts);
    const TArrayStrings runList = ExtensionList(FExecuteExts);
    // With both lists empty, nothing is handled and the navigation goes ahead.
    if (saveList.empty() && runList.empty()) return false;

    // The extension runs from the last "." unless a "\" or ":" comes after it;
    // "/" does not stop the search, so a query stays part of it.
    TString ext;
    const auto last = url.find_last_of(u".\\:");
    if (last != TString::npos && url[last] == u'.') ext = url.substr(last + 1);

    TString entry = TStrUtils::RemoveSideSlashes(RemoveAllIgnoreCase(url, VtpPrefix));
    // Browsers percent-encode link targets ("my%20song.mp3"); when the name as
    // written is no entry, look it up as a page request would be.
    if (FSite.ZipFile().FindFile(entry) < 0) {
        const TString decoded = TStrUtils::RemoveQueryFromUri(TStrUtils::RemoveSideSlashes(TStrUtils::UrlDecode(entry)));
        if (FSite.ZipFile().FindFile(decoded) >= 0) entry = decoded;
    }

    bool result = false;
    for (const TString& item : saveList) {
        // The comparison is case-sensitive: "SONG.MP3" does not match the list item "mp3".
        if (item != ext) continue;
        result = true;
        SaveEntry(entry, ext);
    }
    // A run extension leads to two actions. A temporary copy is opened by the shell, and then, in
    // the next loop, a file at the same relative path beside the executable is opened if it
    // exists.
    for (const TString& item : runList) {
        if (item != ext) continue;
        result = true;
        RunEntryCopy(entry, ext);
    }
    for (const TString& item : runList) {
        if (item != ext) continue;
        result = true;
        RunBesideExecutable(entry);
    }
    return result;
}

void TMainForm::SaveEntry(const TString& entry, const TString& ext) {
    // The entry is checked again because it may still be the undecoded name, left in place when
    // the decoded lookup also failed.
    if (FSite.ZipFile().FindFile(entry) < 0) return;
    TString fileName;
    // The filter reads, for example, "ZIP|*.zip"; a cancelled dialog saves nothing.
    if (!FPlatform.ExecuteSaveDialog(ext, UpperCaseText(ext) + u"|*." + ext, fileName)) return;
    TMemoryStream content;
    FSite.ZipFile().ExtractToStream(entry, content);
    {
        // The inner block closes the file before the shell opens it.
        os::TFileStream file(fileName, os::TFileMode::Create);
        if (!content.Bytes().empty()) file.WriteBuffer(content.Memory(), static_cast<std::int64_t>(content.Bytes().size()));
    }
    FPlatform.ShellOpen(fileName);
}

void TMainForm::RunEntryCopy(const TString& entry, const TString& ext) {
    if (FSite.ZipFile().FindFile(entry) < 0) return;
    TMemoryStream content;
    FSite.ZipFile().ExtractToStream(entry, content);
    // A fresh name, created exclusively: an existing file or link of that name
    // is never written through (another random name is drawn instead).
    std::unique_ptr<os::TFileStream> file;
    TString name;
    // Up to ten names are tried. A create error is rethrown at once unless the name already
    // exists, and on the tenth attempt in any case.
    for (int attempt = 0; !file; ++attempt) {
        name = TSysUtils::GetTemporalDir() + TStrUtils::RandomString(10) + u"." + ext;
        try {
            file = os::CreateExclusive(name);
        } catch (const EFCreateError&) {
            if (attempt >= 9 || !os::FileExists(name)) throw;
        }
    }
    if (!content.Bytes().empty()) file->WriteBuffer(content.Memory(), static_cast<std::int64_t>(content.Bytes().size()));
    file.reset();
    if (os::FileExists(name)) {
        // The copy is added to TemporalFiles only when that list exists; the shell opens it either
        // way.
        if (TemporalFiles != nullptr) TemporalFiles->Add(name);
        FPlatform.ShellOpen(name);
    }
}

// These forward to objects built by ReadConfiguration, which must therefore have run first.
TString TMainForm::ReadFile(const TString& filePath) { return FFileOperations->ReadFile(filePath); }
bool TMainForm::DoFileExists(const TString& filePath) { return FFileOperations->DoFileExists(filePath); }
bool TMainForm::CreateDir(const TString& dirPath) { return FFileOperations->CreateDir(dirPath); }
bool TMainForm::RemoveFile(const TString& filePath) { return FFileOperations->RemoveFile(filePath); }
bool TMainForm::DirExists(const TString& dirPath) { return FFileOperations->DirExists(dirPath); }
void TMainForm::WriteFile(const TString& filePath, const TString& contents) { FFileOperations->WriteFile(filePath, contents); }
bool TMainForm::OpenFile(const TString& filePath) { return FFileOpener->OpenFile(filePath); }
bool TMainForm::OpenFileWith(const TString& execPath, const TString& filePath) {
    return FFileOpener->OpenFileWith(execPath, filePath);
}
bool TMainForm::PlayWavSound(const TString& wavPath, bool loop) { return FSoundPlayer->PlayWavSound(wavPath, loop); }
bool TMainForm::WriteRegistry(const TString& key, const TString& valueName, const TString& value) {
    return TRegistryAccess::WriteRegistry(key, valueName, value);
}
TString TMainForm::ReadRegistry(const TString& key, const TString& valueName) {
    return TRegistryAccess::ReadRegistry(key, valueName);
}
bool TMainForm::RemoveRegistry(const TString& key, const TString& valueName) {
    return TRegistryAccess::RemoveRegistry(key, valueName);
}
TString TMainForm::GetPCName() { return TSystemInfo::GetPCName(); }
TString TMainForm::GetPCUserName() { return TSystemInfo::GetPCUserName(); }
TString TMainForm::GetUserDocsDir() { return TSystemInfo::GetUserDocsDir(); }

void TMainForm::SetZoomLevel(std::int32_t level) {
    // The requested level is stored even when it is clamped, so asking again for the same
    // out-of-range value does nothing.
    if (level == FZoomPercent) return;
    FZoomPercent = level;
    std::int32_t minPercent = 0, maxPercent = 0;
    std::int32_t applied = level;
    // With a range of 10 to 1000, a level of 2000 applies 1000. If no range is reported, the level
    // is applied as asked.
    if (FPlatform.QueryZoomRange(minPercent, maxPercent)) applied = std::clamp(level, minPercent, maxPercent);
    FPlatform.ApplyZoom(applied);
}

void TMainForm::RunBesideExecutable(const TString& entry) {
    // Only the leading root folder is dropped: names elsewhere in the path
    // that merely contain the root folder's name stay as they are.
    TString relative = entry;
    // With root "site", "site/bin/x.exe" becomes "bin/x.exe". "siteold/x.exe" stays whole because
    // the character after the root is not "/".
    if (!FAppRootDir.empty() && relative.size() > FAppRootDir.size() &&
        SameText(TStringView(relative).substr(0, FAppRootDir.size()), FAppRootDir) &&
        relative[FAppRootDir.size()] == u'/')
        relative = relative.substr(FAppRootDir.size() + 1);
    for (auto& c : relative)
        if (c == u'/' || c == u'\\') c = os::PathDelim;
    TString path = FExeDir + relative;
    const TString doubled{os::PathDelim, os::PathDelim};
    // The search restarts at the same position, so a run of three delimiters shrinks to one.
    for (auto at = path.find(doubled); at != TString::npos; at = path.find(doubled, at)) path.erase(at, 1);
    if (os::FileExists(path)) FPlatform.ShellOpen(path);
}

}  // namespace vt
