// Loads the editor page in WebKitGTK, prints every message it posts and runs a
// scenario script once the page is ready. Usage: page_driver PAGE SCENARIO.js [TIMEOUT_S] [MAXLEN]
// With SNAP=FILE.png set, a snapshot of the page is saved when the scenario ends.
#include <webkit/webkit.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
static WebKitWebView *view; static char *scenario; static int ran = 0; static GMainLoop *loop; static int maxlen = 400;
static void snap_done(GObject *o, GAsyncResult *r, gpointer d);
static void on_msg(WebKitUserContentManager *m, JSCValue *v, gpointer d) {
  char *json = jsc_value_to_json(v, 0);
  if (!json) return;
  // The search works on the text jsc_value_to_json gives with indent 0, so it needs the spelling
  // without spaces around the colon. With SNAP set the loop must keep running here, because the
  // snapshot finishes asynchronously and snap_done quits the loop.
  if (strstr(json, "\"type\":\"__done\"")) { printf("DONE\n"); fflush(stdout); if (getenv("SNAP")) { webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, NULL, snap_done, NULL); } else g_main_loop_quit(loop); g_free(json); return; }
  size_t n = strlen(json);
  // n is the full length, taken before the cut. With maxlen 400, a message of 1000 bytes shows its
  // first 400 bytes followed by (1000), while a "__log" message is printed whole.
  if (n > (size_t)maxlen && !strstr(json, "\"type\":\"__log\"")) { json[maxlen] = 0; printf("MSG %s…(%zu)\n", json, n); }
  else printf("MSG %s\n", json);
  fflush(stdout);
  // ran keeps the scenario to one run, even when the page posts "ready" again after a reload.
  if (!ran && strstr(json, "\"type\":\"ready\"")) { ran = 1; webkit_web_view_evaluate_javascript(view, scenario, -1, NULL, NULL, NULL, NULL, NULL); }
  g_free(json);
}
static void snap_done(GObject *o, GAsyncResult *r, gpointer d) {
  GError *e = NULL; GdkTexture *t = webkit_web_view_get_snapshot_finish(view, r, &e);
  if (t) gdk_texture_save_to_png(t, getenv("SNAP")); else printf("snap failed %s\n", e ? e->message : "");
  g_main_loop_quit(loop);
}
static gboolean timeout_cb(gpointer d) { printf("TIMEOUT\n"); g_main_loop_quit(loop); return FALSE; }
int main(int argc, char **argv) {
  gtk_init();
  if (argc < 3) return 2;
  g_file_get_contents(argv[2], &scenario, NULL, NULL);
  if (argc > 4) maxlen = atoi(argv[4]);
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "bridge", NULL);
  // Handler and signal are in place before the page loads, so its first message is not missed.
  g_signal_connect(ucm, "script-message-received::bridge", G_CALLBACK(on_msg), NULL);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  WebKitSettings *s = webkit_web_view_get_settings(view);
  // A page loaded from a file address may not read other files or origins unless these two
  // settings are on.
  webkit_settings_set_allow_file_access_from_file_urls(s, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, TRUE);
  GtkWidget *win = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(win), 1000, 800);
  gtk_window_set_child(GTK_WINDOW(win), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(win));
  GFile *f = g_file_new_for_path(argv[1]); char *uri = g_file_get_uri(f);
  webkit_web_view_load_uri(view, uri);
  loop = g_main_loop_new(NULL, FALSE);
  // The loop has to exist before this timer can fire, since timeout_cb quits it. Without a third
  // argument the limit is 30 seconds.
  g_timeout_add_seconds(argc > 3 ? atoi(argv[3]) : 30, timeout_cb, NULL);
  g_main_loop_run(loop);
  return 0;
}
