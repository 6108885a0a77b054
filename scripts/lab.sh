#!/usr/bin/env bash
# A lab of simulated boards to try the console with, by hand: private network
# namespaces joined by a bridge (the host's adapter at 196.12.0.150, one
# namespace per board at 196.12.0.10, .11, ...), N simulated printer boards
# that answer as one machine of N boards, and the console in the lab's host
# namespace, where it searches and connects for real. When the console exits,
# or this script is interrupted, every process and namespace of the lab goes.
# Nothing is made or changed in the machine's own namespace.
#
#   scripts/lab.sh [--boards N] [--z-axis] [--machine-type N] [--head-type N] [--caps N] [--program-dir DIR] [--logs DIR] [-- CONSOLE-ARGS...]
#
# N boards, 1 to 16 (default 1). The program folder's print modes are made
# into modes for N boards first (testkit/labmodes: "boardCount", "boardHeads"
# and "boardHeadOrder" share the mode's heads out over the boards); a mode
# with fewer heads than boards is kept and named. A rebuild puts the shipped
# modes of one board back. --z-axis: the boards report a Z axis, so the
# console shows its Z panel. --machine-type N: the machine type they report
# (1 paper-fed, the default; 2 flatbed, 3 two flatbeds, 4 one flatbed, 7
# one-button start on two flatbeds, whose heartbeat reads the flatbeds'
# ready bits and starts the next task on a ready one). --head-type N: the
# head type they report (default 2, a type of the console's column table
# that carries the shipped print modes; the console refuses to print a mode
# on a type whose column is too small or that the table lacks). --caps N:
# the capability bits the boards announce when the console opens its link
# (default 32, data acknowledged: a board asks again for the data fragments
# it lost and tells when a transfer is whole; 0 announces none, and a board
# then loses for good every fragment its socket drops, as a loaded machine's
# kernel does with the many of a wide swath (a two-station pair 1300 mm
# apart), and the job stops; 16 adds data over the TCP side channel).
#
# Run as root after ./run.sh (or a build into build/) made the program
# folder; DIR defaults to build/dist, the boards' command tables are its
# json/params/serialize_net.db, and the simulator is the build's
# testkit/boardsim/boardsim. Logs go to DIR/../lab (board<i>.log, console.log);
# the console's own log pages to DIR/Log. Commands for board i (see
# `boardsim --help`) can be written into the lab folder's board<i>.in.
# Without a display the console runs offscreen, as run.sh starts it.

set -u

die() { echo "lab: $*" >&2; exit 2; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
boards=1
program_dir="$here/build/dist"
logs=""
console_args=()
board_args=()
caps=32
while [ $# -gt 0 ]; do
    case "$1" in
        --boards) [ $# -ge 2 ] || die "--boards needs a number"; boards=$2; shift 2 ;;
        --z-axis) board_args+=(--z-axis); shift ;;
        --machine-type) [ $# -ge 2 ] || die "--machine-type needs a number"
            case "$2" in ''|*[!0-9]*) die "--machine-type wants a number from 0 to 255" ;; esac
            [ "$2" -le 255 ] || die "--machine-type wants a number from 0 to 255"
            board_args+=(--machine-type "$2"); shift 2 ;;
        --head-type) [ $# -ge 2 ] || die "--head-type needs a number"
            case "$2" in ''|*[!0-9]*) die "--head-type wants a number from 0 to 255" ;; esac
            [ "$2" -le 255 ] || die "--head-type wants a number from 0 to 255"
            board_args+=(--head-type "$2"); shift 2 ;;
        --caps) [ $# -ge 2 ] || die "--caps needs a number"
            case "$2" in ''|*[!0-9]*) die "--caps wants a number from 0 to 255" ;; esac
            [ "$2" -le 255 ] || die "--caps wants a number from 0 to 255"
            caps=$2; shift 2 ;;
        --program-dir) [ $# -ge 2 ] || die "--program-dir needs a folder"; program_dir=$2; shift 2 ;;
        --logs) [ $# -ge 2 ] || die "--logs needs a folder"; logs=$2; shift 2 ;;
        -h|--help) sed -n '2,37p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        --) shift; console_args=("$@"); break ;;
        *) die "unknown option $1 (console arguments follow --)" ;;
    esac
