#!/bin/sh
# Runs one group of the tests that install the build's service (a test program and its
# arguments, after the installation folder) in a mount and network namespace of its own: the
# folder is an empty file system of its own there (the installed service, the stand-in's
# authority and the lock the group's tests take turns by), and the loopback is its own (the
# stand-in's compiled-in port). So groups run side by side, each as if it were alone; the
# users they make, the service's data and socket roots (one directory per user) and the rest
# of the machine are shared as they are with any test. Where no namespace can be made, the
# group runs as it is and takes turns with every other by the lock in the one folder.
set -eu
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
folder=$1
shift
if /usr/bin/unshare --mount --net --propagation private -- /bin/true 2>/dev/null; then
  /usr/bin/mkdir -p -- "$folder"
  exec /usr/bin/unshare --mount --net --propagation private -- /bin/sh -euc '
    /usr/sbin/ip link set lo up
    /usr/bin/mount -t tmpfs -o mode=0755,size=2g quorvane-test "$1"
    shift
    exec "$@"' apart "$folder" "$@"
fi
exec "$@"
