// Small RAII holders for the automation types the browser host passes
// around, and the reference count of our own COM objects. Windows build only.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "core/text/Types.h"

namespace vt::win32 {

// A VARIANT that is cleared when the holder goes.
class TVariant {
public:
    TVariant() noexcept { VariantInit(&FValue); }
    ~TVariant() { VariantClear(&FValue); }
    TVariant(const TVariant&) = delete;
    TVariant& operator=(const TVariant&) = delete;

    VARIANT& Get() noexcept { return FValue; }
    const VARIANT& Get() const noexcept { return FValue; }
    // For out-parameters: clears what is held first.
    VARIANT* Put() noexcept {
        VariantClear(&FValue);
        return &FValue;
    }

private:
    VARIANT FValue;
};

// A BSTR that is freed when the holder goes.
class TBstr {
public:
    TBstr() = default;
    explicit TBstr(const TString& text)
        : FValue(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}
    ~TBstr() { SysFreeString(FValue); }
    TBstr(const TBstr&) = delete;
    TBstr& operator=(const TBstr&) = delete;

    BSTR Get() const noexcept { return FValue; }
    BSTR* Put() noexcept {
        SysFreeString(FValue);
        FValue = nullptr;
        return &FValue;
    }
    TString Text() const {
        return FValue == nullptr ? TString() : TString(reinterpret_cast<const char16_t*>(FValue), SysStringLen(FValue));
    }

private:
    BSTR FValue = nullptr;
};

// The reference count of an object of ours. Our objects live on the one user
// interface thread (the control is apartment-threaded), so a plain counter
// does.
class TRefCount {
public:
    ULONG Increment() noexcept { return ++FCount; }
    ULONG Decrement() noexcept { return --FCount; }

private:
    ULONG FCount = 1;
};

}  // namespace vt::win32
