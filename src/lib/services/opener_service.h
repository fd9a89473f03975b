#pragma once
#include "bridge/service.h"

namespace kelvado {

// The opener's address test: no control characters, the pattern
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ and, for web addresses, a URL that parses.
// Addresses longer than this are refused (no mail or web address the page opens comes near).
inline constexpr size_t kMaxOpenerAddress = 8192;
bool openerAllows(std::string_view address);

// A mailto: address keeps only the query keys to, cc, bcc, subject and body; other addresses
// are returned as they are.
std::string mailtoWithoutExtras(std::string_view address);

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
