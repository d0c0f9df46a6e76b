#!/bin/bash
# A throw-away PostgreSQL cluster for the fleet's storage tests: made by initdb in a temporary
# folder, run by an unprivileged user when the tests run as root (as CI does: PostgreSQL refuses
# to run as root), listening on a Unix socket in that folder alone (no TCP port), with password
# authentication; the password is in a pgpass file there.
#
#   pg_cluster.sh start STATE   starts it; STATE gets the lines folder=..., socket=...,
#                               user=..., pgpass=... (PGPASSFILE for the tests)
#   pg_cluster.sh stop STATE    stops it and removes its folder
#
# Debian's binaries: /usr/lib/postgresql/<version>/bin (the newest), or PG_BIN.
set -u
action=${1:-}
state=${2:-}
[ -n "$action" ] && [ -n "$state" ] || { echo "usage: $0 start|stop STATE" >&2; exit 2; }

bin=${PG_BIN:-}
if [ -z "$bin" ]; then
    for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do
        [ -x "$d/initdb" ] && bin=$d
    done
fi
[ -n "$bin" ] && [ -x "$bin/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 2; }

# Runs a command as the cluster's owner: ourselves, or "nobody" when we are root.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

stop() {
    [ -f "$state" ] || exit 0
    folder=$(sed -n 's/^folder=//p' "$state")
    if [ -n "$folder" ] && [ -d "$folder/data" ]; then
        as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1
    fi
    case "$folder" in /tmp/k480pg.*) rm -rf "$folder" ;; esac
    rm -f "$state"
}

if [ "$action" = stop ]; then
    stop
    exit 0
fi
[ "$action" = start ] || { echo "usage: $0 start|stop STATE" >&2; exit 2; }
[ -f "$state" ] && stop

folder=$(mktemp -d /tmp/k480pg.XXXXXX) || exit 2
chmod 755 "$folder"
user=k480test
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" >"$folder/pw"
[ "$(id -u)" -eq 0 ] && chown nobody "$folder" "$folder/pw"
chmod 600 "$folder/pw"
if ! as_owner "$bin/initdb" -D "$folder/data" -U "$user" --pwfile="$folder/pw" \
        --auth-local=scram-sha-256 --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 \
        >"$folder/initdb.log" 2>&1; then
    cat "$folder/initdb.log" >&2
    rm -rf "$folder"
    exit 2
fi
rm -f "$folder/pw"
# The socket in the folder, no TCP, and no waiting on the disk: the data is thrown away.
if ! as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/data/server.log" -w -t 60 \
        -o "-k $folder -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=60" \
        start >/dev/null 2>&1; then
    cat "$folder/data/server.log" >&2
    rm -rf "$folder"
    exit 2
fi
# The tests' password file (the socket's host is its folder; port 5432 names the socket).
printf '%s:5432:*:%s:%s\n' "$folder" "$user" "$password" >"$folder/pgpass"
chmod 600 "$folder/pgpass"
{
    echo "folder=$folder"
    echo "socket=$folder"
    echo "user=$user"
    echo "pgpass=$folder/pgpass"
} >"$state"
