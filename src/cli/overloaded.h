#pragma once
// A visitor from lambdas, one per alternative of an event's body.

namespace vk::cli {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace vk::cli
