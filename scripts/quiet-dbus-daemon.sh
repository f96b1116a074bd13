#!/usr/bin/env bash
# The test desktop's session bus; its notes (fd limits, service activation) are noise in test output.
exec dbus-daemon "$@" 2>/dev/null
