# shellcheck shell=bash
# Waiting for apt's locks, for scripts/lib/install-packages; sourced, not run.

# apt-get fails at once on a lock another package manager holds, and on a
# fresh desktop the software updater or unattended upgrades hold them for
# minutes after boot; so does a second scripts/setup while the first
# installs. apt's own DPkg::Lock::Timeout waits only for the dpkg lock, not
# for the lists lock of `apt-get update` nor the archives lock of a download.
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
    /var/cache/apt/archives/lock)
# A whole number: scripts/setup checks it.
lock_timeout=${PACKAGE_LOCK_TIMEOUT:-600}
lock_deadline=''
# The process that asked ("PID.START"): waiting for it ends once it is gone.
# Sourced after common.sh where it is set.
lock_caller=${PACKAGE_LOCK_CALLER-}
# The kernel's list of file locks.
proc_locks=/proc/locks

# How /proc/locks names the file $1: "MAJOR:MINOR:INODE", the device numbers
# in two-digit hex. The device is that of the file system's mount
# (mountinfo), not stat's: on btrfs stat reports a subvolume's own device.
lock_file_key() {
    local inode device major minor
    inode=$(stat -c %i -- "$1" 2>/dev/null) || return 1
    device=$(findmnt -n -o MAJ:MIN -T "$1" 2>/dev/null) || return 1
    IFS=: read -r major minor <<<"${device//[[:space:]]/}"
    [[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ ]] || return 1
    printf '%02x:%02x:%s' "$major" "$minor" "$inode"
}

# "LOCK PID" for a package lock that a process holds; fails when none is.
# apt locks with fcntl, which /proc/locks lists:
# "1: POSIX  ADVISORY  WRITE 1234 fe:00:408225 0 EOF", a waiter with "->"
# after the number.
held_package_lock() {
    local lock key fields
    for lock in "${package_locks[@]}"; do
        key=$(lock_file_key "$lock") || continue
        while read -r -a fields; do
            if [[ (${fields[1]} == POSIX || ${fields[1]} == OFDLCK) && ${fields[5]} == "$key" ]]; then
                printf '%s %s' "$lock" "${fields[4]}"
                return 0
            fi
        done <"$proc_locks"
    done
    return 1
}

# "process 1234 (packagekitd)". A holder in another pid namespace (a
# container's host) shows as 0, an open file description lock as -1.
describe_process() {
    local name
    if (( $1 > 0 )) && read -r name 2>/dev/null <"/proc/$1/comm"; then
        printf 'process %s (%s)' "$1" "$name"
    else
        printf 'a process not visible from here'
    fi
}

wait_for_package_locks() {
    local held lock pid
    held=$(held_package_lock) || return 0
    read -r lock pid <<<"$held"
    if [[ -z $lock_deadline ]]; then
        lock_deadline=$(( SECONDS + lock_timeout ))
    fi
    echo "setup: waiting for the package manager (at most $lock_timeout s): $(describe_process "$pid") holds $lock" >&2
    while held=$(held_package_lock); do
        read -r lock pid <<<"$held"
        if [[ -n $lock_caller ]] && ! is_running "$lock_caller"; then
            echo "setup: stopped waiting for $lock: the run that asked for the packages has ended" >&2
            exit 1
        fi
        if (( SECONDS >= lock_deadline )); then
            echo "setup: $lock is still held by $(describe_process "$pid") after $lock_timeout s." \
                "Most likely the software updater or unattended upgrades are installing updates:" \
                "let them finish, or end that process if it hangs, then run scripts/setup again." >&2
            exit 1
        fi
        sleep 1
    done
}
