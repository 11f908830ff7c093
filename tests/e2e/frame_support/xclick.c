/* Clicks one mouse button at a point of the screen through the XTest extension,
 * as a real mouse would. Usage: xclick BUTTON X Y (DISPLAY from the environment). */
#include <stdio.h>
#include <stdlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: xclick BUTTON X Y\n");
        return 2;
    }
    long button = strtol(argv[1], NULL, 10);
    if (button < 1 || button > 9) {
        fprintf(stderr, "xclick: no button %s\n", argv[1]);
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xclick: cannot open the display\n");
        return 1;
    }
    XTestFakeMotionEvent(display, -1, atoi(argv[2]), atoi(argv[3]), CurrentTime);
    XTestFakeButtonEvent(display, (unsigned int)button, True, CurrentTime);
    XTestFakeButtonEvent(display, (unsigned int)button, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
