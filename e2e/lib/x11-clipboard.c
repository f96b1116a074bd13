/* Prints the text on the X clipboard (the CLIPBOARD selection, as UTF8_STRING), as a program
 * pasting it would get it; exits 1 when no program owns the clipboard or its owner does not
 * answer within 10 seconds.
 *   x11-clipboard */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <time.h>

/* Reads the monotonic clock, so a change of the system's date cannot shorten or stretch the wait
   for the owner. */
static long long nowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x11-clipboard: cannot open the display\n");
    return 1;
  }
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom property = XInternAtom(display, "QUIB_TEST_CLIPBOARD", False);
  if (XGetSelectionOwner(display, clipboard) == None) {
    fprintf(stderr, "x11-clipboard: nothing is on the clipboard\n");
    return 1;
  }
  /* Never mapped, so nothing appears on screen; it only gives the owner a place to store the
     converted text. */
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
  XFlush(display);
  const long long deadline = nowMs() + 10000;
  for (;;) {
    /* Empties Xlib's own queue before polling, since poll sees only the socket and would sleep
       through events already read from it. */
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != SelectionNotify) continue;
      if (event.xselection.property == None) {
        fprintf(stderr, "x11-clipboard: the clipboard holds no text\n");
        return 1;
      }
      Atom type;
      int format;
      unsigned long count, left;
      unsigned char* text = NULL;
      /* The length counts 32-bit units, so 1 << 20 reads up to 4 MiB; True deletes the property
         once it is read to its end. */
      XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                         &format, &count, &left, &text);
      if (text) fwrite(text, 1, count, stdout);
      return 0;
    }
    /* Worked out anew on each round, so unrelated events cannot extend the 10 seconds. */
    const long long remaining = deadline - nowMs();
    if (remaining <= 0) {
      fprintf(stderr, "x11-clipboard: the clipboard's owner did not answer\n");
      return 1;
    }
    struct pollfd wait = {ConnectionNumber(display), POLLIN, 0};
    poll(&wait, 1, (int)remaining);
  }
}
