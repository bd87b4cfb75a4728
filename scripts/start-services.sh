#!/usr/bin/env bash
# Starts the system message bus and the mDNS daemon (avahi) when they are not running, for
# machines without an init system such as fresh CI containers. The DNS-SD tests talk to
# avahi through its DNS-SD compatibility library. This script never fails: when a daemon
# cannot be started it says so and those tests skip with a message.
set -u

run() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo -n "$@"; else return 1; fi
}

bus_up() {
  command -v dbus-send >/dev/null &&
    dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.GetId >/dev/null 2>&1
}

avahi_up() {
  command -v avahi-daemon >/dev/null && avahi-daemon --check >/dev/null 2>&1
}

if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
  bus_up || run systemctl start dbus >/dev/null 2>&1
  avahi_up || run systemctl start avahi-daemon >/dev/null 2>&1
fi

if ! bus_up && command -v dbus-daemon >/dev/null; then
  run mkdir -p /run/dbus
  # A pid file left by a bus that is gone keeps a new one from starting.
  run rm -f /run/dbus/pid
  run dbus-daemon --system --fork >/dev/null 2>&1
fi
bus_up || echo "start-services: the system message bus is not running; DNS-SD tests will skip"

if bus_up && ! avahi_up && command -v avahi-daemon >/dev/null; then
  run avahi-daemon --daemonize --no-chroot >/dev/null 2>&1
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    avahi_up && break
    sleep 0.5
  done
fi
avahi_up || echo "start-services: avahi-daemon is not running; DNS-SD tests will skip"
exit 0
