#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL 15 cluster: made in a
# temporary folder, listening on a free 127.0.0.1 port (and a socket in that
# folder), removed when the command ends, however it ends. The command's exit
# status is this script's.
#
# The command finds the cluster in its environment:
#   SKIRVANE_TEST_POSTGRES      postgresql://skirvane:PASSWORD@127.0.0.1:PORT/skirvane
#                               (the role is the cluster's superuser)
#   SKIRVANE_TEST_POSTGRES_CTL  a program taking "stop" or "start", for tests
#                               of a database that goes away and comes back
#
# PostgreSQL refuses to run as root: as root the cluster runs as the ordinary
# user skirvane-test, made here when missing.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENT]..." >&2; exit 2; }
bin=/usr/lib/postgresql/15/bin
[ -x "$bin/initdb" ] || { echo "with-postgres: $bin/initdb is missing; install postgresql-15" >&2; exit 1; }

owner=()
if [ "$(id -u)" -eq 0 ]; then
    user=skirvane-test
    id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    owner=(runuser -u "$user" --)
fi

work=$(mktemp -d -t skirvane-postgres.XXXXXX)
stop() {
    [ -f "$work/data/postmaster.pid" ] && "${owner[@]}" "$bin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM
[ ${#owner[@]} -eq 0 ] || chown "$user:" "$work"

password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" >"$work/password"
chmod 600 "$work/password"
[ ${#owner[@]} -eq 0 ] || chown "$user:" "$work/password"
# Passwords over TCP, so that a wrong one is refused as in a deployment.
"${owner[@]}" "$bin/initdb" -D "$work/data" -U skirvane --pwfile="$work/password" --auth=scram-sha-256 \
    -E UTF8 --no-locale --no-sync >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
rm "$work/password"

# Durability is not what the tests are about; fsync off keeps them quick.
cat >"$work/cluster" <<EOF
#!/bin/sh
exec ${owner[*]} "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 30 -m fast "\$@" >/dev/null
EOF
chmod 755 "$work/cluster"
started=
for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    ss -Htln "sport = :$port" | grep -q . && continue
    printf "port = %d\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '%s'\nfsync = off\n" \
        "$port" "$work" >>"$work/data/postgresql.conf"
    if "$work/cluster" start; then
        started=1
        break
    fi
    sed -i '/^port = /d;/^listen_addresses = /d;/^unix_socket_directories = /d;/^fsync = /d' "$work/data/postgresql.conf"
done
[ -n "$started" ] || { echo "with-postgres: the cluster did not start" >&2; cat "$work/server.log" >&2; exit 1; }

PGPASSWORD=$password "$bin/createdb" -h 127.0.0.1 -p "$port" -U skirvane skirvane
export SKIRVANE_TEST_POSTGRES="postgresql://skirvane:$password@127.0.0.1:$port/skirvane"
export SKIRVANE_TEST_POSTGRES_CTL="$work/cluster"
status=0
"$@" || status=$?
exit "$status"
