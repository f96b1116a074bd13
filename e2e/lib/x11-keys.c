/* A small window that takes the keyboard focus and reports every key it receives, to show that a
 * key the host watches still reaches the focused program. Prints "ready WINDOW_ID" once it has
 * the focus, then one line per key event: "press KEYCODE MS" or "release KEYCODE MS", MS being
 * the wall clock in milliseconds when the event arrived.
 *   x11-keys */
#include <X11/Xlib.h>
#include <stdio.h>
#include <sys/time.h>

static long long nowMs(void) {
  struct timeval now;
  gettimeofday(&now, NULL);
  return (long long)now.tv_sec * 1000 + now.tv_usec / 1000;
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x11-keys: cannot open the display\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 400, 200, 100, 0, 0,
                                      WhitePixel(display, DefaultScreen(display)));
  XStoreName(display, window, "quib-test-keys");
  XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  printf("ready 0x%lx\n", window);
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress || event.type == KeyRelease) {
      printf("%s %u %lld\n", event.type == KeyPress ? "press" : "release", event.xkey.keycode,
             nowMs());
      fflush(stdout);
    }
  }
}
