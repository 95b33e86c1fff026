/* The reference for the start-up benchmark: the smallest WebKitGTK program that
 * loads the same editor page and waits for its "ready" message. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit/webkit.h>

/* With --stay the window stays open after "ready" (for memory measurements). */
static int stay = 0;

static void on_message(WebKitUserContentManager *ucm, JSCValue *value, gpointer app) {
    (void)ucm;
    char *json = jsc_value_to_json(value, 0);
    /* Looks for the quoted word anywhere in the message's JSON text, so it counts as a key or as a
       value. */
    if (json && strstr(json, "\"ready\"")) {
        printf("ready\n");
        /* Output to a pipe is buffered, and with --stay no exit follows to flush it. */
        fflush(stdout);
        if (!stay) g_application_quit(G_APPLICATION(app));
    }
    g_free(json);
}

static void on_activate(GtkApplication *app, gpointer page) {
    GtkWidget *window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    /* The handler name and the signal detail must match, and both are in place before the page
       loads, so an early message is not missed. */
    webkit_user_content_manager_register_script_message_handler(ucm, "bridge", NULL);
    g_signal_connect(ucm, "script-message-received::bridge", G_CALLBACK(on_message), app);
    /* The content manager can be set only at construction, hence g_object_new. */
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
    /* Lets a page loaded from a file URI read other local files. */
    webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    gtk_window_set_child(GTK_WINDOW(window), view);
    GFile *file = g_file_new_for_path((const char *)page);
    char *uri = g_file_get_uri(file);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    g_object_unref(file);
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PAGE.html [--stay]\n", argv[0]);
        return 2;
    }
    stay = argc > 2 && strcmp(argv[2], "--stay") == 0;
    /* Not unique, so each run starts its own process rather than activating a running one. */
    GtkApplication *app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), argv[1]);
    /* Passes only the program name, so GApplication does not take the page for a file to open. */
    int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
