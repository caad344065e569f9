#pragma once
// The web view of the window: its web context and storage, the injected scripts, the bridge's
// message handler, and the navigation policy that keeps the window on the private scheme.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "bridge.h"
#include "config.h"
#include "resources.h"

namespace qc {

// Only pages of the private scheme load in the window.
bool navigationAllowed(std::string_view uri);

class WebView {
 public:
  WebView(const Config& config, Bridge& bridge, const Resources& scripts);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  WebKitWebContext* context() const { return context_; }
  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  void load(const std::string& url);

  // Delivers a host event to the page; safe from any thread.
  void emit(const std::string& event, const Json& payload);

  std::function<void()> onWebProcessGone;

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self);
  static gboolean onPolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self);
  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason r, gpointer self);
  void addScripts(const Config& config, const Resources& scripts);

  Bridge& bridge_;
  bool noLaunch_ = false;
  std::string downloadDir_;
  WebKitWebsiteDataManager* data_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace qc
