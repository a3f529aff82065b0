#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, listening only on a Unix socket in its own
# directory (no TCP port): `cluster.sh start DIR` makes it (initdb) and starts it, `cluster.sh
# stop DIR` stops it and removes DIR; `halt DIR` stops it and keeps it, `resume DIR` starts
# it again. Run as root, the server runs as the user nobody, which
# owns DIR. The cluster has the user pwuser, who logs in with the password in
# KORVELIN_PG_PASSWORD (default secret-pw) only; every other user of the machine logs in as
# any role without one.
set -euo pipefail
action=$1 dir=$2
bin=${KORVELIN_PG_BIN:-}
if [ -z "$bin" ]; then
  for candidate in /usr/lib/postgresql/*/bin; do
    [ -x "$candidate/initdb" ] && bin=$candidate
  done
fi
[ -x "$bin/initdb" ] || { echo "cluster.sh: no PostgreSQL server (initdb) found" >&2; exit 77; }
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

# Small and quick: the tests' data is thrown away, so nothing needs to reach the disk.
serve() {
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 180 \
    -o "-c listen_addresses='' -c unix_socket_directories=$dir -c fsync=off \
-c synchronous_commit=off -c full_page_writes=off -c shared_buffers=16MB -c max_connections=60" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
}
halt() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 180 stop >/dev/null || true
  fi
}

case $action in
  start)
    # A cluster left by a run that was killed goes first.
    halt
    rm -rf "$dir"
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C --no-sync \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    { echo "local all pwuser scram-sha-256"; cat "$dir/data/pg_hba.conf"; } >"$dir/hba"
    as_owner cp "$dir/hba" "$dir/data/pg_hba.conf"
    serve
    "$bin/psql" -h "$dir" -U postgres -d postgres -qAt -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE pwuser LOGIN SUPERUSER PASSWORD '${KORVELIN_PG_PASSWORD:-secret-pw}'" >/dev/null
    ;;
  stop)
    halt
    rm -rf "$dir"
    ;;
  halt) halt ;;
  resume) serve ;;
  *)
    echo "usage: cluster.sh start|stop|halt|resume DIR" >&2
    exit 2
    ;;
esac
