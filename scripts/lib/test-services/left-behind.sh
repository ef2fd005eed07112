# shellcheck shell=bash
# What killed tests and killed runs leave behind besides network namespaces:
# the processes a test started, and the temporary folders of
# scripts/with-test-services and scripts/test. Sourced after common.sh.

readonly process_identity_pattern='^([1-9][0-9]*)\.([0-9]+)$'

# This is the one place that decides what a test left behind: the session
# asks it at its end, and a test process's watcher and the next test ask it
# through end-left-by (tests/support/ProcessGroup).
#
# A test process in the session leads a process group (tests/support/TestMain.cpp),
# number PID from its start time START on, and puts its identity into its
# environment as ZEMBRA_TEST_PROCESS=PID.START before it starts anything:
# what it started and left stays in that group, also once re-parented, and
# carries that entry, or descends from a process that does. Neither alone is
# enough. Once the test and all it left are gone its number is free, and a
# stranger may lead a group of that number (the numbers wrap around within
# the hour on a busy machine); and in a job-control shell the test's group is
# the shell's job, which also holds the other end of a pipe (`tests | less`),
# started after the test but not by it. Prints "GROUP START" for the test
# process $1 ("PID.START") once it is gone; fails while it runs, for group 0
# or 1 (the machine's, or in a container the whole run's), and when another
# process now has its number: the kernel gives a number to a new process only
# once no process group uses it, so the test's group is empty then, and a
# group of that number is another's.
left_group_of() {
    [[ $1 =~ $process_identity_pattern ]] || return 1
    local pid=${BASH_REMATCH[1]} start=${BASH_REMATCH[2]} stat fields
    (( pid > 1 )) || return 1
    if read -r stat 2>/dev/null <"/proc/$pid/stat"; then
        IFS=' ' read -r -a fields <<<"${stat##*) }"
        # Gone means a zombie of the test itself.
        [[ ${fields[19]} == "$start" && ${fields[0]} == Z ]] || return 1
    fi
    printf '%s %s' "$pid" "$start"
}

