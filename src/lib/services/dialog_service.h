#pragma once
#include <memory>
#include <optional>

#include "authority/file_scope.h"
#include "bridge/service.h"
#include "services/save_folder.h"

namespace kelvado {

// Native dialogs through the shell. What the user picks joins the effective file scope for
// the rest of the run: a folder with its direct entries, a file by itself. A save dialog opens
// where saveStart says, for the user of `dirs` (this process's user unless given).
class DialogService : public Service {
 public:
  DialogService() = default;
  explicit DialogService(std::shared_ptr<FileScope> scope, std::optional<UserDirs> dirs = std::nullopt)
      : scope_(std::move(scope)), dirs_(std::move(dirs)) {}
  std::string_view name() const override { return "dialog"; }
  std::span<const std::string_view> commands() const override;
  void init(Platform& p) override {
    host_ = p.dialogs;
    if (!scope_) scope_ = p.scope;
    if (!dirs_) dirs_ = currentUserDirs();
  }
  Reply run(const Command&, CallContext&) override;
  bool waits(std::string_view command) const override;

 private:
  std::shared_ptr<FileScope> scope_;
  std::optional<UserDirs> dirs_;
  DialogHost* host_ = nullptr;
};

}  // namespace kelvado
