# shellcheck shell=bash
# What killed tests and killed runs leave behind besides network namespaces:
# the processes a test started, and the temporary folders of
# scripts/with-test-services and scripts/test. Sourced after common.sh.

readonly process_identity_pattern='^([1-9][0-9]*)\.([0-9]+)$'

# This is the one place that decides what a test left behind: the session
# asks it at its end, and a test process's watcher and the next test ask it
# through end-left-by (tests/support/ProcessGroup).
#
# A test process in the session leads a process group of its own
# (tests/support/TestMain.cpp), number PID from its start time START on: what
# it started and left stays in that group, also once re-parented. Prints
# "GROUP START" for the test process $1 ("PID.START") once it is gone; fails
# while it runs, for group 0 or 1 (the machine's, or in a container the whole
# run's), and when another process now has its number: the kernel gives a
# number to a new process only once no process group uses it, so the test's
# group is empty then, and a group of that number is another's.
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

# Identities of the processes in process group $1 that started no earlier
# than $2 (a process that started before the test is not one of its own,
# whatever its group), but for pid 1, this shell and its ancestors.
process_group_members() {
    local group=$1 since=$2 entry pid stat fields
    local -A lineage=()
    for pid in $(own_lineage); do
        lineage[$pid]=1
    done
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        [[ $pid != 1 && -z ${lineage[$pid]-} ]] || continue
        read -r stat 2>/dev/null <"$entry/stat" || continue
        IFS=' ' read -r -a fields <<<"${stat##*) }"
        # Field 3 is the state, field 5 the group, field 22 the start time.
        [[ ${fields[2]} == "$group" && ${fields[0]} != Z ]] || continue
        (( fields[19] >= since )) || continue
        printf '%s.%s\n' "$pid" "${fields[19]}"
    done
}

# Sends signal $1 to the members of group $2 since $3, each found and then
# checked again right before its signal (still that process, still in that
# group): never to the group as such, which a later process may lead.
signal_process_group_members() {
    local signal=$1 group=$2 id stat fields
    for id in $(process_group_members "$group" "$3"); do
        read -r stat 2>/dev/null <"/proc/${id%%.*}/stat" || continue
        IFS=' ' read -r -a fields <<<"${stat##*) }"
        if [[ ${fields[19]} == "${id#*.}" && ${fields[2]} == "$group" && ${fields[0]} != Z ]]; then
            kill "-$signal" "${id%%.*}" 2>/dev/null || true
        fi
    done
}

process_group_gone_within() {
    local deadline=$(( $(now_us) + $1 * 1000000 ))
    while [[ -n $(process_group_members "$2" "$3") ]]; do
        (( $(now_us) < deadline )) || return 1
        sleep 0.02
    done
}

# Ends what the test process $1 ("PID.START") left in its group, once that
# process is gone: TERM, a grace period, then KILL. Prints "name(pid)" of each
# process it found, one a line.
end_process_group_of() {
    local left group since ids
    left=$(left_group_of "$1") || return 0
    read -r group since <<<"$left"
    mapfile -t ids < <(process_group_members "$group" "$since")
    (( ${#ids[@]} > 0 )) || return 0
    describe_processes "${ids[@]}"
    signal_process_group_members TERM "$group" "$since"
    if ! process_group_gone_within 5 "$group" "$since"; then
        signal_process_group_members KILL "$group" "$since"
        process_group_gone_within 2 "$group" "$since" || true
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
# just now as $1: records its maker ($2, "PID.START") in it, so that once the
# maker is gone another run can tell the folder is abandoned.
record_folder_owner() {
    printf '%s\n' "$2" >"$1/owner"
}

readonly test_folder_pattern='^zembra-(test|unit-tests)\.[A-Za-z0-9]{8}$'
# A folder without a recorded maker (one made before makers were recorded, or
# one whose maker has not written it yet) goes once it is this old.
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
# such a name: never one reached through a symbolic link.
remove_abandoned_test_folders() {
    local base=$1 entry name owner used removable
    local -a in_use=()
    for entry in "$base"/zembra-test.* "$base"/zembra-unit-tests.*; do
        name=${entry##*/}
        [[ $name =~ $test_folder_pattern && -d $entry && ! -L $entry && -O $entry ]] || continue
        removable=
        owner=
        if [[ -f $entry/owner && ! -L $entry/owner ]]; then
            read -r owner 2>/dev/null <"$entry/owner" || true
        fi
        if [[ $owner =~ $process_identity_pattern ]]; then
            is_running "$owner" || removable=1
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