# Identities of what the test process $1 ("PID.START") left running: the
# processes in its group that started no earlier than it and carry its entry
# ZEMBRA_TEST_PROCESS, or whose parent is one of those (one that started a
# program with an environment of its own); but never pid 1, this shell or its
# ancestors. Each call looks afresh: nothing found once is taken for the
# test's later on its number alone.
left_by() {
    local group=${1%%.*} since=${1#*.} marker="ZEMBRA_TEST_PROCESS=$1" entry pid stat fields env line
    local -A lineage=() parent_of=() identity_of=() found=()
    for pid in $(own_lineage); do
        lineage[$pid]=1
    done
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        [[ $pid != 1 && -z ${lineage[$pid]-} ]] || continue
        read -r stat 2>/dev/null <"$entry/stat" || continue
        IFS=' ' read -r -a fields <<<"${stat##*) }"
        # Field 3 is the state, 4 the parent, 5 the group, 22 the start time.
        [[ ${fields[2]} == "$group" && ${fields[0]} != Z ]] || continue
        (( fields[19] >= since )) || continue
        parent_of[$pid]=${fields[1]}
        identity_of[$pid]=$pid.${fields[19]}
        # Read after the start time: a process that took the number of one
        # that carried the entry cannot pass for it.
        mapfile -d '' -t env 2>/dev/null <"$entry/environ" || continue
        for line in "${env[@]}"; do
            if [[ $line == "$marker" ]]; then
                found[$pid]=1
                break
            fi
        done
    done
    local more=1
    while [[ -n $more ]]; do
        more=
        for pid in "${!parent_of[@]}"; do
            if [[ -z ${found[$pid]-} && -n ${found[${parent_of[$pid]}]-} ]]; then
                found[$pid]=1
                more=1
            fi
        done
    done
    for pid in "${!found[@]}"; do
        printf '%s\n' "${identity_of[$pid]}"
    done
}

# Sends signal $1 to what the test process $2 left (left_by), each checked
# again right before its signal: still that process, still in that group.
# Never to the group as such, which a later process may lead.
signal_left_by() {
    local signal=$1 group=${2%%.*} id stat fields
    for id in $(left_by "$2"); do
        read -r stat 2>/dev/null <"/proc/${id%%.*}/stat" || continue
        IFS=' ' read -r -a fields <<<"${stat##*) }"
        if [[ ${fields[19]} == "${id#*.}" && ${fields[2]} == "$group" && ${fields[0]} != Z ]]; then
            kill "-$signal" "${id%%.*}" 2>/dev/null || true
        fi
    done
}

left_by_gone_within() {
    local deadline=$(( $(now_us) + $1 * 1000000 ))
    while [[ -n $(left_by "$2") ]]; do
        (( $(now_us) < deadline )) || return 1
        sleep 0.02
    done
}

# Ends what the test process $1 ("PID.START") left, once that process is gone:
# TERM, a grace period, then KILL. Prints "name(pid)" of each process it
# found, one a line.
end_process_group_of() {
    local ids
    left_group_of "$1" >/dev/null || return 0
    mapfile -t ids < <(left_by "$1")
    (( ${#ids[@]} > 0 )) || return 0
    describe_processes "${ids[@]}"
    signal_left_by TERM "$1"
    if ! left_by_gone_within "$term_grace_seconds" "$1"; then
        signal_left_by KILL "$1"
        left_by_gone_within "$kill_wait_seconds" "$1" || true
    fi
}

# The tests that marked the session as in use (tests/support/SharedSessionReset)
# in folder $1 and are gone without removing their mark: what each left.
end_process_groups_of_killed_tests() {
    local mark stopped
    for mark in "$1"/*; do
        [[ -f $mark ]] || continue
        mapfile -t stopped < <(end_process_group_of "${mark##*/}")
        if (( ${#stopped[@]} > 0 )); then
            note "stopped what the killed test ${mark##*/} left running: ${stopped[*]}"
        fi
    done
}

# "name(pid)" of each process ("PID.START") that follows, one a line.
describe_processes() {
    local id comm
    for id in "$@"; do
        comm='?'
        read -r comm 2>/dev/null <"/proc/${id%%.*}/comm" || true
        printf '%s(%s)\n' "$comm" "${id%%.*}"
    done
}

# The temporary folder of scripts/with-test-services or scripts/test made
# just now as $1: records its maker ($2, "PID.START") and the maker's pid
# namespace in it, so that once the maker is gone another run in that pid
# namespace can tell the folder is abandoned.
record_folder_owner() {
    printf '%s %s\n' "$2" "$own_pid_namespace" >"$1/owner"
}

readonly test_folder_pattern='^zembra-(test|unit-tests)\.[A-Za-z0-9]{8}$'
# A folder without a recorded maker (one made before makers were recorded, or
# before their pid namespace was, or one whose maker has not written it yet)
# goes once it is this old.
readonly unknown_folder_minutes=1440

# The folders that live processes use as a session's root (ZEMBRA_TEST_ROOT)
# or as a temporary folder (TMPDIR), one a line: a run killed with SIGKILL
# can leave its tests running.
folders_in_use() {
    local entry env line
    for entry in /proc/[0-9]*; do
        mapfile -d '' -t env 2>/dev/null <"$entry/environ" || continue
        for line in "${env[@]}"; do
            case $line in
                ZEMBRA_TEST_ROOT=?* | TMPDIR=?*) printf '%s\n' "${line#*=}" ;;
            esac
        done
    done
}

# Removes from folder $1 the temporary folders of scripts/with-test-services
# (zembra-test.*) and scripts/test (zembra-unit-tests.*) whose maker is gone
# and that no live process uses. Only real folders of this user with exactly
# such a name: never one reached through a symbolic link; and never one whose
# maker ran in another pid namespace, which cannot be seen from here.
remove_abandoned_test_folders() {
    local base=$1 entry name owner namespace used removable
    local -a in_use=()
    for entry in "$base"/zembra-test.* "$base"/zembra-unit-tests.*; do
        name=${entry##*/}
        [[ $name =~ $test_folder_pattern && -d $entry && ! -L $entry && -O $entry ]] || continue
        removable=
        owner=
        namespace=
        if [[ -f $entry/owner && ! -L $entry/owner ]]; then
            read -r owner namespace 2>/dev/null <"$entry/owner" || true
        fi
        if [[ $owner =~ $process_identity_pattern && $namespace =~ ^[0-9]+$ ]]; then
            made_in_this_pid_namespace "$namespace" && ! is_running "$owner" && removable=1
        elif [[ -n $(find "$entry" -maxdepth 0 -mmin "+$unknown_folder_minutes" 2>/dev/null) ]]; then
            removable=1
        fi
        [[ -n $removable ]] || continue
        (( ${#in_use[@]} > 0 )) || mapfile -t in_use < <(folders_in_use; echo /)
        for used in "${in_use[@]}"; do
            if [[ $used == "$entry" || $used == "$entry"/* ]]; then
                removable=
                break
            fi
        done
        [[ -n $removable ]] || continue
        rm -rf -- "$entry" 2>/dev/null || note "could not remove $entry"
    done
}
