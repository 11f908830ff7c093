/* Presses and releases one key by its X keysym name through the XTest
 * extension, as a real keyboard would: for keys that WebDriver cannot name
 * (F13 and above). Usage: xkey KEYSYM_NAME, or xkey @KEYCODE for a hardware
 * key code that the display's keymap may leave without a symbol (DISPLAY from
 * the environment). A second argument holds the key down for that many
 * milliseconds before the release, so that the display repeats it as it
 * repeats a held key. A name written "shift+NAME" is pressed with the left
 * Shift key held down (Shift+Tab). xkey --wait-focus MS waits up to MS milliseconds for the
 * display's input focus to be on a window (a program's, not the root), as it is
 * once the window manager has given the shown window the keyboard; exit code 1
 * when it is not by then. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

/* 0 once the input focus is on a window other than the root, 1 after `limit` ms. */
static int wait_focus(Display *display, long limit) {
    const struct timespec pause = {0, 20000000L};
    for (long waited = 0;; waited += 20) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus != None && focus != PointerRoot && focus != DefaultRootWindow(display)) return 0;
        if (waited >= limit) return 1;
        nanosleep(&pause, NULL);
    }
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--wait-focus") == 0) {
        Display *display = XOpenDisplay(NULL);
        if (!display) {
            fprintf(stderr, "xkey: cannot open the display\n");
            return 1;
        }
        int status = wait_focus(display, strtol(argv[2], NULL, 10));
        if (status != 0) fprintf(stderr, "xkey: no window has the input focus\n");
        XCloseDisplay(display);
        return status;
    }
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: xkey [shift+]KEYSYM_NAME|@KEYCODE [HOLD_MS] | xkey --wait-focus MS\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xkey: cannot open the display\n");
        return 1;
    }
    const char *name = argv[1];
    KeyCode shift = 0;
    if (strncmp(name, "shift+", 6) == 0) {
        name += 6;
        shift = XKeysymToKeycode(display, XK_Shift_L);
    }
    KeyCode keycode = 0;
    if (name[0] == '@') {
        long code = strtol(name + 1, NULL, 10);
        keycode = code >= 8 && code <= 255 ? (KeyCode)code : 0;
    } else {
        KeySym keysym = XStringToKeysym(name);
        keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    }
    if (keycode == 0) {
        fprintf(stderr, "xkey: no key for %s\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    long hold = argc == 3 ? strtol(argv[2], NULL, 10) : 0;
    if (shift != 0) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    if (hold > 0) {
        XSync(display, False);
        struct timespec pause = {hold / 1000, (hold % 1000) * 1000000L};
        nanosleep(&pause, NULL);
    }
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    if (shift != 0) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
