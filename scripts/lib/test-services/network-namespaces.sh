# shellcheck shell=bash
# What the tests' network namespaces (tests/system/IsolatedNetwork) leave
# behind when a test is killed before it can remove them; sourced by
# scripts/with-test-services, after common.sh.
#
# Each namespace is named zembra-net-PIDNS-SESSION-MAKER-N: SESSION is the
# session of scripts/with-test-services it ran in (ZEMBRA_TEST_SESSION), or
# the making test process itself outside a session; MAKER is the test process
# that made it; both are process identities, "PID.START" (see
# process_identity), in the pid namespace PIDNS (see own_pid_namespace), the
# maker's. Namespaces, links and claims are the whole machine's, seen alike
# from every pid namespace: one made in another pid namespace is left alone
# here. The namespace's overlay of /etc is /etc/netns/NAME, and the link's
# end outside the namespace carries NAME as its alias; the link itself is
# named after the namespace's slot (below), which no other namespace on the
# machine holds.
#
# Each namespace's addresses come from a slot of its own (a /30 of
# 198.18.0.0/15 and one of 10.77.0.0/16), claimed machine-wide, across
# sessions, by a file named after the slot in $network_claims that holds the
# namespace's name (claim-network-slot). A claim is taken over only once its
# namespace is gone, link included, and the test that made it too. The link
# is zn<SLOT>h: unique on the machine while the claim stands, and short
# enough for an interface's name (at most 15 characters), as a pid is not.

network_claims=/run/zembra-test-net
network_namespaces=/run/netns
# One /30 in each of the two ranges: 2^17 / 4 would overflow the /16.
readonly network_slots=16384

