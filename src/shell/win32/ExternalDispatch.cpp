/*
 * Implements the IDispatch that a browser window's scripts see. Names map to ids of the script
 * bridge's function table. Invoke turns the VARIANT arguments into script values, runs the
 * function on the window's browser and converts its result back. Errors thrown by the function
 * become DISP_E_EXCEPTION, with the error's class name as source and its message as description.
 * The object counts its own references and deletes itself at zero, and Detach cuts it off from the
 * browser while scripts may still hold it.
 */
#include "shell/win32/ExternalDispatch.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/script/BrowserJs.h"
#include "shell/win32/Win32Shell.h"

namespace vt::win32 {

namespace {

// The readable name of an error's class, without our own namespace:
// "Exception", "EStreamError", "std::runtime_error".
TString ErrorClassName(const std::type_info& type) {
    // When demangling fails, the compiler's raw name is used, and free accepts the null pointer of
    // that case. A name with the vt:: prefix loses it, so vt::EStreamError gives EStreamError.
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    std::free(demangled);
    if (name.rfind("vt::", 0) == 0) name.erase(0, 4);
    return Utf8ToUtf16(name);
}

// Fills EXCEPINFO when the caller passed one, with lengths in UTF-16 units, and returns
// DISP_E_EXCEPTION either way.
HRESULT Raise(EXCEPINFO* exception, const TString& source, const TString& description) {
    if (exception != nullptr) {
        *exception = EXCEPINFO{};
        // wCode and scode exclude each other: the error is told by wCode.
        exception->wCode = TExternalDispatch::ErrorCode;
        exception->bstrSource = SysAllocStringLen(Wide(source), static_cast<UINT>(source.size()));
        exception->bstrDescription = SysAllocStringLen(Wide(description), static_cast<UINT>(description.size()));
    }
    return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT STDMETHODCALLTYPE TExternalDispatch::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TExternalDispatch::Release() {
    const ULONG count = FRefs.Decrement();
    if (count == 0) delete this;
    // The count comes from the local, since the object may already be gone.
    return count;
}

HRESULT STDMETHODCALLTYPE TExternalDispatch::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TExternalDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE TExternalDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                                           DISPID* ids) {
    if (names == nullptr || ids == nullptr || count == 0 || names[0] == nullptr) return E_NOTIMPL;
    // Only the member name is mapped; names of named arguments never are.
    const std::int32_t id = TBrowserJs::FunctionIDByName(FromWide(names[0]));
    // -1 marks a name missing from the function table.
    if (id == -1) return E_NOTIMPL;
    ids[0] = id;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TExternalDispatch::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                                    VARIANT* result, EXCEPINFO* exception, UINT*) {
    // Once detached, nothing runs and result is left untouched.
    if (FBrowser == nullptr) return S_OK;
    try {
        std::vector<TScriptValue> args;
        // Three arguments are read from indexes 2, 1 and 0, so args comes out in call order.
        if (params != nullptr && params->rgvarg != nullptr) {
            args.reserve(params->cArgs);
            // rgvarg holds the arguments last first.
            for (UINT index = params->cArgs; index-- > 0;) args.push_back(ScriptValueFromVariant(params->rgvarg[index]));
        }
        // Every function result is text or a number, so an undefined value
        // afterwards means that the function wrote none.
        TScriptValue value;
        TBrowserJs::ExecuteFunction(*FBrowser, id, args, &value);
        if (result != nullptr && !value.IsUndefined()) VariantFromScriptValue(value, *result);
        return S_OK;
    } catch (const Exception& error) {
        return Raise(exception, ErrorClassName(typeid(error)), error.Message());
    } catch (const std::bad_alloc&) {
        // bad_alloc is caught before std::exception, from which it derives, so it maps to
        // E_OUTOFMEMORY.
        return E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        return Raise(exception, ErrorClassName(typeid(error)), Utf8ToUtf16(error.what()));
    } catch (...) {
        // Any other thrown object still ends as an error code, so no exception crosses the COM
        // call.
        return E_UNEXPECTED;
    }
}

}  // namespace vt::win32
