/*
 * Wraps a GTK top-level window around one content widget and offers its operations to the page
 * through the bridge. GTK and the window manager apply changes later than they are asked for, so
 * the class keeps its own record of the requested size, the maximized state and the last mouse
 * press. Signal handlers update that record, and the public methods read it to answer or act
 * without waiting. Size limits go through applyHints and the maximize function through
 * applyFunctions, each of which works from the stored fields. Where the window manager cannot
 * maximize, the window is moved and resized to the work area and its old rectangle is kept for the
 * way back.
 */
#include "window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#undef Status  // Xlib defines it as a macro
#endif

namespace qc {

MainWindow::MainWindow(const std::string& title, GtkWidget* content) : content_(content) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK owns top-level windows itself. This extra reference keeps the pointer valid in the
  // destructor between gtk_widget_destroy and the final unref.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // Applied from the start because the window begins with a fixed size; the default size alone
  // would not stop the user from resizing it.
  applyHints();
  gtk_container_add(GTK_CONTAINER(window_), content_);
  // The window is later shown without its children, so the content must be made visible here.
  gtk_widget_show(content_);
  // The press that may start a window drag: its real time and button are what the WM needs.
  gtk_widget_add_events(content_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(content_, "button-press-event", G_CALLBACK(onPress), this);
  g_signal_connect(content_, "button-release-event", G_CALLBACK(onRelease), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onState), this);
  g_signal_connect(window_, "realize", G_CALLBACK(onRealize), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
}

// Ends the wait begun by setSize once the requested size arrives. After setSize(1200, 700), an
// event for 800 x 600 leaves the request pending and one for 1200 x 700 clears it.
gboolean MainWindow::onConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (w->sizePending_ && e->width == w->pendingW_ && e->height == w->pendingH_) w->sizePending_ = false;
  return FALSE;
}

