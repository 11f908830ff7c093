#include "shell/platform.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "shell/page_assets.hpp"
#include "shell/page_protocol.hpp"
#include "shell/web_watchdog.hpp"

namespace brackwell::embedded {
// The relay between the page interface and the message handler (bridge_relay.js).
std::string_view bridge_relay_js();
}  // namespace brackwell::embedded

namespace brackwell {

namespace {

// The name of the shell's message handler, and the script world that alone has it: the
// page's own scripts, in the default world of any frame, cannot reach it.
constexpr const char* kBridgeHandler = "brackwell";
constexpr const char* kBridgeWorld = "brackwell-shell";

#ifdef BRACKWELL_AUTOMATION
constexpr bool kAutomation = true;
#else
constexpr bool kAutomation = false;
#endif

// The owning pointer of every GLib, GObject and WebKit object this file makes: freed with
// `Free` (g_object_unref for GObjects, the type's own unref otherwise).
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* object) const {
    if (object != nullptr) Free(object);
  }
};
template <class T, auto Free = g_object_unref>
using GPtr = std::unique_ptr<T, FreeWith<Free>>;

class GtkApp;

// One window with its web view; lives until the process ends so that late signals find it.
struct ShellWindow final : WindowControl {
  GtkApp* app = nullptr;
  std::string label;
  GtkWindow* window = nullptr;  // owned by GTK until destroyed
  WebKitWebView* view = nullptr;
  std::string committed_address;  // address of the page the view holds now
  std::string start_address;      // the page the window opened with, loaded again on a restart
  WebProcessWatchdog watchdog;
  KeptReplies kept_replies;          // outlive the web process, for the page loaded in its place
  GtkWidget* notice = nullptr;       // covers the view while its page is being replaced
  GtkLabel* notice_label = nullptr;  // the notice's text
  guint countdown = 0;               // the timer of a restart that waits for its budget
  bool closed = false;

  void watch_web_process();
  // why: what the player's terminal is told (the page never says why it was replaced).
  void restart_web_process(bool still_running, const std::string& why);
  void wait_for_restart();
  void show_notice(const std::string& text);
  void hide_notice();

  void close() override;
  void set_fullscreen(bool fullscreen) override {
    if (closed) return;
    if (fullscreen) {
      gtk_window_fullscreen(window);
    } else {
      gtk_window_unfullscreen(window);
    }
  }
  void show() override {
    if (closed) return;
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
  }
  void set_title(const std::string& title) override {
    if (!closed) gtk_window_set_title(window, title.c_str());
  }
};

class GtkApp final : public App {
 public:
  GtkApp(StartupContext context, ProgramCommandRunner handler)
      : context_(std::move(context)), run_command_(std::move(handler)) {}

  Status<std::string> prepare();
  int run() override;

  void window_destroyed(ShellWindow& window);
  std::string answer_message(ShellWindow& window, std::string_view text);
  void serve(WebKitURISchemeRequest* request);
  WebKitWebView* automation_view() const;

 private:
  Status<std::string> create_window(const WindowConfig& config);
  static gboolean create_windows(gpointer self);

  StartupContext context_;
  ProgramCommandRunner run_command_;
  GPtr<WebKitWebContext> web_context_;
  std::list<ShellWindow> windows_;  // stable addresses for the signal handlers
  int open_windows_ = 0;
  int exit_code_ = 0;
};

void ShellWindow::close() {
  if (closed) return;
  // Destroyed from the loop so that the answer to this call leaves first.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ShellWindow*>(data);
        if (!self->closed) gtk_widget_destroy(GTK_WIDGET(self->window));
        return G_SOURCE_REMOVE;
      },
      this);
}

// ---- The watch over the web process ------------------------------------------------
//
// The page's web process can hang (a lock cycle deep in its media stack) or end; the
// window would then show a dead page for good. A trivial script is run in the shell's
// script world every few seconds; when its answer does not come in time, or the
// process ends by itself, the shell ends it and loads the page again in a new one. The page
// keeps where the player was in its session storage and comes back there.

constexpr const char* kPingScript = "0";
constexpr const char* kEndedReason = "the page's web process ended";

