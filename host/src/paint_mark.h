#pragma once
// For the start-up benchmark (scripts/bench-host.sh): with QC_BENCH_PAINT_MARK=1 in the
// environment, a window prints "painted <epoch ns> <refusals>" on standard output once the sign-in
// form has been painted (two frames after its name field exists); refusals counts what the page's
// security policy refused until then. The host and the bare window use the same script, so both
// are measured to the same moment.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qc::paintmark {

inline constexpr const char* kHandler = "qcPainted";

inline constexpr const char* kScript = R"JS((() => {
  let refused = 0;
  document.addEventListener("securitypolicyviolation", () => refused++);
  const form = () => document.querySelector("[data-test=username]");
  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    window.webkit.messageHandlers.qcPainted.postMessage(refused)));
  if (form()) return report();
  const watch = new MutationObserver(() => {
    if (!form()) return;
    watch.disconnect();
    report();
  });
  watch.observe(document, { childList: true, subtree: true });
})();)JS";

inline bool wanted() {
  const char* v = std::getenv("QC_BENCH_PAINT_MARK");
  return v && std::strcmp(v, "1") == 0;
}

// Adds the script and the handler that prints the mark, when the environment asks for it.
inline void install(WebKitUserContentManager* content) {
  if (!wanted()) return;
  g_signal_connect(content, "script-message-received::qcPainted",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     timespec ts{};
                     clock_gettime(CLOCK_REALTIME, &ts);
                     const int refused = jsc_value_to_int32(webkit_javascript_result_get_js_value(result));
                     std::printf("painted %lld %d\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec,
                                 refused);
                     std::fflush(stdout);
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, kHandler);
  WebKitUserScript* us = webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, us);
  webkit_user_script_unref(us);
}

}  // namespace qc::paintmark
