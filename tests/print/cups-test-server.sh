#!/usr/bin/env bash
# A private CUPS scheduler for the printing tests.
#
#   cups-test-server.sh start DIR SOCKET   configuration, spool and logs in DIR,
#                                          clients reach it at SOCKET (CUPS_SERVER)
#   cups-test-server.sh stop DIR           stops the scheduler started in DIR
#
# The scheduler listens on its own Unix socket only (no TCP port, no
# browsing), so a system cupsd on the machine is neither reached nor
# disturbed. Two queues are made:
#   zzfile   device file://DIR/out/zzfile.pdf, a PPD that passes PDF through,
#            media default Letter
#   zzstop   the same kind of queue, A4, disabled and rejecting jobs
#   zzpause  disabled (stopped) but accepting jobs
#   zzoff    a printer that is off (its backend fails every job) on a queue
#            whose error policy aborts the failed job
# A raw queue would mark jobs completed and write nothing, and the
# "everywhere" model refuses a file device, hence the small PPD.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start DIR SOCKET | stop DIR" >&2; exit 2; }

stop_server() {
    local pidfile="$dir/cupsd.pid" pid
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    rm -f "$pidfile"
    # Only the scheduler we started: its pid, and only while it still runs
    # our configuration.
    if [ -n "$pid" ] && grep -qs -- "$(readlink -f "$dir")/cupsd.conf" "/proc/$pid/cmdline"; then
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
    stop_server
    exit 0
    ;;
start) ;;
*)
    echo "$0: unknown command '$cmd'" >&2
    exit 2
    ;;
esac

sock=${3:-}
[ -n "$sock" ] || { echo "usage: $0 start DIR SOCKET" >&2; exit 2; }
command -v cupsd >/dev/null || { echo "$0: cupsd is not installed (cups-daemon)" >&2; exit 1; }

stop_server # a scheduler left over from an interrupted run
[ -L "$dir" ] && rm -rf "$(readlink -f "$dir")" # the data folder of an earlier run
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
# As root the scheduler runs its filters as lp, which must be able to reach
# every folder they read and write. Under a private parent (a build tree of
# mode 700) they would fail with "Filter failed" and the printer would stop:
# the scheduler's files then live in a folder of their own under /tmp, and
# DIR is a link to it, so that the tests find them where they look.
if [ "$(id -u)" -eq 0 ] && ! runuser -u lp -- test -x "$(dirname "$dir")" 2>/dev/null; then
    data=$(mktemp -d /tmp/zzcups-data-XXXXXX)
    ln -s "$data" "$dir"
    dir=$data
fi
mkdir -p "$dir"/{spool/tmp,cache,state,log,out,ppd,bin/backend} "$(dirname "$sock")"
# The scheduler's programs are the system's, plus one backend of our own
# ("zzoff:") that fails every job as a printer that is switched off does.
for x in /usr/lib/cups/*; do
    [ "$(basename "$x")" = backend ] || ln -s "$x" "$dir/bin/$(basename "$x")"
done
for x in /usr/lib/cups/backend/*; do ln -s "$x" "$dir/bin/backend/"; done
cat >"$dir/bin/backend/zzoff" <<'BACKEND'
#!/bin/sh
# Without arguments a backend lists its devices: none.
[ $# -eq 0 ] && exit 0
echo "ERROR: the printer does not answer" >&2
exit 1
BACKEND
chmod 755 "$dir/bin" "$dir/bin/backend" "$dir/bin/backend/zzoff"
rm -f "$sock"

user=$(id -un)
group=$(id -gn)
sysgroup=$group
if [ "$(id -u)" -eq 0 ]; then
    # As root the scheduler runs its filters as the User below; the folders
    # must let that user in.
    user=lp
    group=lp
    chmod 755 "$dir" "$dir"/{spool,spool/tmp,cache,state,log,out}
fi

cat >"$dir/cupsd.conf" <<EOF
Listen $sock
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
LogLevel ${ZZ_CUPS_LOGLEVEL:-warn}
MaxLogSize 0
JobRetryLimit 0
ErrorPolicy stop-printer
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

cat >"$dir/cups-files.conf" <<EOF
FileDevice Yes
ServerRoot $dir
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
User $user
Group $group
SystemGroup $sysgroup
Sandboxing Relaxed
EOF

cat >"$dir/ppd/pdf-file.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ZZPDF.PPD"
*Manufacturer: "Test"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595.28 841.89]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595.28 841.89]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/US Letter: "18 18 594 774"
*ImageableArea A4/A4: "18 18 577.28 823.89"
*DefaultPaperDimension: Letter
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A4/A4: "595.28 841.89"
*VariablePaperSize: True
*MaxMediaWidth: "1224"
*MaxMediaHeight: "1584"
*HWMargins: 18 18 18 18
*ParamCustomPageSize Width: 1 points 36 1224
*ParamCustomPageSize Height: 2 points 36 1584
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
EOF

# Detached from ctest's pipes and process group, so the set-up step can end
# while the scheduler runs; the pid file lets "stop" end exactly this one.
setsid cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"
echo "$sock" >"$dir/server"

export CUPS_SERVER=$sock
ready=no
for _ in $(seq 1 200); do
    if [ -S "$sock" ] && lpstat -r >/dev/null 2>&1; then
        ready=yes
        break
    fi
    if ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
        break
    fi
    sleep 0.05
done
if [ "$ready" != yes ]; then
    echo "$0: cupsd did not start; its log:" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    stop_server
    exit 1
fi

lpadmin -p zzfile -v "file://$dir/out/zzfile.pdf" -P "$dir/ppd/pdf-file.ppd" \
    -o media-default=na_letter_8.5x11in -E
lpadmin -p zzstop -v "file://$dir/out/zzstop.pdf" -P "$dir/ppd/pdf-file.ppd" \
    -o media-default=iso_a4_210x297mm -E
cupsdisable zzstop
cupsreject zzstop
lpadmin -p zzpause -v "file://$dir/out/zzpause.pdf" -P "$dir/ppd/pdf-file.ppd" -E
cupsdisable zzpause
lpadmin -p zzoff -v "zzoff:/" -P "$dir/ppd/pdf-file.ppd" -o printer-error-policy=abort-job -E
lpadmin -d zzfile
echo "cupsd ready at $sock"
