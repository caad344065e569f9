#pragma once
// The window `main`: created hidden, 800 x 600, centred, neither resizable nor maximizable.
#include <gtk/gtk.h>

#include "bridge.h"

namespace qc {

class MainWindow {
 public:
  MainWindow(const std::string& title, GtkWidget* content);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk() const { return GTK_WINDOW(window_); }

  void show();
  void center();
  void maximize();
  void unmaximize();
  void toggleMaximize();
  void setMinSize(int w, int h);
  void setSize(int w, int h);
  void setResizable(bool v);
  void setMaximizable(bool v);
  bool startDragging();

  bool isVisible() const;
  bool isMaximized() const;
  bool isResizable() const;
  bool isMaximizable() const { return maximizable_; }
  std::pair<int, int> innerSize() const;
  std::pair<int, int> outerPosition() const;

  // Registers the window operations of the permission set.
  Status registerOps(Bridge& bridge);

 private:
  static gboolean onPress(GtkWidget*, GdkEventButton* e, gpointer self);
  static gboolean onRelease(GtkWidget*, GdkEventButton* e, gpointer self);
  static gboolean onState(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static void onRealize(GtkWidget*, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self);
  void applyFunctions();
  void applyHints();
  GdkRectangle workArea() const;
  bool wmCanMaximize() const;

  GtkWidget* window_;
  GtkWidget* content_;
  bool maximizable_ = false;
  // Fixed size is kept with min = max hints rather than GTK's own non-resizable mode, which sizes the
  // window to the web view's request instead of the size asked for.
  bool fixed_ = true;
  int fixedW_ = 800, fixedH_ = 600;
  int minW_ = 0, minH_ = 0;
  bool sizePending_ = false;
  int pendingW_ = 0, pendingH_ = 0;
  bool wmMaximized_ = false;
  bool pseudoMaximized_ = false;  // work-area fallback without a window manager
  GdkRectangle restore_{0, 0, 800, 600};
  struct Press {
    bool valid = false;
    guint button = 0;
    guint32 time = 0;
    double xRoot = 0, yRoot = 0;
    guint32 releasedAt = 0;
    bool released = true;
  } press_;
};

}  // namespace qc
