#pragma once
#include "bridge/service.h"

namespace kelvado {

// The opener's address test: no control characters, the pattern
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ and, for web addresses, a URL that parses.
bool openerAllows(std::string_view address);

class ShellOpenerService : public Service {
 public:
  std::string_view name() const override { return "opener"; }
  std::span<const std::string_view> commands() const override;
  void init(Platform& p) override { launcher_ = p.launcher; }
  Reply run(const Command&, CallContext&) override;

 private:
  UriLauncher* launcher_ = nullptr;
};

}  // namespace kelvado
