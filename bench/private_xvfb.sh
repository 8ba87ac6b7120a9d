# Sourced by the benchmark scripts: starts an Xvfb of their own on the first free
# display number from :300 (a busy machine may take up to 20 s to bring it up),
# exports DISPLAY and sets xpid for the caller's cleanup.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/private_display.bash"
private_display 300 400 1024x768 400 || { echo "no display could be started" >&2; exit 1; }
xpid=$XPID
