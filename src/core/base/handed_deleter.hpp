// Owning pointers to records that a higher floor of the source tree defines:
// the floor that makes such a record hands in, with it, the function that
// destroys it, so that the lower record owning the pointer (the run's state)
// frees it without seeing its type and without calling up a floor.
#pragma once

#include <memory>
#include <utility>

namespace zavro {

// Destroys through the function it was made with. Only `adopt_handed` and
// `make_handed` give one a function: an owning pointer reset to a raw `new`
// would keep the empty deleter, so records are handed over through them.
template <class T>
struct handed_deleter {
    void (*destroy)(T*) = nullptr;
    void operator()(T* record) const { destroy(record); }
};

template <class T>
using handed_ptr = std::unique_ptr<T, handed_deleter<T>>;

// Takes `record` over with its destroyer; called where `T` is complete.
template <class T>
handed_ptr<T> adopt_handed(std::unique_ptr<T> record) {
    return handed_ptr<T>(record.release(), handed_deleter<T>{[](T* r) { delete r; }});
}

// A new `T`, made with `args`, owned with its destroyer.
template <class T, class... Args>
handed_ptr<T> make_handed(Args&&... args) {
    return adopt_handed(std::make_unique<T>(std::forward<Args>(args)...));
}

}  // namespace zavro