# Making a namespace (ip netns add mounts it under /run/netns) and its link
# takes CAP_SYS_ADMIN and CAP_NET_ADMIN, as root has them; so does removing
# what a killed test left. Without them there is nothing to claim or remove,
# and the tests that need a namespace are skipped.
network_namespaces_possible() {
    local capabilities
    capabilities=$(sed -n 's/^CapEff:[[:space:]]*//p' "/proc/$BASHPID/status" 2>/dev/null) || return 1
    [[ $capabilities =~ ^[0-9a-fA-F]+$ ]] || return 1
    (( (16#$capabilities >> 21 & 1) && (16#$capabilities >> 12 & 1) ))
}
readonly network_namespaces_impossible="making a network namespace needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN), which this test run does not have"

readonly network_namespace_pattern='^zembra-net-([0-9]+)-([1-9][0-9]*\.[0-9]+)-([1-9][0-9]*\.[0-9]+)-[0-9]+$'

# Whether the namespace NAME may go now, for the session identified by $2:
# only one made in this pid namespace; once the test process that made it is
# gone, by its own session at any time (at its end, when its processes are
# all gone), by anyone else only once that session is gone too. The session's
# script may have been killed while its tests still run: their namespaces
# stay while the test that made each lives.
network_namespace_removable() {
    [[ $1 =~ $network_namespace_pattern ]] || return 1
    local namespace=${BASH_REMATCH[1]} owner=${BASH_REMATCH[2]} maker=${BASH_REMATCH[3]}
    made_in_this_pid_namespace "$namespace" || return 1
    ! is_running "$maker" && { [[ $owner == "$2" ]] || ! is_running "$owner"; }
}

# Removes every namespace (with its link and its /etc overlay) that
# network_namespace_removable allows for the session $1.
remove_network_namespaces() {
    local session=$1 entry name alias failed=
    local -A names=() links=()
    network_namespaces_possible || return 0
    for entry in "$network_namespaces"/zembra-net-* /etc/netns/zembra-net-*; do
        [[ -e $entry ]] && names[${entry##*/}]=1
    done
    # Also a link whose namespace is gone (deleted while a process was still
    # in it, which keeps the namespace and its end of the link alive).
    for entry in /sys/class/net/*/ifalias; do
        alias=
        read -r alias 2>/dev/null <"$entry" || true
        if [[ $alias == zembra-net-* ]]; then
            names[$alias]=1
            entry=${entry%/ifalias}
            links[$alias]+=" ${entry##*/}"
        fi
    done
    for name in "${!names[@]}"; do
        network_namespace_removable "$name" "$session" || continue
        for entry in ${links[$name]-}; do
            # Deleting one end of the pair deletes the other.
            ip link del "$entry" 2>/dev/null || failed+=" link $entry"
        done
        if [[ -e $network_namespaces/$name ]]; then
            ip netns del "$name" 2>/dev/null || failed+=" namespace $name"
        fi
        rm -rf -- "/etc/netns/${name:?}" 2>/dev/null || failed+=" /etc/netns/$name"
    done
    release_network_claims || failed+=" claims in $network_claims"
    if [[ -n $failed ]]; then
        note "could not remove what killed tests left:$failed"
    fi
}

# Whether the namespace NAME, or the link that carries its name, still exists:
# either holds the addresses of its slot.
network_namespace_present() {
    local entry alias
    [[ -e $network_namespaces/$1 ]] && return 0
    for entry in /sys/class/net/*/ifalias; do
        alias=
        read -r alias 2>/dev/null <"$entry" || true
        [[ $alias != "$1" ]] || return 0
    done
    return 1
}

# Whether the claim on a slot by the namespace NAME may be taken over: its
# namespace and link are gone and so is the test that made it (which may be
# about to make them), in this pid namespace. A claim that names no namespace
# of the tests stays, and so does one made in another pid namespace.
network_claim_stale() {
    [[ $1 =~ $network_namespace_pattern ]] || return 1
    made_in_this_pid_namespace "${BASH_REMATCH[1]}" && ! is_running "${BASH_REMATCH[3]}" &&
        ! network_namespace_present "$1"
}

# Runs "$@" holding the claims' lock, which every claim and release takes.
with_network_claims_lock() {
    local lock status=0
    [[ -d $network_claims ]] || mkdir -m 755 "$network_claims" 2>/dev/null || true
    exec {lock}>>"$network_claims/lock" || return 1
    if ! flock -w 10 "$lock"; then
        exec {lock}>&-
        return 1
    fi
    "$@" || status=$?
    exec {lock}>&-
    return "$status"
}

# Prints the first free slot from $2 on (wrapping around), claimed for the
# namespace NAME ($1).
claim_network_slot_locked() {
    local name=$1 first=$2 i slot file owner
    for (( i = 0; i < network_slots; i++ )); do
        slot=$(( (first + i) % network_slots ))
        file=$network_claims/$slot
        if [[ -e $file ]]; then
            owner=
            read -r owner 2>/dev/null <"$file" || true
            network_claim_stale "$owner" || continue
            rm -f -- "$file"
        fi
        # noclobber opens with O_EXCL: a claim is never written over.
        if (set -o noclobber && printf '%s\n' "$name" >"$file") 2>/dev/null; then
            printf '%s\n' "$slot"
            return 0
        fi
    done
    return 1
}

claim_network_slot() {
    [[ $1 =~ $network_namespace_pattern && $2 =~ ^[0-9]+$ ]] || return 2
    with_network_claims_lock claim_network_slot_locked "$1" "$2"
}

release_network_claims_locked() {
    local file owner
    for file in "$network_claims"/[0-9]*; do
        [[ -f $file && ${file##*/} =~ ^[0-9]+$ ]] || continue
        owner=
        read -r owner 2>/dev/null <"$file" || true
        if network_claim_stale "$owner"; then
            rm -f -- "$file"
        fi
    done
}

# Frees the slots of namespaces that are gone with their tests.
release_network_claims() {
    [[ -d $network_claims ]] || return 0
    with_network_claims_lock release_network_claims_locked
}