std::int64_t monotonic_ms() { return g_get_monotonic_time() / 1000; }

struct PingTag {
  ShellWindow* window;
  std::uint64_t id;
};

void on_ping_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PingTag> tag(static_cast<PingTag*>(data));
  GError* error = nullptr;
  GPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
  // A failure is an answer too: it came back from WebKit, which was not held. A round trip
  // of an ended process never matches the tag awaited.
  if (error != nullptr) g_error_free(error);
  if (tag->window->closed) return;
  tag->window->watchdog.answered(tag->id);
  if (tag->window->watchdog.ping_id() == tag->id) tag->window->hide_notice();
}

gboolean on_watch_tick(gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (window->closed) return G_SOURCE_REMOVE;
  window->watch_web_process();
  return G_SOURCE_CONTINUE;
}

void ShellWindow::watch_web_process() {
  const bool ended = watchdog.ended();
  switch (watchdog.tick(monotonic_ms())) {
    case WatchdogAction::None:
      if (watchdog.restart_held()) wait_for_restart();
      break;
    case WatchdogAction::SendPing:
      webkit_web_view_evaluate_javascript(view, kPingScript, -1, kBridgeWorld, nullptr, nullptr,
                                          on_ping_answered, new PingTag{this, watchdog.ping_id()});
      break;
    case WatchdogAction::Restart:
      if (ended) {
        restart_web_process(false, kEndedReason);
      } else {
        restart_web_process(true, "the page did not answer within " +
                                      std::to_string(WatchdogTiming{}.answer_timeout_ms / 1000) +
                                      " s");
      }
      break;
  }
}

void ShellWindow::restart_web_process(bool still_running, const std::string& why) {
  if (closed) return;
  std::fprintf(stderr, "brackwell: %s; loading it again in a new web process (restart %d)\n",
               why.c_str(), watchdog.restarts());
  show_notice("The page stopped responding and is being started again…");
  if (still_running) webkit_web_view_terminate_web_process(view);
  webkit_web_view_load_uri(view, start_address.c_str());
}

// ---- The notice over a page that is being replaced ---------------------------------
//
// While the page is gone (its process hung or ended) the window says so in place of the
// page's last picture, until the new page has loaded or answers. When the restarts of the
// last minute are spent, the notice counts down to the restart, which comes as soon as the
// budget allows.

constexpr const char* kNoticeStyle =
    ".brackwell-notice { background-color: #282621; }"
    ".brackwell-notice label { color: #f0ede6; font-size: 17px; }";

GtkWidget* make_notice(GtkLabel** label) {
  GtkWidget* box = gtk_event_box_new();
  GtkWidget* text = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_container_add(GTK_CONTAINER(box), text);
  gtk_widget_set_halign(box, GTK_ALIGN_FILL);
  gtk_widget_set_valign(box, GTK_ALIGN_FILL);
  GPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kNoticeStyle, -1, nullptr);
  for (GtkWidget* widget : {box, text}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "brackwell-notice");
  gtk_widget_show(text);
  *label = GTK_LABEL(text);
  return box;
}

void ShellWindow::show_notice(const std::string& text) {
  gtk_label_set_text(notice_label, text.c_str());
  gtk_widget_show(notice);
}

