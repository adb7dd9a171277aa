/*
 * Passes one value through a fresh channel, first a move-only pointer on a single thread, then an
 * int from a second thread joined after the receive.
 */
#include "util/channel.hpp"

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(OneShotChannel, CarriesOneMessageOnOneThreadOrAcross) {
  auto [tx, rx] = util::one_shot_channel<std::unique_ptr<std::string>>();
  std::move(tx).send(std::make_unique<std::string>("chart"));
  EXPECT_EQ(*std::move(rx).recv(), "chart");

  auto [tx2, rx2] = util::one_shot_channel<int>();
  std::thread sender([tx = std::move(tx2)]() mutable { std::move(tx).send(42); });
  EXPECT_EQ(std::move(rx2).recv(), 42);
  sender.join();
}

} // namespace
