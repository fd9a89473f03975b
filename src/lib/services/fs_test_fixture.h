// The file service of the unit tests: its scope is everything below a fresh temporary home.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "services/fs_service.h"
#include "test_support.h"

namespace kelvado::test {

struct FileServiceUnderHome : ::testing::Test {
  TempDir home;  // the scope: everything below it
  std::shared_ptr<FileScope> scope;
  std::unique_ptr<FileSystemService> svc;
  CallContext ctx;
  void SetUp() override {
    const std::string_view allow[] = {"$HOME/**"};
    scope = std::make_shared<FileScope>(allow, std::span<const std::string_view>{},
                                        UserFolders{home.path.string(), "/c", "/d", "/d", "/e", "/f"});
    svc = std::make_unique<FileSystemService>(scope);
  }
  std::string p(std::string_view rel) const { return (home.path / rel).string(); }
  Reply run(std::string name, nlohmann::json args) {
    Command c;
    c.name = std::move(name);
    c.args = std::move(args);
    return svc->run(c, ctx);
  }
};

}  // namespace kelvado::test