// A fixed window gets equal minimum and maximum sizes. A resizable one gets only the minimum,
// which also lifts the earlier maximum, since each call replaces the whole set of hints.
void MainWindow::applyHints() {
  GdkGeometry g{};
  if (fixed_) {
    g.min_width = g.max_width = fixedW_;
    g.min_height = g.max_height = fixedH_;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  } else {
    g.min_width = minW_;
    g.min_height = minH_;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
}

// Handlers go first, because destroying the window can emit signals that would call into this
// object. The content is destroyed along with the window, so it has to be disconnected while it
// still exists.
MainWindow::~MainWindow() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

gboolean MainWindow::onPress(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Double and triple clicks arrive as extra events of other types; they are skipped so that the
  // record stays that of a plain press.
  if (e->type == GDK_BUTTON_PRESS) {
    w->press_ = {true, e->button, e->time, e->x_root, e->y_root, 0, false};
  }
  // FALSE lets the event continue to the web view, which still needs the click.
  return FALSE;
}

gboolean MainWindow::onRelease(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->press_.released = true;
  w->press_.releasedAt = e->time;
  return FALSE;
}

// The event carries the complete new state, so this also catches a change made by the user or the
// window manager.
gboolean MainWindow::onState(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->wmMaximized_ = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

void MainWindow::onRealize(GtkWidget*, gpointer self) { static_cast<MainWindow*>(self)->applyFunctions(); }

// The functions belong to the GdkWindow, which does not exist before realization. An earlier call
// does nothing, and onRealize applies the stored maximizable_ value later.
void MainWindow::applyFunctions() {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return;
  // GDK_FUNC_ALL combined with a flag means "all but that one".
  gdk_window_set_functions(gw, maximizable_ ? GDK_FUNC_ALL
                                            : static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
}

// On X11 the window manager is asked whether it supports the maximized state, which is false when
// none is running. Other backends are taken to support it.
bool MainWindow::wmCanMaximize() const {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(window_);
  if (GDK_IS_X11_SCREEN(screen))
    return gdk_x11_screen_supports_net_wm_hint(screen,
                                               gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
#endif
  return true;
}

// Tries the monitor under the window, then the primary one, then the first. With no monitor at
// all, the result is 800 x 600 at the origin.
GdkRectangle MainWindow::workArea() const {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* gw = gtk_widget_get_window(window_)) monitor = gdk_display_get_monitor_at_window(display, gw);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle r{0, 0, 800, 600};
  if (monitor) gdk_monitor_get_workarea(monitor, &r);
  return r;
}

void MainWindow::show() {
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// A hidden window is left for GTK to centre when it appears. A visible one is moved by arithmetic:
// 800 x 600 in a 1920 x 1040 area at the origin goes to x = 560, y = 220.
void MainWindow::center() {
  if (!gtk_widget_get_visible(window_)) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    return;
  }
  GdkRectangle area = workArea();
  // Right after setSize, GTK may still report the old size, which would put the window off centre.
  auto [w, h] = sizePending_ ? std::pair{pendingW_, pendingH_} : innerSize();
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

void MainWindow::maximize() {
  // A second call must stop here, or the fallback would save the work area as the rectangle to
  // restore.
  if (isMaximized()) return;
  if (wmCanMaximize()) {
    // This is only a request; wmMaximized_ changes when onState hears of the result.
    gtk_window_maximize(GTK_WINDOW(window_));
    return;
  }
  // No window manager that maximizes: fill the monitor's work area ourselves.
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  restore_ = {x, y, w, h};
  GdkRectangle area = workArea();
  gtk_window_move(GTK_WINDOW(window_), area.x, area.y);
  gtk_window_resize(GTK_WINDOW(window_), area.width, area.height);
  pseudoMaximized_ = true;
}

// The fallback is undone from restore_, since the window manager knows nothing about it.
void MainWindow::unmaximize() {
  if (pseudoMaximized_) {
    pseudoMaximized_ = false;
    gtk_window_resize(GTK_WINDOW(window_), restore_.width, restore_.height);
    gtk_window_move(GTK_WINDOW(window_), restore_.x, restore_.y);
    return;
  }
  gtk_window_unmaximize(GTK_WINDOW(window_));
  // Cleared without waiting for the state event, so isMaximized already answers false to a query
  // that follows at once.
  wmMaximized_ = false;
}

void MainWindow::toggleMaximize() {
  // The window starts out neither maximizable nor resizable, so toggling has no effect until both
  // are allowed. Calling maximize directly does not make this check.
  if (!maximizable_ || !isResizable()) return;
  if (isMaximized()) unmaximize();
  else maximize();
}

// While the size is fixed the minimum is only stored; it takes effect when setResizable(true)
// applies the hints again.
void MainWindow::setMinSize(int w, int h) {
  minW_ = w;
  minH_ = h;
  applyHints();
}

void MainWindow::setSize(int w, int h) {
  // The hints must move first, because minimum and maximum are both the old size and would hold
  // the resize back.
  if (fixed_) {
    fixedW_ = w;
    fixedH_ = h;
    applyHints();
  }
  sizePending_ = true;
  pendingW_ = w;
  pendingH_ = h;
  // The default size serves a window that has not been shown yet, and the resize below serves one
  // that has.
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
}

// Fixing the size freezes the window at its current or pending size. With setSize(1200, 700)
// followed at once by setResizable(false), it is fixed at 1200 x 700 even if GTK still reports 800
// x 600.
void MainWindow::setResizable(bool v) {
  if (fixed_ == !v) return;
  fixed_ = !v;
  if (fixed_) {
    // The size just asked for may not have reached the window yet.
    auto [w, h] = sizePending_ ? std::pair{pendingW_, pendingH_} : innerSize();
    fixedW_ = w;
    fixedH_ = h;
  }
  applyHints();
}

void MainWindow::setMaximizable(bool v) {
  maximizable_ = v;
  applyFunctions();
}

bool MainWindow::startDragging() {
  // Only while the primary button of the last press is still held; a late request after the release
  // would leave the window manager moving the window with no button down.
  if (!press_.valid || press_.released || press_.button != 1) return false;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_.button), static_cast<gint>(press_.xRoot),
                             static_cast<gint>(press_.yRoot), press_.time);
  // One press starts at most one drag. The window manager takes over the pointer, so the release
  // may never reach onRelease to end this press.
  press_.valid = false;
  return true;
}

bool MainWindow::isVisible() const { return gtk_widget_get_visible(window_); }
// The state reported by GTK counts only when the window manager supports maximizing; the fallback
// has its own flag.
bool MainWindow::isMaximized() const { return pseudoMaximized_ || (wmCanMaximize() && wmMaximized_); }
bool MainWindow::isResizable() const { return !fixed_; }

std::pair<int, int> MainWindow::innerSize() const {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return {w, h};
}

std::pair<int, int> MainWindow::outerPosition() const {
  // The frame extents include the window manager's borders and title bar. A hidden or unrealized
  // window has no frame to measure, so GTK's own position is used.
  if (GdkWindow* gw = gtk_widget_get_window(window_); gw && gtk_widget_get_visible(window_)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    return {r.x, r.y};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {x, y};
}

// Every operation is registered before the results are checked, and the first failure is returned.
// The handlers keep a pointer to this window, so it must still exist whenever the bridge
// dispatches to them.
Status MainWindow::registerOps(Bridge& bridge) {
  auto simple = [&](const char* op, void (MainWindow::*fn)()) {
    return bridge.addSync(op, [this, fn](const Json&) -> Result<Json> {
      (this->*fn)();
      return Json(nullptr);
    });
  };
  auto size = [&](const char* op, void (MainWindow::*fn)(int, int)) {
    // The member pointer is captured by value because the handler outlives this helper. Width is
    // checked before height, and both must lie between 1 and 100000, so the page cannot set a
    // minimum of zero.
    return bridge.addSync(op, [this, fn](const Json& a) -> Result<Json> {
      auto w = intArg(a, "width", 1, 100000);
      if (!w) return Error{w.error()};
      auto h = intArg(a, "height", 1, 100000);
      if (!h) return Error{h.error()};
      (this->*fn)(*w, *h);
      return Json(nullptr);
    });
  };
  auto flag = [&](const char* op, void (MainWindow::*fn)(bool)) {
    return bridge.addSync(op, [this, fn](const Json& a) -> Result<Json> {
      auto v = boolArg(a, "value");
      if (!v) return Error{v.error()};
      (this->*fn)(*v);
      return Json(nullptr);
    });
  };
  auto query = [&](const char* op, bool (MainWindow::*fn)() const) {
    return bridge.addSync(op, [this, fn](const Json&) -> Result<Json> { return Json((this->*fn)()); });
  };
  Status steps[] = {
      simple("window.show", &MainWindow::show),
      simple("window.center", &MainWindow::center),
      simple("window.maximize", &MainWindow::maximize),
      simple("window.unmaximize", &MainWindow::unmaximize),
      simple("window.toggleMaximize", &MainWindow::toggleMaximize),
      size("window.setMinSize", &MainWindow::setMinSize),
      size("window.setSize", &MainWindow::setSize),
      flag("window.setResizable", &MainWindow::setResizable),
      flag("window.setMaximizable", &MainWindow::setMaximizable),
      bridge.addSync("window.startDragging",
                     [this](const Json&) -> Result<Json> {
                       // The result is dropped: the page receives null whether or not a drag
                       // began.
                       startDragging();
                       return Json(nullptr);
                     }),
      bridge.addSync("window.innerSize",
                     [this](const Json&) -> Result<Json> {
                       auto [w, h] = innerSize();
                       return Json{{"width", w}, {"height", h}};
                     }),
      bridge.addSync("window.outerPosition",
                     [this](const Json&) -> Result<Json> {
                       auto [x, y] = outerPosition();
                       return Json{{"x", x}, {"y", y}};
                     }),
      query("window.isVisible", &MainWindow::isVisible),
      query("window.isMaximized", &MainWindow::isMaximized),
      query("window.isResizable", &MainWindow::isResizable),
      query("window.isMaximizable", &MainWindow::isMaximizable),
  };
  for (auto& s : steps)
    if (!s) return s;
  return okStatus();
}

}  // namespace qc
