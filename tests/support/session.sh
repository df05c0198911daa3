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
for env in "$dir"/s*.env; do
  [ -f "$env" ] || break
  # What the entry leaves running in the session's prefix is named and ended (leftovers.sh).
  VEXLO_LEFTOVERS="$(dirname "$0")/leftovers.sh" flock -n -o -E "$taken" "${env%.env}.lock" \
    sh -c '. "$0" && { "$@"; code=$?; sh "$VEXLO_LEFTOVERS"; exit "$code"; }' "$env" "$@"
  code=$?
  [ "$code" -eq "$taken" ] || exit "$code"
done
echo "session.sh: no free session in $dir (made by scripts/test.sh)" >&2
exit 1
