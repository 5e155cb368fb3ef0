/* A library a person might slip into a program's environment with LD_PRELOAD: loaded, it
 * leaves a marker file named by QUORVANE_PRELOAD_MARKER followed by "-" and the program's
 * name, so a test can tell which programs the dynamic loader ran it in. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMarker(void) {
    const char* marker = getenv("QUORVANE_PRELOAD_MARKER");
    if (marker == NULL || *marker == '\0') {
        return;
    }
    char path[4096];
    if (snprintf(path, sizeof path, "%s-%s", marker, program_invocation_short_name) >=
        (int)sizeof path) {
        return;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
    }
}
