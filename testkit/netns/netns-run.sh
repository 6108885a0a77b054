#!/bin/bash
# Runs a command inside a private network of namespaces: a host namespace
# with one adapter per --host address, one namespace per board, all joined by
# a bridge in a switch namespace. Nothing is made in the machine's own
# namespace and nothing leads out of the lab. Everything is removed when the
# command ends, fails, or this script is interrupted.
#
#   netns-run.sh [--host CIDR]... [--board CIDR]... [--mtu M] [--default-route]
#                [--in host|boardN] -- COMMAND [ARG...]
#   netns-run.sh --cleanup     remove labs left behind by owners that are gone
#
# Defaults: --host 196.12.0.150/24 --board 196.12.0.10/24 (the host in the
# host range .128-.200, where the printer search keeps it). The command runs
# in the host namespace (or the one --in names) and finds the lab in:
#   VT_NETNS_PREFIX, VT_HOST_NS, VT_HOST_IF_<i>, VT_HOST_IP_<i>,
#   VT_BOARD_COUNT, VT_BOARD_NS_<i>, VT_BOARD_IF_<i> (eth0), VT_BOARD_IP_<i>.
# Needs root. Exit status: the command's, or 2 for a usage or set-up error.

set -u

die() { echo "netns-run: $*" >&2; exit 2; }

cleanup_stale() {
    local path name owner
    for path in /run/netns/vts* /run/netns/vtl*; do
        [ -e "$path" ] || continue
        name=${path##*/}
        owner=${name:3}
        owner=${owner%%[!0-9]*}
        [ -n "$owner" ] || continue
        kill -0 "$owner" 2>/dev/null && continue
        [ -d "/proc/$owner" ] && continue
        ip netns del "$name" 2>/dev/null
    done
}

if [ "${1:-}" = "--cleanup" ]; then
    cleanup_stale
    exit 0
fi

hosts=()
boards=()
mtu=""
default_route=0
run_in="host"
while [ $# -gt 0 ]; do
    case "$1" in
        --host) [ $# -ge 2 ] || die "--host needs an address"; hosts+=("$2"); shift 2 ;;
        --board) [ $# -ge 2 ] || die "--board needs an address"; boards+=("$2"); shift 2 ;;
        --mtu) [ $# -ge 2 ] || die "--mtu needs a value"; mtu=$2; shift 2 ;;
        --default-route) default_route=1; shift ;;
        --in) [ $# -ge 2 ] || die "--in needs a namespace role"; run_in=$2; shift 2 ;;
        --) shift; break ;;
        *) die "unknown option $1 (the command follows --)" ;;
    esac
done
[ $# -gt 0 ] || die "no command given"
[ "$(id -u)" = 0 ] || die "needs root (network namespaces and veth pairs)"
command -v ip >/dev/null || die "the ip program (iproute2) is missing"
[ ${#hosts[@]} -gt 0 ] || hosts=("196.12.0.150/24")
[ ${#boards[@]} -gt 0 ] || boards=("196.12.0.10/24")
case "$mtu" in ''|[0-9]*) ;; *) die "bad --mtu $mtu" ;; esac
case "$run_in" in host|board[0-9]*) ;; *) die "bad --in $run_in" ;; esac

prefix="vts$$-"
created=()

remove_lab() {
    local i
    for ((i = ${#created[@]} - 1; i >= 0; i--)); do
        ip netns del "${created[$i]}" 2>/dev/null
    done
    created=()
}
trap remove_lab EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

cleanup_stale

make_ns() {
    ip netns add "$1" || die "cannot create namespace $1"
    created+=("$1")
    ip -n "$1" link set lo up || die "cannot set up loopback in $1"
}

switch="${prefix}switch"
make_ns "$switch"
ip -n "$switch" link add br0 type bridge || die "cannot create the bridge"
ip -n "$switch" link set br0 up || die "cannot start the bridge"

port=0
# plug NS IFNAME CIDR
plug() {
    local ns=$1 ifname=$2 cidr=$3 peer="p$port" mac
    mac=$(printf '02:56:54:00:00:%02x' $((port + 1)))
    port=$((port + 1))
    ip -n "$switch" link add "$peer" ${mtu:+mtu "$mtu"} type veth peer name "$ifname" netns "$ns" \
        || die "cannot create $ifname in $ns"
    ip -n "$switch" link set "$peer" master br0 || die "cannot plug $peer"
    ip -n "$switch" link set "$peer" up || die "cannot start $peer"
    ip -n "$ns" link set "$ifname" address "$mac" ${mtu:+mtu "$mtu"} || die "cannot set $ifname"
    ip -n "$ns" addr add "$cidr" dev "$ifname" || die "cannot give $ifname the address $cidr"
    ip -n "$ns" link set "$ifname" up || die "cannot start $ifname"
}

host_ns="${prefix}host"
make_ns "$host_ns"
export VT_NETNS_PREFIX="$prefix" VT_HOST_NS="$host_ns"
for i in "${!hosts[@]}"; do
    plug "$host_ns" "adp$i" "${hosts[$i]}"
    export "VT_HOST_IF_$i=adp$i" "VT_HOST_IP_$i=${hosts[$i]%%/*}"
done
if [ "$default_route" = 1 ]; then
    ip -n "$host_ns" route add default dev adp0 || die "cannot add the lab's default route"
fi

export VT_BOARD_COUNT=${#boards[@]}
for i in "${!boards[@]}"; do
    ns="${prefix}board$i"
    make_ns "$ns"
    plug "$ns" eth0 "${boards[$i]}"
    export "VT_BOARD_NS_$i=$ns" "VT_BOARD_IF_$i=eth0" "VT_BOARD_IP_$i=${boards[$i]%%/*}"
done

target="${prefix}${run_in}"
[ -e "/run/netns/$target" ] || die "no namespace $run_in in this lab"

# Not exec: the EXIT trap must outlive the command.
ip netns exec "$target" "$@"
exit $?
