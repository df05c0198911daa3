#!/bin/sh
# After an entry: the project's own Windows programs still running in this session's Wine prefix
# (WINEPREFIX), which the next entry in the session would meet as its own (the scenarios check
# that no FFmpeg is left). A moment is given for children a job ends with their parent; whatever
# is still there then is named on standard error, with its command line, and ended.
ours='ffmpeg\.exe|vexlo\.exe|vexlo_peek\.exe|_tests\.exe|child_[a-z]*\.exe|close_during_run\.exe'
list() {
  for p in /proc/[0-9]*; do
    [ -r "$p/environ" ] || continue
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    state="$({ sed 's/.*) //' "$p/stat"; } 2>/dev/null | cut -c1)"
    [ "$state" = Z ] && continue
    cmd="$({ tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null)"
    # Windows processes only (Wine's loader runs them): not the entry's own shells, nor ctest.
    case "$(readlink "$p/exe" 2>/dev/null)" in */wine*) ;; *) continue ;; esac
    printf '%s\n' "$cmd" | grep -Eq "$ours" && printf '%s %s\n' "${p#/proc/}" "$cmd"
  done
}
for _ in 1 2 3 4 5 6; do
  [ -z "$(list)" ] && exit 0
  sleep 0.5
done
list | while read -r pid cmd; do
  echo "session.sh: left running by this entry, now ended: $cmd" >&2
  kill -9 "$pid" 2>/dev/null
done
exit 0
