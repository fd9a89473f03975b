#include "shell/shell.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "assets/asset_table.h"
#include "authority/file_scope.h"
#include "bridge/close_hooks.h"
#include "bridge/command_args.h"
#include "bridge/reply_json.h"
#include "bridge/utf8_text.h"
#include "bridge/write_groups.h"
#include "shell/guards.h"
#include "shell/launchers.h"
#include "shell/main_thread.h"
#include "shell/media_permissions.h"
#include "shell/message_transport.h"
#include "shell/native_dialogs.h"
#include "shell/render_policy.h"
#include "shell/scripts.h"
#include "shell/web_process_deaths.h"

namespace kelvado::shell {

namespace {

// Owning wrapper for GObject references.
template <typename T>
struct GRef {
  T* p = nullptr;
  GRef() = default;
  explicit GRef(T* adopt) : p(adopt) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  GRef(GRef&& o) noexcept : p(o.p) { o.p = nullptr; }
  ~GRef() {
    if (p) g_object_unref(p);
  }
  T* get() const { return p; }
};

std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

bool testBuild(const AppContext& ctx) { return ctx.manifest.testBuild; }

// ---- windows ---------------------------------------------------------------------------------

struct Window;

// Pushes reply-channel messages into the bridge's world of the window's top frame, for one
// document: a new load gets channels of its own, and these stop then.
class WindowChannels : public ChannelSink, public std::enable_shared_from_this<WindowChannels> {
 public:
  WindowChannels(Window* w, std::string pushName) : window_(w), push_(std::move(pushName)) {}
  void push(std::uint64_t channel, std::uint64_t index, Bytes message) override;
  void end(std::uint64_t channel, std::uint64_t index) override;
  void whenClosed(const CloseHook& hook) override { hooks_.add(hook); }
  // The document is gone: nothing more reaches the window, and its streams are cancelled.
  void close() {
    {
      std::lock_guard l(mutex_);
      window_ = nullptr;
    }
    hooks_.close();
  }

