# shellcheck shell=bash
# Shared by scripts/with-test-services and the session it starts; sourced, not run.

note() {
    printf 'with-test-services: %s\n' "$*" >&2
}

# Microseconds since the epoch, without forking `date` in polling loops.
now_us() {
    local t=$EPOCHREALTIME
    printf '%s' "${t/./}"
}

# "1.23 s" for a duration that started at $1 (from now_us).
elapsed_since() {
    local us=$(( $(now_us) - $1 ))
    printf '%d.%02d s' $(( us / 1000000 )) $(( us % 1000000 / 10000 ))
}

# A zombie still answers `kill -0`, so look at the state instead: our own
# children stay zombies until reaped, and a dead child must count as gone.
is_running() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != Z ]]
}

any_running() {
    local pid
    for pid in "$@"; do
        if is_running "$pid"; then
            return 0
        fi
    done
    return 1
}

# Waits up to $1 seconds for every PID that follows to be gone.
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

# TERM, a grace period, then KILL: a process stuck in a test must not keep the
# session (and its caller) alive.
terminate() {
    local pid ids=()
    # Only real process ids: kill 0 (or a negative id) would signal a whole
    # process group, this script and its caller among them.
    for pid in "$@"; do
        if [[ $pid =~ ^[1-9][0-9]*$ ]]; then
            ids+=("$pid")
        else
            note "not signalling '$pid': not a process id"
        fi
    done
    set -- "${ids[@]}"
    (( $# > 0 )) || return 0
    kill -TERM "$@" 2>/dev/null || true
    if ! wait_gone 5 "$@"; then
        for pid in "$@"; do
            if is_running "$pid"; then
                kill -KILL "$pid" 2>/dev/null || true
            fi
        done
        wait_gone 2 "$@" || true
    fi
}
