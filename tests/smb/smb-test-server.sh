#!/usr/bin/env bash
# A private SMB file server and a FUSE SMB client on it, for the tests that
# run the system's working folder on a network share.
#
#   smb-test-server.sh start DIR PORT   smbd with its own configuration, state
#                                       and logs in DIR, listening on
#                                       127.0.0.1:PORT only; share "zz" on
#                                       DIR/share for the test user; the
#                                       share mounted with smbnetfs at
#                                       DIR/mnt, so the working folder is
#                                       DIR/mnt/127.0.0.1:PORT/zz (printed
#                                       on stdout, also in DIR/client-path)
#   smb-test-server.sh stop DIR         unmounts and stops what start made
#
# The share is set up as README "Several workstations" asks of a real one:
# POSIX and strict locking on, no oplocks or leases on tables and index files.
# The test user is the Unix user running the tests (root here), with a
# password in the server's private password file only.
#
# A failure to start says why and exits non-zero: the tests needing the
# fixture then fail, they are never skipped.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start DIR PORT | stop DIR" >&2; exit 2; }

fail() {
    echo "$0: $*" >&2
    for f in "$dir/log/smbd.log" "$dir/log/smbnetfs.log"; do
        [ -s "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
}

stop_all() {
    local mnt="$dir/mnt" pidfile="$dir/state/smbd.pid" pid
    if grep -qs " $mnt fuse" /proc/mounts; then
        fusermount -u "$mnt" 2>/dev/null || fusermount -uz "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
    fi
    if [ -f "$dir/smbnetfs.pid" ]; then
        pid=$(cat "$dir/smbnetfs.pid")
        rm -f "$dir/smbnetfs.pid"
        if [ -n "$pid" ] && grep -qs -- "$dir/client" "/proc/$pid/environ" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
        fi
    fi
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    rm -f "$pidfile"
    # Only the server we started: its pid, and only while it still runs our
    # configuration.
    if [ -n "$pid" ] && grep -qs -- "$dir/smb.conf" "/proc/$pid/cmdline"; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || return 0
            sleep 0.05
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
}

case "$cmd" in
stop)
    stop_all
    exit 0
    ;;
start) ;;
*)
    echo "$0: unknown command '$cmd'" >&2
    exit 2
    ;;
esac

port=${3:-}
[ -n "$port" ] || { echo "usage: $0 start DIR PORT" >&2; exit 2; }
command -v smbd >/dev/null || fail "smbd is not installed (Debian package samba)"
command -v smbpasswd >/dev/null || fail "smbpasswd is not installed (Debian package samba)"
command -v smbnetfs >/dev/null || fail "smbnetfs is not installed (Debian package smbnetfs)"
command -v fusermount >/dev/null || fail "fusermount is not installed (Debian package fuse)"
[ -c /dev/fuse ] || fail "/dev/fuse is missing: FUSE mounts are not possible here"

stop_all # whatever an interrupted run left
rm -rf "$dir"
mkdir -p "$dir"/{share,mnt,log,state,private,cache,lock,ncalrpc,client/.smb}
chmod 777 "$dir/share"
user=$(id -un)
password="zz-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"

cat >"$dir/smb.conf" <<EOF
[global]
    server role = standalone server
    workgroup = ZZTEST
    netbios name = ZZTEST
    interfaces = 127.0.0.1
    bind interfaces only = yes
    smb ports = $port
    disable netbios = yes
    server min protocol = SMB2_10
    passdb backend = tdbsam:$dir/private/passdb.tdb
    private dir = $dir/private
    lock directory = $dir/lock
    state directory = $dir/state
    cache directory = $dir/cache
    pid directory = $dir/state
    ncalrpc dir = $dir/ncalrpc
    log file = $dir/log/smbd.log
    max log size = 0
    log level = ${ZZ_SMB_LOGLEVEL:-1}
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes
    map to guest = never
    usershare path =
    server services = -s3fs
    smb2 leases = no
[zz]
    path = $dir/share
    read only = no
    valid users = $user
    create mask = 0666
    directory mask = 0777
    posix locking = yes
    strict locking = yes
    kernel oplocks = no
    veto oplock files = /*.DBF/*.dbf/*.ZIX/*.zix/*.DBT/*.FPT/
EOF

printf '%s\n%s\n' "$password" "$password" |
    smbpasswd -c "$dir/smb.conf" -s -a "$user" >"$dir/log/smbpasswd.log" 2>&1 ||
    fail "smbpasswd could not add the test user $user: $(cat "$dir/log/smbpasswd.log")"

smbd -D -s "$dir/smb.conf" || fail "smbd did not start"
ok=
for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then ok=1; break; fi
    sleep 0.1
done
[ -n "$ok" ] || fail "smbd does not answer on 127.0.0.1:$port"

# The client: libsmbclient reads HOME/.smb/smb.conf (the port), smbnetfs its
# own file (the credentials).
cat >"$dir/client/.smb/smb.conf" <<EOF
[global]
    client min protocol = SMB2_10
    smb ports = $port
    disable netbios = yes
EOF
cat >"$dir/client/.smb/smbnetfs.conf" <<EOF
auth "127.0.0.1" "$user" "$password"
smb_query_browsers false
show_hidden_hosts true
EOF
chmod 600 "$dir/client/.smb/smbnetfs.conf"

HOME="$dir/client" smbnetfs "$dir/mnt" -o "config=$dir/client/.smb/smbnetfs.conf,log_file=$dir/log/smbnetfs.log" ||
    fail "smbnetfs could not mount the share"
pgrep -n -f "smbnetfs $dir/mnt" >"$dir/smbnetfs.pid" 2>/dev/null || true
# smbnetfs takes the server's port as part of the host name.
client="$dir/mnt/127.0.0.1:$port/zz"
ok=
for _ in $(seq 1 100); do
    if touch "$client/.zz-probe" 2>/dev/null && [ -e "$dir/share/.zz-probe" ]; then
        rm -f "$client/.zz-probe"
        ok=1
        break
    fi
    sleep 0.1
done
[ -n "$ok" ] || fail "the share does not answer through smbnetfs at $client"
echo "$client" >"$dir/client-path"
echo "$client"
