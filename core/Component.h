// The component model the session and statement objects share: an owner and
// a name, the two state flags the components consult (being restored from a
// stored description, being destroyed) and notify events.
//
// The owner is a plain back-reference: a component is owned by whoever
// created it (a smart pointer or an enclosing object), never by its owner.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace qel {

class TComponent;

// A notification carrying the component that raised it. Events are
// unassigned by default; firing an unassigned event does nothing.
using TNotifyEvent = std::function<void(TComponent* sender)>;

inline void FireEvent(const TNotifyEvent& event, TComponent* sender) {
    if (event) {
        event(sender);
    }
}

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr) noexcept : owner_(owner) {}
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    virtual ~TComponent() = default;

    TComponent* Owner() const noexcept { return owner_; }
    const std::string& Name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // True between BeginLoading and EndLoading.
    bool IsReading() const noexcept { return reading_; }
    // True once destruction has begun.
    bool IsDestroying() const noexcept { return destroying_; }

    // Restoring from a stored description: properties set between these two
    // calls are being read. EndLoading clears the flag and then calls Loaded,
    // where a component acts on what it was given.
    void BeginLoading() noexcept { reading_ = true; }
    void EndLoading() {
        reading_ = false;
        Loaded();
    }

protected:
    virtual void Loaded() {}
    // Marks the component as being destroyed; destructors call it first.
    void Destroying() noexcept { destroying_ = true; }

private:
    TComponent* owner_;
    std::string name_;
    bool reading_ = false;
    bool destroying_ = false;
};

} // namespace qel
