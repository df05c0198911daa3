#!/bin/sh
# Runs one test entry in the session ctest gave it (scripts/test.sh: ctest -j with a resources file
# listing the sessions): that session's Wine prefix and display. Run without one (ctest by hand inside
# vexlo_wine_session), the entry takes the caller's prefix and display as they are.
#   session.sh SESSIONS_DIR COMMAND [ARG...]
dir=$1
shift
if [ -n "${CTEST_RESOURCE_GROUP_0_SESSION:-}" ]; then
  # ctest's form: id:s1,slots:1
  id=${CTEST_RESOURCE_GROUP_0_SESSION#id:}
  id=${id%%,*}
  if [ ! -f "$dir/$id.env" ]; then
    echo "session.sh: no session $id in $dir (made by scripts/test.sh)" >&2
    exit 1
  fi
  . "$dir/$id.env"
fi
exec "$@"
