#!/bin/sh
# Runs one test entry in a test session of its own (scripts/test.sh: ctest -j beside
# vexlo_test_sessions): the first session no other entry holds, with its Wine prefix and display.
# Each session's lock is held by flock for as long as the entry runs, and not by the entry's own
# processes: a Wine server the entry starts outlives it and would keep the session taken. ctest
# runs no more entries at once than there are sessions, so one is always free. Run outside
# scripts/test.sh (ctest by hand inside vexlo_wine_session), the entry takes the caller's prefix
# and display as they are.
#   session.sh SESSIONS_DIR COMMAND [ARG...]
dir=$1
shift
[ -n "${VEXLO_TEST_SESSIONS:-}" ] || exec "$@"
taken=75
# The entry writes into a file of its session, which this follows (tail --pid) onto ctest's pipe,
# not into the pipe itself. A program's standard handles reach the Wine server, and Wine's desktop
# process, started by an entry's first window in a session whose desktop had closed, keeps them:
# while later entries keep that desktop in use it held the entry's end of ctest's pipe open, and
# ctest counted a 1-s entry at 80 to 115 s, waiting for the end of its output.
follow='"$@" >"$VEXLO_ENTRY_OUT" 2>&1 &
pid=$!
tail -s 0.2 -n +1 -f --pid="$pid" "$VEXLO_ENTRY_OUT" &
wait "$pid"
code=$?
wait $!
/usr/bin/python3 "$VEXLO_LEFTOVERS"
exit "$code"'
for env in "$dir"/s*.env; do
  [ -f "$env" ] || break
  # What the entry leaves running in the session's prefix is named and ended (leftovers.py).
  VEXLO_LEFTOVERS="$(dirname "$0")/leftovers.py" VEXLO_ENTRY_OUT="${env%.env}.out" \
    flock -n -o -E "$taken" "${env%.env}.lock" sh -c '. "$0" && f=$1 && shift && eval "$f"' "$env" "$follow" "$@"
  code=$?
  [ "$code" -eq "$taken" ] || exit "$code"
done
echo "session.sh: no free session in $dir (made by scripts/test.sh)" >&2
exit 1
