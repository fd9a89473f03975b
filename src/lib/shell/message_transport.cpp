/*
 * Receives messages from the registered script handler, checks them, and runs them as bridge
 * commands, answering through each message's reply. attachMessageTransport registers the handler
 * and connects onMessage with a Transport holding the view, the launch token and the runner, freed
 * when the signal disconnects. onMessage wraps the reply in a shared PendingReply so the runner's
 * callback can answer later. Non-strings, unparseable messages, a wrong token and invalid commands
 * are answered at once with a refusal.
 */
#include "shell/message_transport.h"

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "bridge/call_message.h"

namespace kelvado::shell {

namespace {
struct Transport {
  WebKitWebView* view;
  std::string token;
  MessageCallRunner run;
};

// Compares every byte with no early exit on the first difference, so the time taken depends only
// on length. Unequal lengths return at once.
bool sameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// Keeps the reply and its script context until the answer is ready.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCValue* v)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(v)))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  void answer(const std::string& text) {
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* t = static_cast<Transport*>(data);
  // Shared so the runner's callback can keep it past this handler. The reply and context
  // references last until the last holder is gone.
  auto pending = std::make_shared<PendingReply>(reply, value);
  if (!jsc_value_is_string(value)) {
    pending->answer(encodeAnswer(Outcome{false, {}, "call refused: not from the application's page"}));
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(value);
  std::string error;
  auto message = parseCallMessage(raw, error);
  g_free(raw);
  if (message && !sameToken(message->token, t->token)) {
    message.reset();
    error = "call refused: not from the application's page";
  }
  if (!message) {
    pending->answer(encodeAnswer(Outcome{false, {}, error}));
    return TRUE;
  }
  if (!message->invalid.empty()) {
    pending->answer(encodeAnswer(Outcome{false, {}, message->invalid}));
    return TRUE;
  }
  // The handler returns TRUE at once even though the answer may come later, because `pending`
  // keeps the reply alive.
  t->run(t->view, std::move(message->command), [pending](Outcome o) { pending->answer(encodeAnswer(o)); });
  return TRUE;
}
}  // namespace

void attachMessageTransport(WebKitUserContentManager* manager, const char* world, WebKitWebView* view, std::string token,
                            MessageCallRunner run) {
  const std::string name(kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), world);
  g_signal_connect_data(manager, ("script-message-with-reply-received::" + name).c_str(), G_CALLBACK(onMessage),
                        new Transport{view, std::move(token), std::move(run)},
                        [](gpointer d, GClosure*) { delete static_cast<Transport*>(d); }, GConnectFlags(0));
}

}  // namespace kelvado::shell
