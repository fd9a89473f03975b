#include "authority/navigation.h"
#include "shell/guards.h"

namespace kelvado::shell {

// about:blank, data: and blob: never get an answer to refuse, so they are refused when the
// navigation is asked for; a framed page's target=_top link goes the same way.
gboolean refuseNavigation(WebKitPolicyDecision* d, const std::string& origin) {
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  if (uri && navigationAllowed(uri, origin)) return FALSE;
  webkit_policy_decision_ignore(d);
  return TRUE;
}

}  // namespace kelvado::shell