void ShellWindow::hide_notice() {
  if (watchdog.restart_held() || !gtk_widget_get_visible(notice)) return;
  gtk_widget_hide(notice);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

gboolean on_countdown(gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (window->closed) return G_SOURCE_REMOVE;
  if (window->watchdog.restart_held() &&
      monotonic_ms() >= window->watchdog.restart_allowed_at_ms()) {
    window->watch_web_process();
  }
  if (window->watchdog.restart_held()) {
    window->wait_for_restart();
    return G_SOURCE_CONTINUE;
  }
  // Restarted, or the hung page answered again (which hides the notice itself).
  window->countdown = 0;
  return G_SOURCE_REMOVE;
}

void ShellWindow::wait_for_restart() {
  const std::int64_t left_ms =
      std::max<std::int64_t>(0, watchdog.restart_allowed_at_ms() - monotonic_ms());
  const std::int64_t seconds = (left_ms + 999) / 1000;
  show_notice("The page stopped responding several times in a row.\nIt starts again in " +
              std::to_string(seconds) + (seconds == 1 ? " second." : " seconds."));
  if (countdown == 0) countdown = g_timeout_add(250, on_countdown, this);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  // Ended by the shell itself, which loads the page again at once.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || window->closed) return;
  if (window->watchdog.terminated(monotonic_ms()) == WatchdogAction::Restart) {
    window->restart_web_process(false, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                           ? "the page's web process went over its memory limit"
                                           : kEndedReason);
  } else if (window->watchdog.restart_held()) {
    window->wait_for_restart();
  }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkApp*>(self)->serve(request);
}

void GtkApp::serve(WebKitURISchemeRequest* request) {
  const std::string path = address_path(webkit_uri_scheme_request_get_uri(request));
  std::optional<ServedFile> file = serve_page_request(*context_.assets, path);
  if (!file) {
    GPtr<GError, g_error_free> error(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = file->bytes.size();
  GPtr<GBytes, g_bytes_unref> bytes(g_bytes_new(file->bytes.data(), size));
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), file->media_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string GtkApp::answer_message(ShellWindow& window, std::string_view text) {
  Caller caller{window.label, window.label, window.committed_address};
  return answer_bridge_message(text, caller, context_.authority.grants, window, run_command_,
                               window.kept_replies);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  GPtr<gchar, g_free> text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  const std::string answer = window->app->answer_message(
      *window, text ? std::string_view(text.get()) : std::string_view("null"));
  GPtr<JSCValue> result(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
  webkit_script_message_reply_return_value(reply, result.get());
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The origin of later messages is that of the document now committed to the view.
  auto* window = static_cast<ShellWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    const gchar* uri = webkit_web_view_get_uri(view);
    window->committed_address = uri != nullptr ? uri : "";
  } else if (event == WEBKIT_LOAD_FINISHED) {
    window->hide_notice();
  }
}

void on_view_close(WebKitWebView*, gpointer data) { static_cast<ShellWindow*>(data)->close(); }

// The window is a full-screen program, not a browser: a right-click offers no menu (no
// Back, Reload or Save Image that would act behind the page's back).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->app->window_destroyed(*window);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkApp*>(self)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  GPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "brackwell");
  webkit_application_info_set_version(info.get(), 0, 1, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkApp::automation_view() const {
  for (const ShellWindow& window : windows_) {
    if (!window.closed) return window.view;
  }
  return nullptr;
}

void GtkApp::window_destroyed(ShellWindow& window) {
  window.closed = true;
  if (--open_windows_ == 0) gtk_main_quit();
}

// Without a session bus (no DBUS_SESSION_BUS_ADDRESS and no bus socket in the runtime folder,
// as under Xvfb), GLib asks `dbus-launch` for one on every look-up of the session bus, and the
// web process looks it up for every media element it plays (its media-session service): each
// time its main thread forks and waits, in g_spawn_sync, until that program has ended. The
// program uses nothing on the session bus, so then the address is set to
// "disabled:", which every look-up refuses at once; this process's children (the web and
// network processes) inherit it. A bus that exists is used as before.
void keep_session_bus_from_autolaunching() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return;
  const char* runtime = g_get_user_runtime_dir();
  GPtr<gchar, g_free> socket(g_build_filename(runtime, "bus", nullptr));
  if (g_file_test(socket.get(), G_FILE_TEST_EXISTS)) return;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
}

// The web process's media threads (demuxers, decoders, queues: dozens while a step's clips
// play) each get a malloc arena of their own, and the frames they freed stay spread over
// those arenas once the clips are gone, so the process keeps growing over hundreds of steps.
// Two arenas give that memory back (the soak in bench/ measures it). Even so, malloc's
// threshold for blocks it maps on their own rises to the largest block freed (a decoded
// 1080p frame is 8 MiB), so from then on the frames and media buffers of up to that size are
// cut from the heap, and the holes they leave between blocks still in use stay resident as
// free heap that malloc keeps (bench/README.md, Soak, has how much). A fixed threshold of
// 128 KiB (the usual one, which then no longer rises) maps each such block apart and hands
// it back once freed. Read by each process as it starts, so it holds for the web and
// network processes, not this one; a value the player set is kept.
void tune_child_malloc() {
  g_setenv("MALLOC_ARENA_MAX", "2", FALSE);
  g_setenv("MALLOC_MMAP_THRESHOLD_", "131072", FALSE);
}

Status<std::string> GtkApp::prepare() {
  g_set_prgname(context_.config.product_name.c_str());
  // The web view is painted without OpenGL (apply_view_config), so its frames are images
  // painted in software, which GTK draws as they are. WebKit's DMA-BUF renderer would set up
  // EGL and a GL context in this process only to show those images, which slows the start,
  // most with a software GL. Set before GTK and WebKit start (no other thread runs yet); a
  // value the player set is kept.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  keep_session_bus_from_autolaunching();
  tune_child_malloc();
  if (!gtk_init_check(nullptr, nullptr)) return Err{std::string("cannot open a display")};
  g_set_application_name(context_.package.name.c_str());

  // The web view's own data lives in folders named after the identifier.
  const std::string data_dir =
      std::string(g_get_user_data_dir()) + "/" + context_.config.identifier;
  const std::string cache_dir =
      std::string(g_get_user_cache_dir()) + "/" + context_.config.identifier;
  GPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr)));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  if (!web_context_) return Err{std::string("cannot create the web context")};

  webkit_web_context_register_uri_scheme(web_context_.get(), std::string(kPageScheme).c_str(),
                                         on_scheme_request, this, nullptr);
  // A local page scheme may load file:// addresses. WebKitGTK grants that for every path or
  // for none, so the scheme is local only when the configured local-file scope allows every
  // path and denies none.
  if (allows_every_local_file(context_.config.security)) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_local(security,
                                                         std::string(kPageScheme).c_str());
  }

  if constexpr (kAutomation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                     this);
  }
  return Unit{};
}

