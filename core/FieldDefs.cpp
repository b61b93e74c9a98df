#include "core/FieldDefs.h"

#include "core/Utf8Text.h"

#include <algorithm>
#include <utility>

namespace qel {

// --- TVarnelFieldDefs -------------------------------------------------------------

TVarnelFieldDefs::~TVarnelFieldDefs() {
    TVarnelFieldDefs::Clear();
}

TVarnelFieldDef& TVarnelFieldDefs::Add(std::string name) {
    std::int32_t offset = 0;
    for (const auto& def : defs_) {
        offset += def->Size;
    }
    auto def = std::make_unique<TVarnelFieldDef>(this, std::move(name));
    def->Offset = offset;
    defs_.push_back(std::move(def));
    defs_.back()->Index = Count() - 1;
    return *defs_.back();
}

void TVarnelFieldDefs::Clear() {
    if (releaseQueue_ != nullptr && releaseQueue_->Busy()) {
        releaseQueue_->Release(std::exchange(defs_, {}));
        return;
    }
    while (!defs_.empty()) {
        defs_.pop_back();
    }
}

std::int32_t TVarnelFieldDefs::IndexOf(std::string_view name) const noexcept {
    for (std::int32_t i = 0; i < Count(); ++i) {
        if (SameText(defs_[static_cast<std::size_t>(i)]->Name, name, encoding_)) {
            return i;
        }
    }
    return -1;
}

TVarnelFieldDef* TVarnelFieldDefs::Find(std::string_view name) const noexcept {
    return Items(IndexOf(name));
}

TVarnelFieldDef* TVarnelFieldDefs::FindByName(const Variant& key) const {
    if (key.type() == VarType::String) {
        return Find(key.asAnsi()); // by name without copying it
    }
    if (key.type() == VarType::OleStr) {
        const auto name = platform::WideToText(key.asWide(), encoding_);
        return name ? Find(*name) : nullptr;
    }
    return Find(key.toString().value_or(std::string()));
}

bool TVarnelFieldDefs::HasBlobFields() const noexcept {
    return std::any_of(defs_.begin(), defs_.end(),
                       [](const auto& def) { return IsBlobFieldType(def->FieldType); });
}

// --- TVarnelVariableDefs ----------------------------------------------------------

TVarnelVariableDefs::~TVarnelVariableDefs() {
    TVarnelVariableDefs::Clear();
}

void TVarnelVariableDefs::Clear() {
    TVarnelFieldDefs::Clear();
    ReplaceBuffer({});
    bound_ = false;
}

std::int32_t TVarnelVariableDefs::DataSize() const noexcept {
    std::int32_t size = 0;
    for (std::int32_t i = 0; i < Count(); ++i) {
        size += Items(i)->Size;
    }
    return size;
}

void TVarnelVariableDefs::AllocBuffer(std::int32_t size) {
    ReplaceBuffer(std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(size, 0)), 0));
}

void TVarnelVariableDefs::ReplaceBuffer(std::vector<std::uint8_t> buffer) {
    std::vector<std::uint8_t> old = std::exchange(buffer_, std::move(buffer));
    if (ReleaseQueue() != nullptr) {
        ReleaseQueue()->Release(std::move(old));
    }
}

void TVarnelVariableDefs::ClearBuffer() noexcept {
    std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
}

} // namespace qel
