// Recording fakes of the host, the calling browser and the script
// application, for tests that run script functions.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/host/GlobalMainForm.h"
#include "core/script/BrowserJs.h"
#include "core/script/JsConstants.h"
#include "core/script/ScriptPlatform.h"
#include "core/script/ScriptValue.h"

namespace vt {

// Readable failure output for script values.
inline void PrintTo(const TScriptValue& value, std::ostream* os) {
    // gtest finds this PrintTo by argument-dependent lookup and uses it in failure messages;
    // numbers carry a "number" prefix and texts are quoted, so a number and a text that print
    // alike stay distinguishable.
    switch (value.Kind()) {
    case TScriptValueKind::Undefined: *os << "undefined"; break;
    case TScriptValueKind::Null: *os << "null"; break;
    case TScriptValueKind::Boolean: *os << (value.AsBoolean() ? "true" : "false"); break;
    case TScriptValueKind::Number: *os << "number " << value.AsNumber(); break;
    case TScriptValueKind::Text: *os << "text \"" << Utf16ToUtf8(value.AsText()) << "\""; break;
    case TScriptValueKind::Object: *os << "object"; break;
    }
}

}  // namespace vt

namespace vt::test {

using TArgs = std::vector<TScriptValue>;
using TCalls = std::vector<std::string>;

#ifdef _WIN32
// The platform's path separator, used to build DialogPath and ModulePath so the scripted answers
// look like native paths.
inline const TString Delim = u"\\";
#else
inline const TString Delim = u"/";
#endif

// A value no script function returns: shows whether *result was written.
inline const TScriptValue Untouched = TScriptValue::Null();

inline TScriptValue Text(const TString& text) { return TScriptValue::FromText(text); }
inline TScriptValue Num(double number) { return TScriptValue::FromNumber(number); }

inline std::string Utf8(const TString& text) { return Utf16ToUtf8(text); }
inline std::string Utf8(bool flag) { return flag ? "true" : "false"; }
inline std::string Utf8(std::int32_t number) { return std::to_string(number); }
inline std::string Utf8(const std::optional<TString>& text) { return text ? Utf8(*text) : "<none>"; }
// Each file type becomes "[name=mask]", concatenated with no separator, so the order of the types
// shows in the log.
inline std::string Utf8(const std::vector<TFileType>& types) {
    std::string out;
    for (const TFileType& type : types) out += "[" + Utf8(type.DisplayName) + "=" + Utf8(type.FileMask) + "]";
    return out;
}

// "Name(a,b)" for one recorded call.
template <typename... T>
inline std::string Call(const std::string& name, const T&... args) {
    std::string out = name + "(";
    // The fold expression appends each argument's Utf8 form, and the flag puts a comma only
    // between arguments. For example, Call("PlayWavSound", u"a.wav", true) gives
    // "PlayWavSound(a.wav,true)" and Call("Close") gives "Close()".
    bool first = true;
    ((out += (first ? "" : ",") + Utf8(args), first = false), ...);
    return out + ")";
}

// The shared log of everything the fakes were asked to do.
struct TCallLog {
    TCalls Calls;
    // When set, the next operation of any fake is recorded and then throws
    // an Exception with this message.
    std::optional<TString> FailWith;

    // When set, every operation throws a std::exception whose text is not
    // an Exception's message.
    bool FailWithStdError = false;

    // The call is logged before any throw, so a test can see the operation that failed. FailWith
    // is checked first and is never cleared here, so while it is set every later operation also
    // throws.
    void Record(std::string call) {
        Calls.push_back(std::move(call));
        if (FailWith) throw Exception(*FailWith);
        if (FailWithStdError) throw std::runtime_error("std \xC3\xA9rror");
    }
};

// Scripted answers of the fakes.
inline const TString HostText = u"host \u00e9 text";
inline const TString DialogPath = u"chosen" + Delim + u"file";
inline const TString ModulePath = Delim + u"opt" + Delim + u"vantorel";
// The default command line that TFakeApplication reports.
inline const TArrayStrings Params = {u"first", u"second arg", u"third"};

// Each operation logs its name and arguments, then answers BoolAnswer, HostText or Zoom by its
// return type; the void operations only log. When the log throws, no answer is returned.
class TFakeHost : public TGlobalMainForm {
public:
    explicit TFakeHost(TCallLog& log) : FLog(log) {}
    // One answer shared by every bool operation of the host.
    bool BoolAnswer = true;
    // GetZoomLevel returns this value; SetZoomLevel only logs and leaves it unchanged, so a later
    // read still gives the old level.
    std::int32_t Zoom = 100;