// Applies the configured title, size and limits, place, decorations, focus and stacking.
void apply_window_config(GtkWindow* window, const WindowConfig& config) {
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<gint>(config.width),
                              static_cast<gint>(config.height));
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
      geometry.min_width = static_cast<gint>(config.min_width.value_or(0));
      geometry.min_height = static_cast<gint>(config.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      geometry.max_width = static_cast<gint>(config.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<gint>(config.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (config.x && config.y)
    gtk_window_move(window, static_cast<gint>(*config.x), static_cast<gint>(*config.y));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focus);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  if (config.maximized) gtk_window_maximize(window);
}

void set_window_icon(GtkWindow* window, const IconImage& icon) {
  GPtr<GBytes, g_bytes_unref> icon_bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
  GPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
      icon_bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  if (pixbuf) gtk_window_set_icon(window, pixbuf.get());
}

// Everything the shell places in a page goes into the top-level frame only: the relay in
// the shell's world, which alone posts to the handler, and the page interface that asks
// it. Messages to the handler are answered for `shell_window`.
GPtr<WebKitUserContentManager> make_content_manager(const std::vector<std::string>& page_scripts,
                                                    ShellWindow& shell_window) {
  GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const auto add_script = [&content](const char* source, const char* world) {
    constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    GPtr<WebKitUserScript, webkit_user_script_unref> user_script(
        world != nullptr
            ? webkit_user_script_new_for_world(source, frames, time, world, nullptr, nullptr)
            : webkit_user_script_new(source, frames, time, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), user_script.get());
  };
  add_script(std::string(embedded::bridge_relay_js()).c_str(), kBridgeWorld);
  for (const std::string& script : page_scripts) add_script(script.c_str(), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), kBridgeHandler, kBridgeWorld);
  g_signal_connect(content.get(), "script-message-with-reply-received::brackwell",
                   G_CALLBACK(on_script_message), &shell_window);
  return content;
}

// The web view, with the page's content manager; none when WebKit cannot make one.
WebKitWebView* make_web_view(WebKitWebContext* web_context, WebKitUserContentManager* content) {
  // Two calls rather than one passing kAutomation: the shipped program must not even name
  // the automation property.
  GtkWidget* view_widget = nullptr;
  if constexpr (kAutomation) {
    view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                          "user-content-manager", content,
                                          "is-controlled-by-automation", TRUE, nullptr));
  } else {
    view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                          "user-content-manager", content, nullptr));
  }
  return view_widget != nullptr ? WEBKIT_WEB_VIEW(view_widget) : nullptr;
}

