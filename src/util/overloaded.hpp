#pragma once

// A visitor made of lambdas, one per alternative: std::visit(Overloaded{...}, v).

namespace util {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// clang 14 deduces aggregate templates only with a guide.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace util
