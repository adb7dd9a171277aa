#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "util/check.hpp"

namespace util {

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sent = false;
};
} // namespace detail

// The sending end of a channel that carries exactly one message. Sending consumes it.
template <class T>
class Sender {
public:
  explicit Sender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept = default;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  void send(T value) && {
    QV_ASSERT(state_ != nullptr);
    {
      std::lock_guard lock(state_->mutex);
      state_->value.emplace(std::move(value));
      state_->sent = true;
    }
    state_->ready.notify_one();
    state_.reset();
  }

private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

// The receiving end: `recv` blocks until the message is there and takes it, so it
// works whether the sender runs before it on the same thread or on another one.
template <class T>
class Receiver {
public:
  explicit Receiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  T recv() && {
    QV_ASSERT(state_ != nullptr);
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return state_->sent; });
    T value = std::move(*state_->value);
    state_->value.reset();
    lock.unlock();
    state_.reset();
    return value;
  }

private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> one_shot_channel() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace util
