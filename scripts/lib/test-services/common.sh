# shellcheck shell=bash
# Shared by scripts/with-test-services and the session it starts; sourced, not run.

note() {
    printf 'with-test-services: %s\n' "$*" >&2
}

# Microseconds since the epoch, without forking `date` in polling loops.
# $EPOCHREALTIME is written with the locale's decimal sign (a comma under
# de_DE), always with six digits after it: only its digits are kept.
now_us() {
    local t=$EPOCHREALTIME
    printf '%s' "${t//[!0-9]/}"
}

# "1.23 s" for a duration that started at $1 (from now_us).
elapsed_since() {
    local us=$(( $(now_us) - $1 ))
    printf '%d.%02d s' $(( us / 1000000 )) $(( us % 1000000 / 10000 ))
}

# A process is known by "PID.START", its number and its start time (clock
# ticks since boot, field 22 of /proc/PID/stat). The number alone is not
# enough: bash reaps its children itself as soon as they end (also while it
# runs something else), and from then on the number is free for any new
# process; a process re-parented to init is reaped by it just as fast. So a
# recorded process is only still ours while its start time is the one seen
# when it was recorded. Prints nothing and fails when PID is gone.
process_identity() {
    local stat fields
    # Nor /proc//stat, which is /proc/stat.
    [[ $1 == [1-9]*([0-9]) ]] || return 1
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    IFS=' ' read -r -a fields <<<"${stat##*) }"
    printf '%s.%s' "$1" "${fields[19]}"
}

# The pid namespace of this shell, the inode number of its /proc/self/ns/pid;
# empty when it cannot be read. An identity means a process only in the pid
# namespace whose /proc it was read from: from another, the same number is
# another process or none, and what runs there cannot be seen from here at
# all when that namespace is not below this one. What the whole machine
# shares (network namespaces, their links and slot claims, the folders in a
# shared temporary folder) records it beside its maker, and only what this
# namespace made is judged here; the rest is left alone, never taken for
# left behind.
own_pid_namespace=$(stat -L -c %i /proc/self/ns/pid 2>/dev/null) || own_pid_namespace=

# Whether the pid namespace $1, as own_pid_namespace writes it, is this one.
made_in_this_pid_namespace() {
    [[ -n $own_pid_namespace && $1 == "$own_pid_namespace" ]]
}

# The identity of a child just started with `&`; "PID.-" (never running)
# when it already ended and was reaped.
child_identity() {
    process_identity "$1" || printf '%s.-' "$1"
}

# True while the process recorded as "PID.START" runs. A zombie still answers
# `kill -0`: one that ended but was not yet reaped counts as gone too. An empty
# or malformed identity names no process. (A pattern rather than =~, which
# would overwrite the caller's BASH_REMATCH.)
is_running() {
    local stat fields
    [[ $1 == [1-9]*([0-9]).+([0-9]) ]] || return 1
    read -r stat 2>/dev/null <"/proc/${1%%.*}/stat" || return 1
    IFS=' ' read -r -a fields <<<"${stat##*) }"
    [[ ${fields[19]} == "${1#*.}" && ${fields[0]} != Z ]]
}

# This shell and its ancestors, one number a line: never signalled, whatever
# group or environment they share with what is (a run in a container is all
# one process group, and every process of it may carry a marker of the run).
own_lineage() {
    local pid=$BASHPID stat fields
    while (( pid > 0 )); do
        printf '%s\n' "$pid"
        read -r stat 2>/dev/null <"/proc/$pid/stat" || return 0
        IFS=' ' read -r -a fields <<<"${stat##*) }"
        pid=${fields[1]}
    done
}