 private:
  void evaluate(std::string script);
  std::mutex mutex_;
  Window* window_;
  std::string push_;
  CloseHooks hooks_;
};

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<WindowChannels> channels;
  WebProcessDeaths deaths;
};

void WindowChannels::evaluate(std::string script) {
  auto self = shared_from_this();  // a push may outlive the document's channels
  postToMain([self, script = std::move(script)] {
    std::lock_guard l(self->mutex_);
    if (!self->window_ || !self->window_->view) return;
    webkit_web_view_evaluate_javascript(self->window_->view, script.data(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

void WindowChannels::push(std::uint64_t channel, std::uint64_t index, Bytes message) {
  gchar* b64 = g_base64_encode(message.data(), message.size());
  std::string script = "window[" + nlohmann::json(push_).dump() + "](" + std::to_string(channel) + "," +
                       std::to_string(index) + ",\"" + b64 + "\")";
  g_free(b64);
  evaluate(std::move(script));
}

void WindowChannels::end(std::uint64_t channel, std::uint64_t index) {
  evaluate("window[" + nlohmann::json(push_).dump() + "](" + std::to_string(channel) + "," + std::to_string(index) + ",null)");
}

// ---- the shell -------------------------------------------------------------------------------

class ShellImpl : public Shell {
 public:
  ShellImpl(const AppContext& ctx, const ShellOptions& o)
      : ctx_(ctx), options_(o), token_(randomHex(32)), pushName_("__kelvado_push_" + randomHex(8)) {
    const char* dialogScript = testBuild(ctx) ? std::getenv("KELVADO_TEST_DIALOG_ANSWERS") : nullptr;
    const char* openerLog = testBuild(ctx) ? std::getenv("KELVADO_TEST_OPENER_LOG") : nullptr;
    const char* requestLog = testBuild(ctx) ? std::getenv("KELVADO_TEST_REQUEST_LOG") : nullptr;
    if (requestLog && *requestLog) requestLog_ = requestLog;
    if (dialogScript && *dialogScript) {
      dialogs_ = newScriptedDialogs(dialogScript);
    } else {
      auto gtk = std::make_unique<GtkDialogs>([this] { return mainWindow(); }, std::string(ctx.manifest.productName));
      gtkDialogs_ = gtk.get();
      dialogs_ = std::move(gtk);
    }
    if (openerLog && *openerLog) launcher_ = newRecordingLauncher(openerLog);
    else launcher_ = newDefaultHandlerLauncher();
    platform_.dialogs = dialogs_.get();
    platform_.launcher = launcher_.get();
  }

  Platform& platform() override { return platform_; }
  MainThreadPoster poster() override { return postToMain; }

  std::optional<Presented> presentWindow(const LaterStart& start) override {
    auto done = std::make_shared<std::promise<Presented>>();
    auto answer = done->get_future();
    postToMain([this, start, done] { done->set_value(presentOnMain(start)); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

  int run(CommandBridge& bridge, std::function<std::optional<std::string>()> setup) override {
    bridge_ = &bridge;
    // Test builds: a grouped call is logged again as it starts to run, with its place, so a run
    // can tell the order the host kept from the order the calls arrived in.
    if (!requestLog_.empty())
      bridge.observeGroupedRuns([log = requestLog_](std::string_view command, const GroupPlace& place) {
        static std::mutex m;  // workers of several groups log at once
        std::lock_guard lock(m);
        std::ofstream(log, std::ios::app) << "RUN " << kBridgePath << command << " " << place.group << " " << place.sequence << "\n";
      });
    createContext();
    struct Ready {
      ShellImpl* self;
      std::function<std::optional<std::string>()> setup;
    };
    auto* ready = new Ready{this, std::move(setup)};
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer d) -> gboolean {
          auto* r = static_cast<Ready*>(d);
          // Under WebDriver the session asks for the window; otherwise it opens now.
          if (!r->self->options_.automation) r->self->createWindow(false);
          if (auto err = r->setup()) {
            std::fprintf(stderr, "error while setting up the application: %s\n", err->c_str());
            std::exit(101);
          }
          return G_SOURCE_REMOVE;
        },
        ready, [](gpointer d) { delete static_cast<Ready*>(d); });
    gtk_main();
    return 0;
  }

  GtkWindow* mainWindow() const {
    for (auto& [view, w] : windows_)
      if (w->label == ctx_.manifest.window.label) return GTK_WINDOW(w->window);
    return nullptr;
  }
  const AppContext& ctx() const { return ctx_; }

 private:
  Presented presentOnMain(const LaterStart& start) {
    if (closing_) return Presented::Closing;
    GtkWindow* window = mainWindow();
    if (!window) return Presented::NoWindowYet;
    // The launcher's id ties the window to the launch (and ends its busy cursor); where it
    // carries the time of the user's action, the focus is given for that action.
    if (!start.activationToken.empty()) gtk_window_set_startup_id(window, start.activationToken.c_str());
    // Otherwise GTK would ask for the focus with the time of the last input this window had,
    // which X refuses once another window took the focus later: the later start is the user's
    // newest action, so the request carries the server's time now.
    guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) now = gdk_x11_get_server_time(gdkWindow);
#endif
    gtk_window_present_with_time(window, now);
    return Presented::Shown;
  }

  std::string origin() const { return ctx_.origin; }
  std::string startUrl() const { return origin() + "/" + std::string(ctx_.manifest.window.url); }

  void createContext() {
    const WebViewFolders folders = webViewFoldersFor(ctx_.manifest.identifier);
    const std::string &data = folders.data, &cache = folders.cache;
    g_mkdir_with_parents(data.c_str(), 0700);
    g_mkdir_with_parents(cache.c_str(), 0700);
    // A fixed profile folder per user, so local storage (the saved state) survives restarts.
    GRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    context_ = webkit_web_context_new_with_website_data_manager(manager.get());
    const std::string scheme(ctx_.manifest.scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context_, scheme.c_str(),
        [](WebKitURISchemeRequest* req, gpointer self) { static_cast<ShellImpl*>(self)->onRequest(req); }, this, nullptr);
    refuseDownloads(context_);
    if (testBuild(ctx_)) trustTestCertificate(context_);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer self) {
                         auto info = webkit_application_info_new();
                         auto* shell = static_cast<ShellImpl*>(self);
                         webkit_application_info_set_name(info, std::string(shell->ctx_.manifest.productName).c_str());
                         auto v = shell->ctx_.packageVersion;
                         webkit_application_info_set_version(info, v.major, v.minor, v.patch);
                         webkit_automation_session_set_application_info(s, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(s, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                            return static_cast<ShellImpl*>(self)->createWindow(true);
                                          }),
                                          self);
                       }),
                       this);
    }
  }

  WebKitUserContentManager* contentManager() {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    const std::string allow = origin() + "/*";
    const gchar* allowList[] = {allow.c_str(), nullptr};
    std::vector<std::pair<std::string, const char*>> scripts = {
        {bridgeScript(origin(), token_, pushName_), kBridgeWorld},
        {pageBridgeScript(origin(), pushName_), nullptr},
        {std::string(dialogBridgeScript()), nullptr},
        {std::string(linkOpenerScript()), nullptr},
    };
    // Drawn without compositing, every repaint draws each blurred shadow it touches again on the
    // CPU: the page then uses shadows without blur.
    if (glIsSoftware(glEnvironment_)) scripts.emplace_back(std::string(softwarePaintScript()), nullptr);
    for (auto& [source, world] : scripts) {
      WebKitUserScript* us =
          world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allowList, nullptr)
                : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
      webkit_user_content_manager_add_script(ucm, us);
      webkit_user_script_unref(us);
    }
    return ucm;
  }