    bool IsRuntime() override { return Answer(Call("IsRuntime")); }
    TString ReadFile(const TString& filePath) override { return TextAnswer(Call("ReadFile", filePath)); }
    bool DoFileExists(const TString& filePath) override { return Answer(Call("DoFileExists", filePath)); }
    bool CreateDir(const TString& dirPath) override { return Answer(Call("CreateDir", dirPath)); }
    bool RemoveFile(const TString& filePath) override { return Answer(Call("RemoveFile", filePath)); }
    bool DirExists(const TString& dirPath) override { return Answer(Call("DirExists", dirPath)); }
    void WriteFile(const TString& filePath, const TString& contents) override {
        FLog.Record(Call("WriteFile", filePath, contents));
    }
    bool OpenFile(const TString& filePath) override { return Answer(Call("OpenFile", filePath)); }
    bool OpenFileWith(const TString& execPath, const TString& filePath) override {
        return Answer(Call("OpenFileWith", execPath, filePath));
    }
    bool PlayWavSound(const TString& wavPath, bool loop) override {
        return Answer(Call("PlayWavSound", wavPath, loop));
    }
    bool HandleDownloableFiles(const TString& url) override { return Answer(Call("HandleDownloableFiles", url)); }
    bool WriteRegistry(const TString& key, const TString& valueName, const TString& value) override {
        return Answer(Call("WriteRegistry", key, valueName, value));
    }
    TString ReadRegistry(const TString& key, const TString& valueName) override {
        return TextAnswer(Call("ReadRegistry", key, valueName));
    }
    bool RemoveRegistry(const TString& key, const TString& valueName) override {
        return Answer(Call("RemoveRegistry", key, valueName));
    }
    TString GetPCName() override { return TextAnswer(Call("GetPCName")); }
    TString GetPCUserName() override { return TextAnswer(Call("GetPCUserName")); }
    TString GetUserDocsDir() override { return TextAnswer(Call("GetUserDocsDir")); }
    std::int32_t GetZoomLevel() override {
        FLog.Record(Call("GetZoomLevel"));
        return Zoom;
    }
    void SetZoomLevel(std::int32_t level) override { FLog.Record(Call("SetZoomLevel", level)); }
    TString Caption() override { return TextAnswer(Call("Caption")); }
    void Close() override { FLog.Record(Call("Close")); }

private:
    // Records first: if Record throws, BoolAnswer is never returned.
    bool Answer(std::string call) {
        FLog.Record(std::move(call));
        return BoolAnswer;
    }
    TString TextAnswer(std::string call) {
        FLog.Record(std::move(call));
        return HostText;
    }
    // A reference, so the log must outlive the fake; all fakes of one test share the same log,
    // which keeps their calls in one order.
    TCallLog& FLog;
};

class TFakeBrowser : public IScriptBrowser {
public:
    explicit TFakeBrowser(TCallLog& log) : FLog(log) {}
    void Find() override { FLog.Record(Call("Find")); }
    void Preview() override { FLog.Record(Call("Preview")); }

private:
    TCallLog& FLog;
};

// Records actions and dialogs; the command-line queries are not recorded.
class TFakeApplication : public IScriptApplication {
public:
    explicit TFakeApplication(TCallLog& log) : FLog(log) {}
    // A copy of Params that a test may replace before running a function.
    TArrayStrings CommandLine = Params;
    // The answer of all three dialogs; std::nullopt makes them give no path.
    std::optional<TString> DialogAnswer = DialogPath;

    // Neither command-line query goes through the log, so they still answer while FailWith or
    // FailWithStdError is set.
    TString ModuleFileName() override { return ModulePath; }
    TArrayStrings CommandLineParams() override { return CommandLine; }
    void Minimize() override { FLog.Record(Call("Minimize")); }
    void Restore() override { FLog.Record(Call("Restore")); }
    std::optional<TString> FileOpenDialog(const std::vector<TFileType>& types) override {
        FLog.Record(Call("FileOpenDialog", types));
        return DialogAnswer;
    }
    std::optional<TString> FileSaveDialog(const std::vector<TFileType>& types,
                                          const std::optional<TString>& defaultExt) override {
        FLog.Record(Call("FileSaveDialog", types, defaultExt));
        return DialogAnswer;
    }
    std::optional<TString> DirOpenDialog() override {
        FLog.Record(Call("DirOpenDialog"));
        return DialogAnswer;
    }
    void ShellExec(const TString& file, const std::optional<TString>& parameters) override {
        FLog.Record(Call("ShellExec", file, parameters));
    }
    void StopCurrentSound() override { FLog.Record(Call("StopCurrentSound")); }

private:
    TCallLog& FLog;
};

// Installs the fakes as the host and the script application for a test.
class TScriptFakesTest : public ::testing::Test {
protected:
    // Saves the global host and the current script application, then installs the fakes;
    // SetScriptApplication returns the one it replaces, which TearDown puts back.
    void SetUp() override {
        FPreviousHost = HostForm;
        HostForm = &Host;
        FPreviousApplication = SetScriptApplication(&Application);
    }
    // Restores both globals, so later tests do not see fakes that are destroyed together with this
    // fixture.
    void TearDown() override {
        HostForm = FPreviousHost;
        SetScriptApplication(FPreviousApplication);
    }

    // Runs the function and returns what *result holds afterwards (Untouched
    // when nothing was written).
    TScriptValue Run(std::int32_t id, const TArgs& args) {
        // Starts as Untouched, so a function that writes nothing comes back as Null.
        TScriptValue result = Untouched;
        TBrowserJs::ExecuteFunction(Browser, id, args, &result);
        return result;
    }
    // Lets tests pass an enum function ID; it is converted to the integer ID and run through the
    // same path.
    TScriptValue Run(TJsFunctionID id, const TArgs& args) { return Run(static_cast<std::int32_t>(id), args); }

    // Declared before the fakes: members are initialized in declaration order, so each fake's
    // reference binds to an already constructed log.
    TCallLog Log;
    TFakeHost Host{Log};
    TFakeBrowser Browser{Log};
    TFakeApplication Application{Log};

private:
    TGlobalMainForm* FPreviousHost = nullptr;
    IScriptApplication* FPreviousApplication = nullptr;
};

}  // namespace vt::test