void apply_view_config(WebKitWebView* view, const WindowConfig& config) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Painted without OpenGL: the page starts sooner and needs far less memory (no GL
  // context and render threads in the web process), and a frame the page draws reaches the
  // window before a blocking command holds the main loop. WebKitGTK's video can deadlock
  // against GStreamer when a playing video is paused or moved, by a script or by the
  // element's own loop, with this policy and with WebKit's default alike; the page never
  // does (a still is moved while paused, a preview plays again once it has ended, and goes
  // with its card), and the watchdog replaces a web process that hangs all the same.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (config.drag_drop_enabled) {
    // Drops belong to the shell, not the page: a dropped file must not replace the page.
    gtk_drag_dest_unset(GTK_WIDGET(view));
  }
}

void connect_window_signals(ShellWindow& shell_window) {
  g_signal_connect(shell_window.view, "load-changed", G_CALLBACK(on_load_changed), &shell_window);
  g_signal_connect(shell_window.view, "close", G_CALLBACK(on_view_close), &shell_window);
  g_signal_connect(shell_window.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(shell_window.view, "web-process-terminated",
                   G_CALLBACK(on_web_process_terminated), &shell_window);
  g_signal_connect(shell_window.window, "destroy", G_CALLBACK(on_window_destroy), &shell_window);
}

Status<std::string> GtkApp::create_window(const WindowConfig& config) {
  ShellWindow& shell_window = windows_.emplace_back();
  shell_window.app = this;
  shell_window.label = config.label;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (widget == nullptr) return Err{"cannot create the window \"" + config.label + "\""};
  GtkWindow* window = GTK_WINDOW(widget);
  shell_window.window = window;
  apply_window_config(window, config);
  set_window_icon(window, context_.default_window_icon);

  GPtr<WebKitUserContentManager> content =
      make_content_manager(context_.page_scripts, shell_window);
  WebKitWebView* view =
      make_web_view(web_context_.get(), content.get());  // the view holds `content`
  if (view == nullptr) {
    gtk_widget_destroy(widget);
    return Err{"cannot create the web view of the window \"" + config.label + "\""};
  }
  shell_window.view = view;
  apply_view_config(view, config);
  connect_window_signals(shell_window);
  ++open_windows_;

  GtkWidget* view_widget = GTK_WIDGET(view);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view_widget);
  shell_window.notice = make_notice(&shell_window.notice_label);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), shell_window.notice);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(view_widget);
  gtk_widget_show(overlay);
  gtk_widget_grab_focus(view_widget);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) gtk_widget_show(widget);

  shell_window.start_address = std::string(kPageScheme) + "://localhost/" + config.url;
  webkit_web_view_load_uri(view, shell_window.start_address.c_str());
  shell_window.watchdog.started(monotonic_ms());
  g_timeout_add(static_cast<guint>(WatchdogTiming{}.ping_interval_ms), on_watch_tick,
                &shell_window);
  return Unit{};
}

gboolean GtkApp::create_windows(gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  for (const WindowConfig& config : self->context_.config.windows) {
    if (!config.create) continue;
    if (auto created = self->create_window(config); !created) {
      std::fprintf(stderr, "error while setting up the application: %s\n", created.error().c_str());
      self->exit_code_ = 101;
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
  }
  if (self->open_windows_ == 0) gtk_main_quit();  // nothing to show: nothing keeps the loop
  return G_SOURCE_REMOVE;
}

int GtkApp::run() {
  // Ahead of every other source, so that an automation session finds the window "main".
  g_idle_add_full(G_PRIORITY_HIGH, &GtkApp::create_windows, this, nullptr);
  gtk_main();
  return exit_code_;
}

}  // namespace

Result<std::unique_ptr<App>, std::string> Builder::build(StartupContext context) && {
  auto app = std::make_unique<GtkApp>(std::move(context), std::move(handler_));
  if (auto prepared = app->prepare(); !prepared) return Err{std::move(prepared).error()};
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace brackwell
