#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing.
# Runs apt-get only when something is missing; refreshes the package lists
# first when a package cannot be found in them.
#
# Another package install (the second of two commands started together, an
# unattended upgrade) holds the package manager's lock: this waits for it,
# up to VANTREL_APT_LOCK_WAIT seconds (300), telling which process holds it,
# and fails with that process named if it is still held then.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed 's/\s.*//' | grep -v '^$')

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

lock_wait=${VANTREL_APT_LOCK_WAIT:-300}
lock_poll=2
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# One line "pid N: command (lock file)" for each process holding one of the
# package manager's locks; nothing when none is held. The kernel's lock
# table names the holder of a process lock (apt's and dpkg's kind) and of a
# whole-file lock; a lock that belongs to an open file rather than a process
# is found through the processes' open files.
lock_holders() {
  local f dev ino kind pid id seen=" "
  for f in "${package_locks[@]}"; do
    [[ -e $f ]] || continue
    dev=$(stat -c '%Hd %Ld' "$f" | { read -r major minor; printf '%02x:%02x' "$major" "$minor"; })
    ino=$(stat -c '%i' "$f")
    local pids=()
    # "1: POSIX  ADVISORY  WRITE 583 08:01:1234 0 EOF"; "->" lines wait for a lock.
    while read -r _ kind _ _ pid id _; do
      [[ $kind == "->" ]] && continue
      [[ $id == "$dev:$ino" ]] || continue
      if [[ $pid =~ ^[0-9]+$ ]]; then
        pids+=("$pid")
      else
        # An open-file lock carries no process: look for who has the file open.
        local fd
        for fd in /proc/[0-9]*/fd/*; do
          [[ $(readlink "$fd" 2>/dev/null) == "$f" ]] || continue
          pid=${fd#/proc/}; pids+=("${pid%%/*}")
        done
      fi
    done < <(grep -F " $dev:$ino " /proc/locks || true)
    for pid in "${pids[@]}"; do
      [[ $seen == *" $pid:$f "* ]] && continue
      seen+="$pid:$f "
      local cmd
      cmd=$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null || true)
      echo "pid $pid: ${cmd:-(ended)} ($f)"
    done
  done
  return 0
}

# Returns once no package manager lock is held; fails, naming the holder,
# when one still is after $lock_wait seconds.
wait_for_package_lock() {
  local holders start=$SECONDS
  holders=$(lock_holders)
  [[ -z $holders ]] && return 0
  echo "install-deps: another package install holds the package manager's lock:" >&2
  sed 's/^/  /' <<< "$holders" >&2
  echo "install-deps: waiting up to ${lock_wait} s for it to finish" >&2
  while [[ -n $holders ]]; do
    if (( SECONDS - start >= lock_wait )); then
      echo "install-deps: the package manager's lock is still held after ${lock_wait} s, by:" >&2
      sed 's/^/  /' <<< "$holders" >&2
      echo "install-deps: let that install finish (or stop it), then run this again; nothing was installed" >&2
      exit 1
    fi
    sleep "$lock_poll"
    holders=$(lock_holders)
  done
  echo "install-deps: the lock was freed after $((SECONDS - start)) s" >&2
}

# apt-get, after the lock is free; apt itself waits a little more should
# another install take the lock in between, and a failure while one holds
# it says which.
apt_get() {
  wait_for_package_lock
  if ! $sudo apt-get -o DPkg::Lock::Timeout=60 "$@"; then
    local holders
    holders=$(lock_holders)
    if [[ -n $holders ]]; then
      echo "install-deps: apt-get failed while another package install holds the lock:" >&2
      sed 's/^/  /' <<< "$holders" >&2
    fi
    echo "install-deps: apt-get $1 failed; the packages are not installed" >&2
    exit 1
  fi
}

need_update=0
for p in "${missing[@]}"; do
  if ! apt-cache show "$p" >/dev/null 2>&1; then need_update=1; break; fi
done
if [[ $need_update -eq 1 ]]; then apt_get update -q; fi
echo "installing: ${missing[*]}"
apt_get install -y -q --no-install-recommends "${missing[@]}"
