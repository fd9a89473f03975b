// What the window refuses on the page's behalf: downloads, script dialogs of foreign frames,
// navigation away from the app, and bodies over their limit. One file per concern beside this.
#pragma once
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "bridge/service.h"

namespace kelvado::shell {

// downloads.cpp: every download is cancelled before it writes a byte.
void refuseDownloads(WebKitWebContext* context);

// script_dialogs.cpp: alert, confirm, prompt and before-unload boxes that reach WebKit.
void refuseScriptDialogs(WebKitWebView* view);

// navigation_policy.cpp: TRUE when the navigation decision was refused here.
gboolean refuseNavigation(WebKitPolicyDecision* decision, const std::string& origin);

// request_body.cpp: reads a request body of at most `limit` bytes; nullopt when it is longer
// or cannot be read, with the bytes read until then.
void readRequestBody(GInputStream* body, std::size_t limit, std::function<void(std::optional<Bytes>, std::size_t read)> done);

// test_tls.cpp, test builds only: trusts the certificate named by KELVADO_TEST_TLS_CERT for the
// host KELVADO_TEST_TLS_HOST, so a loopback https stand-in can be framed.
void trustTestCertificate(WebKitWebContext* context);

// test_page_script.cpp, test builds only: evaluates the script in the file KELVADO_TEST_PAGE_SCRIPT
// in the page's world whenever an app page has loaded, for runs without WebDriver.
void runTestPageScript(WebKitWebView* view, const std::string& origin);

}  // namespace kelvado::shell
