/*
 * When both KELVADO_TEST_TLS_CERT and KELVADO_TEST_TLS_HOST are set and non-empty, makes the web
 * context accept that certificate file for that host.
 */
#include <cstdlib>

#include "shell/guards.h"

namespace kelvado::shell {

void trustTestCertificate(WebKitWebContext* context) {
  const char* cert = std::getenv("KELVADO_TEST_TLS_CERT");
  const char* host = std::getenv("KELVADO_TEST_TLS_HOST");
  if (!cert || !*cert || !host || !*host) return;
  GError* err = nullptr;
  GTlsCertificate* c = g_tls_certificate_new_from_file(cert, &err);
  // A certificate that cannot be read is dropped without a message.
  if (!c) {
    g_clear_error(&err);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, c, host);
  g_object_unref(c);
}

}  // namespace kelvado::shell
