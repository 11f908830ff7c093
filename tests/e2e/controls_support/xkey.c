/* Presses and releases one key by its X keysym name through the XTest
 * extension, as a real keyboard would: for keys that WebDriver cannot name
 * (F13 and above). Usage: xkey KEYSYM_NAME, or xkey @KEYCODE for a hardware
 * key code that the display's keymap may leave without a symbol (DISPLAY from
 * the environment). A second argument holds the key down for that many
 * milliseconds before the release, so that the display repeats it as it
 * repeats a held key. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: xkey KEYSYM_NAME|@KEYCODE [HOLD_MS]\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xkey: cannot open the display\n");
        return 1;
    }
    KeyCode keycode = 0;
    if (argv[1][0] == '@') {
        long code = strtol(argv[1] + 1, NULL, 10);
        keycode = code >= 8 && code <= 255 ? (KeyCode)code : 0;
    } else {
        KeySym keysym = XStringToKeysym(argv[1]);
        keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    }
    if (keycode == 0) {
        fprintf(stderr, "xkey: no key for %s\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    long hold = argc == 3 ? strtol(argv[2], NULL, 10) : 0;
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    if (hold > 0) {
        XSync(display, False);
        struct timespec pause = {hold / 1000, (hold % 1000) * 1000000L};
        nanosleep(&pause, NULL);
    }
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
