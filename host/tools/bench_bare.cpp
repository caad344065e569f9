// A bare WebKitGTK window for the host benchmark: same toolkit, same web engine settings, no bridge,
// no scheme, no forwarding. It loads one address and shows the window once the page has loaded;
// with QC_BENCH_PAINT_MARK=1 it reports when the sign-in form is painted, as the host does.
//   qc_bench_bare URL DATA_DIR
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "paint_mark.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  g_set_prgname("qc-bench-bare");
  gtk_init(&argc, &argv);
  std::string data = std::string(argv[2]) + "/webdata", cache = std::string(argv[2]) + "/cache";
  WebKitWebsiteDataManager* dm =
      webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(dm);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  qc::paintmark::install(content);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer w) {
                     if (e == WEBKIT_LOAD_FINISHED) gtk_widget_show_all(GTK_WIDGET(w));
                   }),
                   win);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
