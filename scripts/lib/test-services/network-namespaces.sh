# shellcheck shell=bash
# What the tests' network namespaces (tests/system/IsolatedNetwork) leave
# behind when a test is killed before it can remove them; sourced by
# scripts/with-test-services, after common.sh.
#
# Each namespace is named zembra-net-SESSION-MAKER-N: SESSION is the session
# of scripts/with-test-services it ran in (ZEMBRA_TEST_SESSION), or the
# making test process itself outside a session; MAKER is the test process
# that made it; both are process identities, "PID.START" (see
# process_identity). The namespace's overlay of /etc is /etc/netns/NAME, and
# the link's end outside the namespace carries NAME as its alias.

readonly network_namespace_pattern='^zembra-net-([1-9][0-9]*\.[0-9]+)-([1-9][0-9]*\.[0-9]+)-[0-9]+$'

# Whether the namespace NAME may go now, for the session identified by $2:
# once the test process that made it is gone, by its own session at any time
# (at its end, when its processes are all gone), by anyone else only once that
# session is gone too. The session's script may have been killed while its
# tests still run: their namespaces stay while the test that made each lives.
network_namespace_removable() {
    [[ $1 =~ $network_namespace_pattern ]] || return 1
    local owner=${BASH_REMATCH[1]} maker=${BASH_REMATCH[2]}
    ! is_running "$maker" && { [[ $owner == "$2" ]] || ! is_running "$owner"; }
}

# Removes every namespace (with its link and its /etc overlay) that
# network_namespace_removable allows for the session $1.
remove_network_namespaces() {
    local session=$1 entry name alias failed=
    local -A names=() links=()
    for entry in /run/netns/zembra-net-* /etc/netns/zembra-net-*; do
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
        if [[ -e /run/netns/$name ]]; then
            ip netns del "$name" 2>/dev/null || failed+=" namespace $name"
        fi
        rm -rf -- "/etc/netns/${name:?}" 2>/dev/null || failed+=" /etc/netns/$name"
    done
    if [[ -n $failed ]]; then
        note "could not remove what killed tests left:$failed"
    fi
}