done
case "$boards" in ''|*[!0-9]*) die "--boards wants a number from 1 to 16" ;; esac
[ "$boards" -ge 1 ] && [ "$boards" -le 16 ] || die "--boards wants a number from 1 to 16"
[ "$(id -u)" = 0 ] || die "needs root (network namespaces, veth pairs, raw sockets)"
command -v ip >/dev/null || die "the ip program (iproute2) is missing"
program_dir=$(cd "$program_dir" 2>/dev/null && pwd) || die "no program folder $program_dir (run ./run.sh first)"
[ -x "$program_dir/Vantrel" ] || die "no Vantrel in $program_dir (run ./run.sh first)"
tables="$program_dir/json/params/serialize_net.db"
[ -f "$tables" ] || die "no command tables $tables"
boardsim="$program_dir/../testkit/boardsim/boardsim"
[ -x "$boardsim" ] || die "no board simulator at $boardsim (build the target boardsim)"
labmodes="$program_dir/../testkit/labmodes/labmodes"
[ -x "$labmodes" ] || die "no print-mode tool at $labmodes (build the target labmodes)"
[ -n "$logs" ] || logs="$program_dir/../lab"
mkdir -p "$logs" || die "cannot make the log folder $logs"
logs=$(cd "$logs" && pwd)

prefix="vantrel-lab-"
switch_ns="${prefix}switch"
host_ns="${prefix}host"
pid_file=/run/vantrel-lab.pid

# One lab at a time: the names are fixed so that people can type them.
if [ -f "$pid_file" ]; then
    owner=$(cat "$pid_file" 2>/dev/null)
    if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null \
        && grep -q "lab.sh" "/proc/$owner/cmdline" 2>/dev/null; then
        die "a lab runs already (pid $owner); end it first"
    fi
fi
echo $$ > "$pid_file"

created=()
board_pids=()
board_fds=()
console_pid=""
cleaned=0

