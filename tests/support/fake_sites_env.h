#pragma once
// A fixture that starts the fake sites on a free loopback port and points
// every request of the program at them.
#include <gtest/gtest.h>

#include <memory>

#include "fake_sites.h"
#include "net/curl_handle.h"

namespace zumelo::test {

class FakeSitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sites = std::make_unique<fake::FakeSites>();
    ASSERT_GT(sites->start(), 0);
    setConnectTo(sites->connectTo());
  }
  void TearDown() override { sites->stop(); }

  std::unique_ptr<fake::FakeSites> sites;
};

}  // namespace zumelo::test
