#!/usr/bin/env bash
# Runs a command on a virtual X screen of its own (Xvfb through xvfb-run, the first free
# display number). QEL_SCREEN_SIZE picks the screen (default 1280x1024); the depth is 24.
#
# -noreset: by default Xvfb resets itself whenever its last client leaves, and the reset
# also drops any client that connected meanwhile before its setup was answered; that client
# cannot open the display ("could not connect to display"). Parallel tests open and close
# the display all the time, so without it one of them fails now and then under load.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 ${QEL_SCREEN_SIZE:-1280x1024}x24 -noreset" "$@"
