// An operation on a statement makes client calls, and during each of them an
// event handler may run that closes, unprepares or re-links the statement or
// closes its session; a lost connection closes the session from inside the
// operation too. What that releases (buffers, blob streams, definitions, a
// driver's descriptors) the operation may still be using: a pointer into the
// row buffer, the stream whose value it is loading, a descriptor the library
// is filling. So a statement counts the operations running on it, and what is
// released meanwhile waits here until the outermost of them has returned.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {

class TReleaseQueue {
public:
    TReleaseQueue() = default;
    TReleaseQueue(const TReleaseQueue&) = delete;
    TReleaseQueue& operator=(const TReleaseQueue&) = delete;
    ~TReleaseQueue() = default;

    // Marks an operation for as long as it lives.
    class TOperation {
    public:
        explicit TOperation(TReleaseQueue& queue) noexcept : queue_(queue) { ++queue_.depth_; }
        TOperation(const TOperation&) = delete;
        TOperation& operator=(const TOperation&) = delete;
        ~TOperation() {
            if (--queue_.depth_ == 0) {
                queue_.held_.clear();
            }
        }

    private:
        TReleaseQueue& queue_;
    };

    bool Busy() const noexcept { return depth_ > 0; }

    // Takes the resource over and destroys it: at once when no operation
    // runs, else once the outermost one has returned.
    template <class T>
    void Release(T&& resource) {
        static_assert(!std::is_lvalue_reference_v<T>, "Release takes the resource over");
        if (depth_ == 0) {
            [[maybe_unused]] const T released(std::move(resource));
            return;
        }
        held_.push_back(std::make_shared<T>(std::move(resource)));
    }

private:
    int depth_ = 0;
    std::vector<std::shared_ptr<void>> held_;
};

} // namespace qel
