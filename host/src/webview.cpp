/*
 * Builds a WebKitGTK view for one page origin and ties it to the host's bridge. Messages from the
 * page arrive in onMessage, go to Bridge::dispatch and come back as an asynchronous reply, while
 * events travel the other way through emit. Both return paths pass through onMain, because
 * handlers may finish on worker threads and WebKit belongs to the main loop. Navigation is judged
 * in onPolicy by navigationAllowed, which onMessage applies again to the current page. Responses
 * the view cannot display become downloads, and these take their folder from the shared
 * downloadDir_ string.
 */
#include "webview.h"

#include <cstdio>

#include "downloads.h"
#include "host_ops.h"
#include "paint_mark.h"
#include "glib_ptr.h"
#include "os_info.h"

namespace qc {

namespace {

constexpr const char* kHandler = "qc";

// Runs `fn` on the main loop: right away when called there, queued otherwise.
void onMain(std::function<void()> fn) {
  // The C callback can carry only a pointer, so the closure moves to the heap. The destroy
  // notifier deletes it after the run, whether the call was immediate or queued.
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // A queued source would run again on each loop turn if this returned G_SOURCE_CONTINUE.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace

bool navigationAllowed(std::string_view uri) {
  // The page's own documents, its own blobs (file downloads) and empty frames.
  return uri.rfind("app://main/", 0) == 0 || uri.rfind("blob:app://main/", 0) == 0 || uri == "about:blank" ||
         uri == "about:srcdoc";
}

namespace {

// The configured folder wins, then the desktop's download folder. GLib returns null when no such
// folder is set up, which leaves Downloads under the home directory.
std::string downloadFolder(const Config& config) {
  if (!config.downloadDir.empty()) return config.downloadDir;
  if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return d;
  return std::string(g_get_home_dir()) + "/Downloads";
}

// Picks a path for a download once its suggested name is known. The name passes through
// safeFileName before it is joined to the folder, and uniquePath gets an existence test so that it
// can avoid files already there. Returning TRUE tells WebKit that the destination has been
// decided.
gboolean onDecideDestination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  const std::string& dir = *static_cast<std::string*>(data);
  g_mkdir_with_parents(dir.c_str(), 0700);
  std::string path = uniquePath(dir, safeFileName(suggested ? suggested : ""),
                                [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS); });
  // If a file appears at the path after the existence test, the download fails instead of
  // replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  std::fprintf(stderr, "qingchuan-workbench: saving download to %s\n", path.c_str());
  return TRUE;
}

// The folder pointer is handed on as it came from the constructor, so it must stay valid while
// downloads choose their destination.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), data);
}

}  // namespace

// The order matters: the data manager comes before the context, and the scripts and message
// handler are in place before the view exists, so the first page loaded already has them.
WebView::WebView(const Config& config, Bridge& bridge, const Resources& scripts)
    : bridge_(bridge), noLaunch_(config.noLaunch) {
  std::string data = config.dataDir + "/webdata";
  data_ = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                          config.cacheDir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data_);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // WebKit accepts this setting only before the context has started a web process, so it must come
  // before the view is created.
  if (config.sandbox) webkit_web_context_set_sandbox_enabled(context_, TRUE);
  downloadDir_ = downloadFolder(config);
  // The signal data is the address of the member itself. It stays fixed because the class cannot
  // be copied, and the destructor uses the same address to disconnect.
  g_signal_connect(context_, "download-started", G_CALLBACK(onDownloadStarted), &downloadDir_);

  content_ = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive without a listener.
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(onMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandler, nullptr);
  addScripts(config, scripts);
  paintmark::install(content_);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content_, nullptr));
  // A new widget has a floating reference. Sinking it makes this object an owner, so the view
  // survives being removed from its container until the destructor releases it.
  g_object_ref_sink(view_);
  WebKitSettings* s = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  // The variable only has to exist; even an empty value turns the developer tools on.
  webkit_settings_set_enable_developer_extras(s, g_getenv("QINGCHUAN_DEVTOOLS") != nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onPolicy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminated), this);

  bridge_.setEventSink([this](const std::string& e, const Json& p) { emit(e, p); });
}

WebView::~WebView() {
  // The sink captures this object, so it is removed from the bridge before the view is released.
  bridge_.setEventSink(nullptr);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  // This handler was connected with the folder's address as data, so disconnecting by this object
  // would not find it.
  g_signal_handlers_disconnect_by_data(context_, &downloadDir_);
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
  g_object_unref(data_);
}

