#pragma once
// A fixture that starts the fake sites on a free loopback port and points
// every request of the program at them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

  // A file of the fake file host, by the loopback address a player reaches.
  std::string fileUrl(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(sites->port()) + "/files/" + name;
  }

  std::unique_ptr<fake::FakeSites> sites;
};

}  // namespace zumelo::test
