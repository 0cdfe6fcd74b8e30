// The baseline of the window benchmark: a bare GTK window with one WebKitGTK web view showing a
// tiny page, the least any WebKitGTK app pays for a window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

const char* kTinyPage =
    "<!doctype html><html><body style=\"margin:0;background:#14161b;color:#e8e9ed;"
    "font:16px sans-serif\"><h1>Hello</h1><p>A tiny page.</p></body></html>";

void onDestroy(GtkWidget*, gpointer) { gtk_main_quit(); }

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kTinyPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
