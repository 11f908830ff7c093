/* Reads a rectangle of the screen as a screenshot does (XGetImage on the root
 * window), as raw RGB bytes, row by row.
 *
 *   xframes X Y W H OUT             one frame into the file OUT
 *   xframes X Y W H OUT SECONDS MAX a read every 5 ms for SECONDS (or until
 *                                   SIGTERM), at most MAX reads, each appended
 *                                   to OUT as two little-endian 64-bit
 *                                   wall-clock times in nanoseconds (before
 *                                   and after the read) and one byte: 1 when
 *                                   the frame, which then follows, differs
 *                                   from the one before, else 0
 *
 * DISPLAY from the environment. */
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

static volatile sig_atomic_t stopped = 0;

static void on_term(int signal_number) {
    (void)signal_number;
    stopped = 1;
}

static uint64_t now_ns(void) {
    struct timespec at;
    clock_gettime(CLOCK_REALTIME, &at);
    return (uint64_t)at.tv_sec * 1000000000u + (uint64_t)at.tv_nsec;
}

static void put_time(unsigned char *out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = (unsigned char)(value >> (8 * i));
}

/* Reads the rectangle into rgb (w * h * 3 bytes); 0 when the read failed. */
static int grab(Display *display, int x, int y, int w, int h, unsigned char *rgb) {
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned char *at = rgb;
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column) {
            unsigned long pixel = XGetPixel(image, column, row);
            *at++ = (unsigned char)((pixel & image->red_mask) >> 16);
            *at++ = (unsigned char)((pixel & image->green_mask) >> 8);
            *at++ = (unsigned char)(pixel & image->blue_mask);
        }
    XDestroyImage(image);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 6 && argc != 8) {
        fprintf(stderr, "usage: xframes X Y W H OUT [SECONDS MAX]\n");
        return 2;
    }
    int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
        fprintf(stderr, "xframes: bad size %sx%s\n", argv[3], argv[4]);
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xframes: cannot open the display\n");
        return 1;
    }
    size_t size = (size_t)w * (size_t)h * 3;
    unsigned char *frame = malloc(size), *last = malloc(size);
    FILE *out = fopen(argv[5], "wb");
    if (!frame || !last || !out) {
        fprintf(stderr, "xframes: cannot write %s\n", argv[5]);
        return 1;
    }
    int status = 0;
    if (argc == 6) {
        if (!grab(display, x, y, w, h, frame) || fwrite(frame, 1, size, out) != size) status = 1;
    } else {
        signal(SIGTERM, on_term);
        uint64_t end = now_ns() + (uint64_t)(atof(argv[6]) * 1e9);
        long max = atol(argv[7]), reads = 0;
        const struct timespec pause = {0, 5000000L};
        while (!stopped && reads < max && now_ns() < end) {
            unsigned char head[17];
            uint64_t before = now_ns();
            if (!grab(display, x, y, w, h, frame)) {
                status = 1;
                break;
            }
            put_time(head, before);
            put_time(head + 8, now_ns());
            head[16] = reads == 0 || memcmp(frame, last, size) != 0;
            if (fwrite(head, 1, 17, out) != 17 || (head[16] && fwrite(frame, 1, size, out) != size) ||
                fflush(out) != 0) {
                status = 1;
                break;
            }
            if (head[16]) memcpy(last, frame, size);
            ++reads;
            nanosleep(&pause, NULL);
        }
    }
    if (fclose(out) != 0) status = 1;
    if (status != 0) fprintf(stderr, "xframes: a read or write failed\n");
    XCloseDisplay(display);
    return status;
}
