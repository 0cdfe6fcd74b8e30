// Native dialogs on Linux (GTK 3).

#include <gtk/gtk.h>

#include <cctype>

#include "window/dialogs.h"

namespace crovin::window {
namespace {

// GTK patterns are case-sensitive; "*.[mM][pP]4" also matches "CLIP.MP4".
std::string caseInsensitivePattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // The ctype functions are undefined for negative values, which plain char can hold for
    // non-ASCII bytes.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // In brackets a glob character stands for itself, so an extension cannot widen the pattern.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Adds one entry per filter to the chooser, in the given order, each matching all of its
// extensions.
void addFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // Handled apart because caseInsensitivePattern would turn it into "*.[*]", which matches
      // just names that end in a literal ".*".
      if (extension == "*") {
        gtk_file_filter_add_pattern(gtkFilter, "*");
      } else {
        gtk_file_filter_add_pattern(gtkFilter, caseInsensitivePattern(extension).c_str());
      }
    }
    // The new filter has a floating reference that the chooser takes over, so nothing is released
    // here.
    gtk_file_chooser_add_filter(chooser, gtkFilter);
  }
}

// A null parent is passed on as null, which GTK accepts as a dialog without a parent window.
GtkWindow* asWindow(void* parent) { return parent != nullptr ? GTK_WINDOW(parent) : nullptr; }

// Builds the box for both message functions without showing it; the caller has to run or show it
// and see that it is destroyed. The text goes through "%s", so a percent sign in it is not read as
// a format.
GtkWidget* newMessageDialog(void* parent, const MessageDialogOptions& options) {
  GtkWidget* dialog = gtk_message_dialog_new(asWindow(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       options.title.empty() ? g_get_application_name() : options.title.c_str());
  return dialog;
}

}  // namespace

std::optional<std::vector<std::string>> showOpenDialog(void* parent,
                                                       const OpenDialogOptions& options) {
  // A native chooser is a plain GObject and not a widget, so it is released with g_object_unref
  // instead of gtk_widget_destroy.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.empty() ? "Open File" : options.title.c_str(),
                                  asWindow(parent), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple ? TRUE : FALSE);
  addFilters(chooser, options.filters);

  std::optional<std::vector<std::string>> result;
  // Runs a nested main loop until the user answers, so other callbacks of the app can fire before
  // this returns.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Makes the result non-empty even before a path is added, which sets an accepted dialog apart
    // from a cancelled one.
    result.emplace();
    // The caller owns both the list and its strings: each string is copied and freed in the loop,
    // the list nodes afterwards.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
      result->push_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  return result;
}

std::optional<std::string> showSaveDialog(void* parent, const SaveDialogOptions& options) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.empty() ? "Save File" : options.title.c_str(),
                                  asWindow(parent), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  addFilters(chooser, options.filters);
  if (!options.defaultPath.empty()) {
    // "/home/u/clip.mp4" opens folder "/home/u" with "clip.mp4" filled in. A path that is not
    // absolute is used whole as the suggested name, and the folder is left to GTK.
    if (g_path_is_absolute(options.defaultPath.c_str())) {
      gchar* folder = g_path_get_dirname(options.defaultPath.c_str());
      gchar* name = g_path_get_basename(options.defaultPath.c_str());
      gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(folder);
      g_free(name);
    } else {
      gtk_file_chooser_set_current_name(chooser, options.defaultPath.c_str());
    }
  }

  std::optional<std::string> result;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    // Null when the choice has no local path; the caller then gets nullopt, as on cancel.
    if (path != nullptr) {
      result = path;
      g_free(path);
    }
  }
  g_object_unref(dialog);
  return result;
}

void showMessageDialog(void* parent, const MessageDialogOptions& options) {
  GtkWidget* dialog = newMessageDialog(parent, options);
  gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run returns with the dialog still alive, so it has to be destroyed here.
  gtk_widget_destroy(dialog);
}

void showMessageDialogDetached(void* parent, const MessageDialogOptions& options) {
  GtkWidget* dialog = newMessageDialog(parent, options);
  // Takes back the modal flag newMessageDialog set, so the rest of the app keeps getting input
  // while the box is open.
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  // The signal passes the dialog as first argument, so gtk_widget_destroy serves as the handler
  // and frees the box once it is answered.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace crovin::window
