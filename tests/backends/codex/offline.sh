#!/bin/sh
# Runs a test binary in a network namespace of its own with only loopback up, so the real
# app-server in the peer test cannot reach anything but the test's own tool server. Without
# the means to isolate it, the binary runs as it is and the test skips itself.
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 \
    && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && KESTRUNE_PEER_OFFLINE=1 exec "$@"' sh "$@"
fi
exec "$@"