  WebKitWebView* createWindow(bool automation) {
    const auto& wd = ctx_.manifest.window;
    auto w = std::make_shared<Window>();
    w->label = std::string(wd.label);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, testBuild(ctx_) ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    applyMediaSettings(settings, testBuild(ctx_));
    applyRenderPolicy(settings, glEnvironment_);
    WebKitUserContentManager* ucm = contentManager();
    WebKitWebsitePolicies* policies = newMediaWebsitePolicies();
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                           "user-content-manager", ucm, "website-policies", policies,
                                           "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(policies);
    attachMessageTransport(ucm, kBridgeWorld, w->view, token_, [this](WebKitWebView* v, Command c, auto done) { onMessageCall(v, std::move(c), std::move(done)); });
    g_object_unref(settings);
    g_object_unref(ucm);
    w->channels = std::make_shared<WindowChannels>(w.get(), pushName_);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, std::string(wd.title).c_str());
    gtk_window_set_default_size(win, wd.width, wd.height);
    gtk_window_set_resizable(win, wd.resizable);
    gtk_window_set_decorated(win, wd.decorations);
    gtk_window_set_keep_above(win, wd.alwaysOnTop);
    gtk_window_set_deletable(win, wd.closable);
    gtk_window_set_accept_focus(win, TRUE);
    gtk_window_set_focus_on_map(win, wd.focus);
    gtk_window_set_wmclass(win, std::string(ctx_.manifest.identifier).c_str(), std::string(ctx_.manifest.productName).c_str());
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx_.windowIcon.data(), GDK_COLORSPACE_RGB, TRUE, 8, ctx_.manifest.windowIconSize,
                                               ctx_.manifest.windowIconSize, ctx_.manifest.windowIconSize * 4, nullptr, nullptr);
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(w->view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(w->view, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    refuseScriptDialogs(w->view);
    const char* mediaLog = testBuild(ctx_) ? std::getenv("KELVADO_TEST_MEDIA_LOG") : nullptr;
    answerPermissionRequests(w->view, origin(), mediaLog ? mediaLog : "");
    if (testBuild(ctx_)) runTestPageScript(w->view, origin());
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer win) { gtk_widget_destroy(GTK_WIDGET(win)); }),
                     w->window);
    g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<ShellImpl*>(self)->onDestroyed(); }), this);
    if (std::getenv("KELVADO_REPORT_FIRST_RENDER") && testBuild(ctx_))
      g_signal_connect(w->view, "load-changed", G_CALLBACK(onLoadChangedReport), nullptr);
    windows_[w->view] = w;

    webkit_web_view_load_uri(w->view, startUrl().c_str());
    if (wd.visible) gtk_widget_show_all(w->window);
    if (wd.maximized) gtk_window_maximize(win);
    if (wd.fullscreen) gtk_window_fullscreen(win);
    return w->view;
  }

  void onDestroyed() {
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (!GTK_IS_WIDGET(it->second->window) || gtk_widget_in_destruction(it->second->window)) {
        it->second->channels->close();
        it->second->view = nullptr;
        it = windows_.erase(it);
      } else {
        ++it;
      }
    }
    if (windows_.empty()) {
      closing_ = true;
      gtk_main_quit();
    }
  }

  bool ownOrigin(const char* uri) const {
    if (!uri) return false;
    std::string_view u(uri);
    const std::string o = origin() + "/";
    return u.substr(0, o.size()) == o;
  }

  // Main-frame navigation stays on the app's origin: a dropped file, a link without target or
  // a script assigning location never replaces the page.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self) {
    auto* shell = static_cast<ShellImpl*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
      const std::string_view u = uri ? uri : "";
      // The top frame shows the app's pages only. A frame never shows one: a second copy of the
      // app would read and write the same saved state as the first.
      const bool refused = webkit_response_policy_decision_is_main_frame_main_resource(r) ? !isAppPage(u, shell->origin())
                                                                                           : isOwnOrigin(u, shell->origin());
      if (refused) {
        webkit_policy_decision_ignore(d);
        return TRUE;
      }
      return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return refuseNavigation(d, shell->origin());
    return FALSE;
  }

  // A new document cannot read the old one's streams: they are cancelled, and its own calls
  // get channels that the old streams never reach.
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent e, gpointer self) {
    if (e != WEBKIT_LOAD_COMMITTED) return;
    auto& windows = static_cast<ShellImpl*>(self)->windows_;
    auto it = windows.find(view);
    if (it == windows.end()) return;
    Window* w = it->second.get();
    auto old = std::move(w->channels);
    w->channels = std::make_shared<WindowChannels>(w, static_cast<ShellImpl*>(self)->pushName_);
    if (old) old->close();
  }

  // The web process ended under the window (a crash, the system's memory limit). Until a new
  // page loads the window would keep its last frame and ignore every click, so the page is
  // loaded again, unless it keeps dying, and the user is told either way. What the dead
  // document had under way is dropped: its body streams are cancelled now, and the answers of
  // its calls still running reach nothing (WebKit has stopped its requests and replies with it).
  // The new document hands the bridge over again as any load does, with the same token.
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* shell = static_cast<ShellImpl*>(self);
    auto it = shell->windows_.find(view);
    if (it == shell->windows_.end()) return;
    Window* w = it->second.get();
    auto old = std::move(w->channels);
    w->channels = std::make_shared<WindowChannels>(w, shell->pushName_);
    if (old) old->close();
    // A window on its way out has nothing to load again and no one to tell.
    if (!GTK_IS_WIDGET(w->window) || gtk_widget_in_destruction(w->window)) return;
    const AfterDeath after = w->deaths.died(WebProcessDeaths::Clock::now());
    const DeathCause cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? DeathCause::OutOfMemory : DeathCause::Crashed;
    std::fprintf(stderr, "kelvado: the web process of window %s ended (%s); %s\n", w->label.c_str(),
                 cause == DeathCause::OutOfMemory ? "memory limit" : "crashed",
                 after == AfterDeath::Reload ? "loading the page again" : "not loading it again");
    std::fflush(stderr);
    if (after == AfterDeath::Reload) {
      // Once WebKit has finished with the dead process; the view may be gone by then.
      g_object_ref(view);
      postToMain([shell, view] {
        if (shell->windows_.count(view)) webkit_web_view_load_uri(view, shell->startUrl().c_str());
        g_object_unref(view);
      });
    }
    if (shell->gtkDialogs_) shell->gtkDialogs_->dismissOpen();
    shell->platform_.dialogs->message(webProcessDeathMessage(after, cause));
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) {
    // No error page over the app when a refused or failed navigation ends.
    return !static_cast<ShellImpl*>(self)->ownOrigin(uri);
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void onLoadChangedReport(WebKitWebView* view, WebKitLoadEvent e, gpointer) {
    if (e != WEBKIT_LOAD_FINISHED) return;
    static const char* js = "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))";
    webkit_web_view_evaluate_javascript(view, js, -1, nullptr, nullptr, nullptr,
                                        +[](GObject*, GAsyncResult*, gpointer) {
                                          std::fprintf(stderr, "kelvado: first render\n");
                                          std::fflush(stderr);
                                        },
                                        nullptr);
  }

  // ---- the URI scheme: assets and bridge calls ------------------------------------------------

  static void finish(WebKitURISchemeRequest* req, int status, const std::string& type, std::vector<unsigned char> body,
                     const std::string& policy = {}) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(resp, type.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The content type set above only reaches the loader; the page's fetch reads the header.
    soup_message_headers_append(h, "Content-Type", type.c_str());
    if (!policy.empty()) soup_message_headers_append(h, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(h, "Cache-Control", "no-cache");
    soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(resp, h);
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
  }

  static void finishText(WebKitURISchemeRequest* req, int status, const std::string& raw) {
    const std::string text = validUtf8(raw);  // the same text the message route gives
    finish(req, status, "text/plain; charset=utf-8", std::vector<unsigned char>(text.begin(), text.end()));
  }

  void onRequest(WebKitURISchemeRequest* req) {
    const char* path = webkit_uri_scheme_request_get_path(req);
    std::string p = path ? path : "/";
    // Test builds only: one line per request the web view makes (method and path, never a
    // body or a header), so a run can tell which assets the page loaded and which commands it called.
    if (!requestLog_.empty()) {
      const char* method = webkit_uri_scheme_request_get_http_method(req);
      std::ofstream(requestLog_, std::ios::app) << (method ? method : "GET") << " " << p << "\n";
    }
    if (p.rfind(kBridgePath, 0) == 0) return onBridgeCall(req, p.substr(kBridgePath.size()));
    try {
      auto r = serveAsset(ctx_.manifest, p);
      finish(req, r.status, r.contentType, std::move(r.body), r.policy);
    } catch (const std::exception& e) {
      finishText(req, 500, e.what());
    }
  }

  void onBridgeCall(WebKitURISchemeRequest* req, std::string command) {
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
    auto win = windows_.find(view);
    const char* token = h ? soup_message_headers_get_one(h, "X-Kelvado-Token") : nullptr;
    const char* originHeader = h ? soup_message_headers_get_one(h, "Origin") : nullptr;
    const char* referer = h ? soup_message_headers_get_one(h, "Referer") : nullptr;
    // Only the injected script of the top frame knows the token; a foreign frame's request
    // (even no-cors, which cannot carry custom headers) is refused before anything runs.
    bool trusted = method && std::strcmp(method, "POST") == 0 && win != windows_.end() && token &&
                   constantTimeEqual(token, token_) && (!originHeader || origin() == originHeader) &&
                   (!referer || ownOrigin(referer));
    if (!trusted) return finishText(req, 403, "call refused: not from the application's page");

    Command cmd;
    cmd.name = uriDecode(command);
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer d) {
          std::string n(name);
          for (auto& c : n) c = static_cast<char>(g_ascii_tolower(c));
          (*static_cast<Headers*>(d))[n] = value;
        },
        &cmd.headers);
    Caller caller{win->second->label, ownOrigin(webkit_web_view_get_uri(view))};
    // A refused call costs nothing more: its body is never read.
    if (!bridge_->admits(cmd.name, caller)) return finishText(req, 400, commandNotAllowed(cmd.name));
    auto channels = win->second->channels;

    struct Pending {
      ShellImpl* self;
      WebKitURISchemeRequest* req;
      Command cmd;
      Caller caller;
      std::shared_ptr<WindowChannels> channels;
      GOutputStream* sink;
    };
    auto* pending = new Pending{this, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req)), std::move(cmd), std::move(caller), channels,
                                g_memory_output_stream_new_resizable()};
    GInputStream* body = webkit_uri_scheme_request_get_http_body(req);
    if (!body) return dispatch(pending, {});
    auto type = pending->cmd.headers.count("content-type") ? pending->cmd.headers["content-type"] : std::string();
    readRequestBody(body, type.rfind("application/json", 0) == 0 ? kMaxArgsBytes : kMaxRawBody, [pending](std::optional<Bytes> bytes, std::size_t read) {
      if (!bytes) {
        // Test builds: how far the host read before it gave up, so a run can tell that it stopped.
        if (!pending->self->requestLog_.empty())
          std::ofstream(pending->self->requestLog_, std::ios::app)
              << "POST " << kBridgePath << pending->cmd.name << " body refused after " << read << " bytes\n";
        finishText(pending->req, 400, "could not read the request body, or it is too large");
        g_object_unref(pending->req);
        g_object_unref(pending->sink);
        delete pending;
        return;
      }
      pending->self->dispatch(pending, std::move(*bytes));
    });
    g_object_unref(body);
  }

  void onMessageCall(WebKitWebView* view, Command cmd, std::function<void(Outcome)> done) {
    auto win = windows_.find(view);
    if (win == windows_.end()) return done(Outcome{false, {}, "call refused: not from the application's page"});
    // Logged as the call the page made, whichever way it travelled.
    if (!requestLog_.empty()) std::ofstream(requestLog_, std::ios::app) << "POST " << kBridgePath << cmd.name << "\n";
    Caller caller{win->second->label, ownOrigin(webkit_web_view_get_uri(view))};
    auto channels = win->second->channels;
    bridge_->dispatch(std::move(cmd), caller, CallContext{channels.get()}, [channels, done = std::move(done)](Outcome o) { done(std::move(o)); });
  }

  template <typename P>
  void dispatch(P* p, Bytes body) {
    auto type = p->cmd.headers.count("content-type") ? p->cmd.headers["content-type"] : std::string();
    if (type.rfind("application/json", 0) == 0) {
      // Parsed on the worker, after admission (parseArgs).
      p->cmd.argsInBody = true;
      p->cmd.body = std::move(body);
    } else {
      p->cmd.raw = true;
      p->cmd.body = std::move(body);
    }
    CallContext ctx{p->channels.get()};
    auto channels = p->channels;  // kept alive for the command's length
    WebKitURISchemeRequest* req = p->req;
    g_object_unref(p->sink);
    Command cmd = std::move(p->cmd);
    Caller caller = std::move(p->caller);
    delete p;
    bridge_->dispatch(std::move(cmd), caller, ctx, [req, channels](Outcome o) {
      if (!o.ok) {
        finishText(req, 400, o.error);
      } else if (auto* bytes = std::get_if<Bytes>(&o.reply)) {
        finish(req, 200, "application/octet-stream", std::move(*bytes));
      } else if (auto r = replyJson(std::get<nlohmann::json>(o.reply)); !r.ok) {
        finishText(req, 400, r.text);
      } else {
        finish(req, 200, "application/json", std::vector<unsigned char>(r.text.begin(), r.text.end()));
      }
      g_object_unref(req);
    });
  }

  static std::string uriDecode(const std::string& s) {
    gchar* d = g_uri_unescape_string(s.c_str(), nullptr);
    std::string out = d ? d : "";
    g_free(d);
    return out;
  }

  const AppContext& ctx_;
  ShellOptions options_;
  std::string token_, pushName_, requestLog_;
  Platform platform_;
  std::unique_ptr<DialogHost> dialogs_;
  GtkDialogs* gtkDialogs_ = nullptr;  // dialogs_ when it shows GTK dialogs
  std::unique_ptr<UriLauncher> launcher_;
  WebKitWebContext* context_ = nullptr;
  CommandBridge* bridge_ = nullptr;
  std::map<WebKitWebView*, std::shared_ptr<Window>> windows_;
  bool closing_ = false;  // the last window is gone: the process is ending
  GlEnvironment glEnvironment_ = currentGlEnvironment();
};

}  // namespace

std::unique_ptr<Shell> createShell(const AppContext& ctx, const ShellOptions& options, int& argc, char**& argv,
                                   std::string& error) {
  // On Wayland GTK names the window's app id after the program name; the desktop entry is
  // named after the identifier, so the same name ties the running window to it there too.
  // X11 reads WM_CLASS, which the window sets itself.
  g_set_prgname(std::string(ctx.manifest.identifier).c_str());
  if (!gtk_init_check(&argc, &argv)) {
    error = "cannot open a display";
    return nullptr;
  }
  return std::make_unique<ShellImpl>(ctx, options);
}

void tellBeforeStart(const std::string& title, const std::string& text, int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace kelvado::shell