# Ends a process we started, by its pid: politely, then for good.
end_process() {
    local pid=$1 i
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

cleanup() {
    # Once begun, the clean-up runs whole: a second Ctrl-C, or a TERM, that
    # ended the script halfway left boards, namespaces and the pid file. The
    # commands it runs (ip, sleep) ignore them too.
    trap '' INT TERM HUP
    [ "$cleaned" = 1 ] && return
    cleaned=1
    local pid fd i ns
    [ -n "$console_pid" ] && end_process "$console_pid"
    for pid in "${board_pids[@]}"; do
        end_process "$pid"
    done
    for fd in "${board_fds[@]}"; do
        exec {fd}>&-
    done
    rm -f "$logs"/board*.in
    for ((i = ${#created[@]} - 1; i >= 0; i--)); do
        ip netns del "${created[$i]}" 2>/dev/null
    done
    # Namespaces left by a lab that was killed outright.
    for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
        case "$ns" in "$prefix"*) ip netns del "$ns" 2>/dev/null ;; esac
    done
    rm -f "$pid_file"
    echo "lab: removed" >&2
}
trap cleanup EXIT
# The first signal ends the script (and so starts the clean-up); any that
# follows is ignored from that moment on.
trap 'trap "" INT TERM HUP; exit 130' INT
trap 'trap "" INT TERM HUP; exit 143' TERM
trap 'trap "" INT TERM HUP; exit 129' HUP

# Leftovers of a lab that could not clean up (killed with SIGKILL).
for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    case "$ns" in "$prefix"*) ip netns del "$ns" 2>/dev/null ;; esac
done

make_ns() {
    ip netns add "$1" || die "cannot create the namespace $1"
    created+=("$1")
    ip -n "$1" link set lo up || die "cannot start the loopback of $1"
}

port=0
# plug NAMESPACE IFNAME CIDR: a veth from the switch's bridge into the namespace.
plug() {
    local ns=$1 ifname=$2 cidr=$3 peer="p$port" mac
    mac=$(printf '02:56:54:00:01:%02x' $((port + 1)))
    port=$((port + 1))
    ip -n "$switch_ns" link add "$peer" type veth peer name "$ifname" netns "$ns" \
        || die "cannot create $ifname in $ns"
    ip -n "$switch_ns" link set "$peer" master br0 || die "cannot plug $peer"
    ip -n "$switch_ns" link set "$peer" up || die "cannot start $peer"
    ip -n "$ns" link set "$ifname" address "$mac" || die "cannot set the MAC of $ifname"
    ip -n "$ns" addr add "$cidr" dev "$ifname" || die "cannot give $ifname the address $cidr"
    ip -n "$ns" link set "$ifname" up || die "cannot start $ifname"
}

# The machine's print modes must drive as many boards as it has.
echo "lab: making the print modes in $program_dir/json/printmode modes for $boards board(s)" >&2
"$labmodes" --boards "$boards" "$program_dir/json/printmode" >&2 \
    || die "the print modes in $program_dir/json/printmode could not all be made for $boards board(s)"

make_ns "$switch_ns"
ip -n "$switch_ns" link add br0 type bridge || die "cannot create the bridge"
ip -n "$switch_ns" link set br0 up || die "cannot start the bridge"
make_ns "$host_ns"
# The host range of the boards' factory network is .128 to .200; the printer
# search gives up any host address below it.
plug "$host_ns" adp0 196.12.0.150/24

for ((i = 0; i < boards; i++)); do
    ns="${prefix}board$i"
    make_ns "$ns"
    plug "$ns" eth0 "196.12.0.$((10 + i))/24"
done

# Each board reads its commands from a pipe this script keeps open, so its
# input never ends before the lab does.
for ((i = 0; i < boards; i++)); do
    fifo="$logs/board$i.in"
    rm -f "$fifo"
    mkfifo "$fifo" || die "cannot make $fifo"
    exec {fd}<>"$fifo"
    board_fds+=("$fd")
    ip netns exec "${prefix}board$i" "$boardsim" --if eth0 --model printer --boards "$boards" --order "$i" \
        --program-dir "$program_dir" --caps "$caps" ${board_args[@]+"${board_args[@]}"} <&"$fd" >"$logs/board$i.log" 2>&1 &
    board_pids+=("$!")
done

deadline=$((SECONDS + 30))
for ((i = 0; i < boards; i++)); do
    until grep -q '^ready ' "$logs/board$i.log" 2>/dev/null; do
        kill -0 "${board_pids[$i]}" 2>/dev/null || die "board $i did not start: $(tail -n 3 "$logs/board$i.log")"
        [ "$SECONDS" -lt "$deadline" ] || die "board $i is not ready after 30 s (see $logs/board$i.log)"
        sleep 0.1
    done
done

if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "lab: no display; starting the console offscreen" >&2
    export QT_QPA_PLATFORM=offscreen
fi
(cd "$program_dir" && exec ip netns exec "$host_ns" ./Vantrel "${console_args[@]}") >"$logs/console.log" 2>&1 &
console_pid=$!

cat >&2 <<EOF
lab: $boards board(s) of one machine at 196.12.0.10-$((9 + boards)), the console's adapter adp0 at 196.12.0.150
lab: the console runs in the namespace $host_ns; click 联机 to search and connect
lab: logs in $logs (board<i>.log, console.log) and $program_dir/Log
lab: a RIP stream: ip netns exec $host_ns $(cd "$program_dir/.." && pwd)/testkit/ripsend/ripsend FILE.prn
lab: ends when the console closes, or with Ctrl-C
EOF

wait "$console_pid"
status=$?
# The console is gone, so the lab is being taken down: a signal from here on
# must not reach the clean-up before it has begun ignoring them (an INT that
# came between the exit below and the clean-up's first line ended the script
# halfway, leaving boards, namespaces and the pid file).
trap '' INT TERM HUP
console_pid=""
echo "lab: the console exited with status $status" >&2
exit "$status"