void WebView::addScripts(const Config& config, const Resources& scripts) {
  auto id = appIdentity();
  Json boot = {
      {"platform", osPlatform()},
      {"settings",
       {{"storefrontUrl", config.storefrontUrl},
        {"pangxieUrl", config.pangxieUrl},
        {"panzhiUrl", config.panzhiUrl},
        {"loginMachineDownloadUrl", config.loginMachineDownloadUrl}}},
  };
  std::string bridgeJs = scripts.text("bridge.js");
  const std::string marker = "/*@BOOT@*/null";
  if (auto at = bridgeJs.find(marker); at != std::string::npos)
    bridgeJs.replace(at, marker.size(), boot.dump(-1, ' ', true));

  const char* allow[] = {"app://main/*", nullptr};
  for (const std::string& src : {bridgeJs, scripts.text("links.js"), scripts.text("drag.js")}) {
    if (src.empty()) continue;
    WebKitUserScript* us = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, us);
    webkit_user_script_unref(us);
  }
}

void WebView::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void WebView::emit(const std::string& event, const Json& payload) {
  Json detail = {{"event", event}, {"payload", payload}};
  std::string js = "window.dispatchEvent(new CustomEvent(\"qc-host\", { detail: " + detail.dump(-1, ' ', true) + " }));";
  onMain([this, js] { webkit_web_view_evaluate_javascript(view_, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr); });
}

// Answers one page message, possibly long after this handler has returned. Returning TRUE tells
// WebKit that the reply is taken care of, at once or later.
gboolean WebView::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* self = static_cast<WebView*>(data);
  const char* current = webkit_web_view_get_uri(self->view_);
  if (!current || !navigationAllowed(current)) {
    webkit_script_message_reply_return_error_message(reply, "operation not allowed from this page");
    return TRUE;
  }
  Json message;
  // Only objects, arrays included, are turned into JSON. Other values leave the message null, and
  // text that fails to parse is also passed on as null, which the bridge rejects.
  GChars text(jsc_value_is_object(value) ? jsc_value_to_json(value, 0) : nullptr);
  if (text) message = Json::parse(text.get(), nullptr, false);

  // WebKit drops its own references when the signal ends, so the reply and the script context are
  // held until the answer has run. That closure releases both, so it has to run exactly once.
  webkit_script_message_reply_ref(reply);
  JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  Reply answer([reply, ctx](bool ok, Json v) {
    // Answers may come from worker threads; WebKit is only touched on the main loop.
    onMain([reply, ctx, ok, v = std::move(v)] {
      if (ok) {
        std::string json = v.dump(-1, ' ', true);
        GRef<JSCValue> result(jsc_value_new_from_json(ctx, json.c_str()));
        webkit_script_message_reply_return_value(reply, result.get());
      } else {
        // A failure must carry a JSON string, since get throws for another type.
        webkit_script_message_reply_return_error_message(reply, v.get<std::string>().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  });
  self->bridge_.dispatch(message.is_discarded() ? Json() : message, answer);
  return TRUE;
}

// Decides each navigation, new window and response. TRUE means the decision was made here, and
// FALSE leaves other kinds to WebKit's default.
gboolean WebView::onPolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  switch (t) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A new window is refused even for the page's own addresses, because the type is tested
      // along with the address.
      if (t == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && navigationAllowed(uri)) {
        webkit_policy_decision_use(d);
        return TRUE;
      }
      webkit_policy_decision_ignore(d);
      // Outside pages never load in this view (it carries the bridge). A link the user followed
      // opens in the system's browser, as the interception script does for most clicks; what a
      // script navigates to on its own is only refused.
      const bool followed = webkit_navigation_action_is_user_gesture(action) &&
                            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
      if (uri && followed && linkAllowed(uri, OpenerCaller::Any)) {
        if (auto opened = openWithDesktop(uri, OpenerCaller::Any, self->noLaunch_); !opened)
          std::fprintf(stderr, "qingchuan-workbench: %s\n", opened.error().c_str());
      } else if (t == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // Also reached by a followed link that linkAllowed turns down. A refused new window is not
        // logged.
        std::fprintf(stderr, "qingchuan-workbench: refused navigation to %s\n", uri ? uri : "(none)");
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // What the window cannot show (an export, a template) is saved as a file.
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(d)))
        webkit_policy_decision_download(d);
      else
        webkit_policy_decision_use(d);
      // A response turned into a download continues in onDownloadStarted and onDecideDestination.
      return TRUE;
    default:
      return FALSE;
  }
}

// The view object outlives its web process, so recovery is left to the owner through
// onWebProcessGone, which may be unset.
void WebView::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason r, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  std::fprintf(stderr, "qingchuan-workbench: the web process ended (%d)\n", static_cast<int>(r));
  if (self->onWebProcessGone) self->onWebProcessGone();
}

}  // namespace qc