# Identities of the running processes whose environment holds the entry $1
# ("NAME=VALUE") exactly, but for pid 1, this shell and its ancestors. A
# process inherits its environment, so a marker given to what a script starts
# finds all of it later: also a process re-parented, or in a process group of
# its own. Its start time is read before its environment: a process that
# replaced one that carried the marker cannot pass for it.
processes_with_environment() {
    local marker=$1 entry pid stat fields env
    local -A lineage=()
    for pid in $(own_lineage); do
        lineage[$pid]=1
    done
    local IFS=$'\n'
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        [[ $pid != 1 && -z ${lineage[$pid]-} ]] || continue
        read -r stat 2>/dev/null <"$entry/stat" || continue
        IFS=' ' read -r -a fields <<<"${stat##*) }"
        [[ ${fields[0]} != Z ]] || continue
        mapfile -d '' -t env 2>/dev/null <"$entry/environ" || continue
        if [[ $'\n'"${env[*]}"$'\n' == *$'\n'"$marker"$'\n'* ]]; then
            printf '%s.%s\n' "$pid" "${fields[19]}"
        fi
    done
}

# Whether process $1 is the session bus that dbus-run-session $2 started.
is_bus_of() {
    local stat comm fields
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    read -r comm 2>/dev/null <"/proc/$1/comm" || return 1
    IFS=' ' read -r -a fields <<<"${stat##*) }"
    [[ ${fields[1]} == "$2" && $comm == dbus-daemon ]]
}

any_running() {
    local id
    for id in "$@"; do
        if is_running "$id"; then
            return 0
        fi
    done
    return 1
}

# Waits up to $1 seconds for every process that follows to be gone.
wait_gone() {
    local deadline=$(( $(now_us) + $1 * 1000000 ))
    shift
    while any_running "$@"; do
        if (( $(now_us) > deadline )); then
            return 1
        fi
        sleep 0.01
    done
}

# Sends signal $1 to each process that follows that is still the one
# recorded; the others are not ours any more. Never to pid 1, this shell or
# its ancestors, whatever was recorded.
signal_running() {
    local signal=$1 id pid
    local -A lineage=()
    shift
    for pid in $(own_lineage); do
        lineage[$pid]=1
    done
    for id in "$@"; do
        pid=${id%%.*}
        if [[ $pid != 1 && -z ${lineage[$pid]-} ]] && is_running "$id"; then
            kill "-$signal" "$pid" 2>/dev/null || true
        fi
    done
}

# How long terminate gives what it signals after the TERM, and after the
# KILL: together the longest it takes.
readonly term_grace_seconds=5 kill_wait_seconds=2

# The longest the parts of a test session take to stop on a signal, so that
# what waits for one gives it all the time it may take and never ends it
# half-way. Each part ends what it started one terminate after another, each
# given a second more for looking through /proc on a busy machine.
readonly terminate_bound_seconds=$(( term_grace_seconds + kill_wait_seconds + 1 ))
# lib/test-services/session ends the command with all it started, then its
# services one at a time, newest first: Xvfb, openbox, pulseaudio, its
# watcher and the keyring.
readonly session_services=5
readonly session_stop_seconds=$(( (1 + session_services) * terminate_bound_seconds ))
# scripts/with-test-services waits for that, then ends what is left of the
# session (its processes, then dbus-run-session), what was left behind after
# it and what a killed test left, and removes the namespaces and the folder.
readonly test_services_stop_seconds=$(( session_stop_seconds + 4 * terminate_bound_seconds + 10 ))

# TERM, a grace period, then KILL: a process stuck in a test must not keep the
# session (and its caller) alive. Takes identities ("PID.START"), each checked
# right before each signal.
terminate() {
    local id ids=()
    # Only real process ids: kill 0 (or a negative id) would signal a whole
    # process group, this script and its caller among them; and only with
    # their start time, see process_identity.
    for id in "$@"; do
        if [[ $id =~ ^[1-9][0-9]*\.([0-9]+|-)$ ]]; then
            ids+=("$id")
        else
            note "not signalling '$id': not a recorded process"
        fi
    done
    set -- "${ids[@]}"
    (( $# > 0 )) || return 0
    signal_running TERM "$@"
    if ! wait_gone "$term_grace_seconds" "$@"; then
        signal_running KILL "$@"
        wait_gone "$kill_wait_seconds" "$@" || true
    fi
}
