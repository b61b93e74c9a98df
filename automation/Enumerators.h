// The enumerators a connection point and its container hand out: a snapshot of
// their items, each holding its own reference, handed to the client with a
// new reference per item.
#pragma once

#include "automation/ServerModule.h"

#include <atomic>
#include <memory>
#include <ocidl.h>
#include <vector>

namespace qel::automation {

inline void AddItemReference(IConnectionPoint* point) noexcept {
    point->AddRef();
}
inline void ReleaseItemReference(IConnectionPoint* point) noexcept {
    point->Release();
}
inline void AddItemReference(const CONNECTDATA& connection) noexcept {
    connection.pUnk->AddRef();
}
inline void ReleaseItemReference(const CONNECTDATA& connection) noexcept {
    connection.pUnk->Release();
}

// EnumInterface is IEnumConnectionPoints (Item IConnectionPoint*) or
// IEnumConnections (Item CONNECTDATA).
template <class EnumInterface, class Item>
class TEnumerator final : public EnumInterface {
public:
    explicit TEnumerator(std::vector<Item> items, std::size_t position = 0) noexcept
        : items_(std::move(items)), position_(position) {
        for (const Item& item : items_) {
            AddItemReference(item);
        }
    }
    TEnumerator(const TEnumerator&) = delete;
    TEnumerator& operator=(const TEnumerator&) = delete;
    virtual ~TEnumerator() {
        for (const Item& item : items_) {
            ReleaseItemReference(item);
        }
    }

    // A new enumerator with one reference, for an out parameter.
    static EnumInterface* New(std::vector<Item> items, std::size_t position = 0) {
        auto enumerator = std::make_unique<TEnumerator>(std::move(items), position);
        enumerator->AddRef();
        return enumerator.release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
        if (result == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == __uuidof(EnumInterface)) {
            *result = static_cast<EnumInterface*>(this);
            AddRef();
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* result, ULONG* fetched) override {
        if (result == nullptr || (count > 1 && fetched == nullptr)) {
            return E_POINTER;
        }
        ULONG handed = 0;
        while (handed < count && position_ < items_.size()) {
            result[handed] = items_[position_++];
            AddItemReference(result[handed]);
            ++handed;
        }
        if (fetched != nullptr) {
            *fetched = handed;
        }
        return handed == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        const std::size_t left = items_.size() - position_;
        if (count > left) {
            position_ = items_.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(EnumInterface** result) override {
        if (result == nullptr) {
            return E_POINTER;
        }
        try {
            *result = New(items_, position_);
            return S_OK;
        } catch (...) {
            *result = nullptr;
            return E_OUTOFMEMORY;
        }
    }

private:
    TModuleObjectCount counted_;
    std::atomic<ULONG> references_{0};
    std::vector<Item> items_;
    std::size_t position_;
};

} // namespace qel::automation
