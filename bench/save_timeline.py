#!/usr/bin/env python3
"""The timeline of save_board commands inside bench_storage, from uprobes.

    sudo python3 bench/save_timeline.py build/bench/bench_storage [runs]

Puts perf uprobes on the functions a save goes through (the shell's parse,
the dispatch, the arguments read on a worker, the hop to the blocking pool,
the save, its checks, its text, the staged writes and their renames, the
answer, the sink, the payload's drop) and on nothing of the app's code
otherwise: the app carries no stamps. Runs the benchmark with
BENCH_SAVE_ONLY=1 under `perf record`, then prints, for the commands of its
first measured loop, the median of each step from one probe to the next.
The probes are removed at the end. Needs root (uprobes) and a binary with
symbols (RelWithDebInfo).
"""
import os
import re
import subprocess
import sys
import tempfile

# (probe name, a text the demangled symbol contains, also its return)
PROBES = [
    ("parse", "T quenza::shell::JsonPayload::parse(std::__cxx11::basic_string", True),
    ("dispatch", "T quenza::app::dispatch_command(", True),
    ("readargs", "read_arguments<quenza::storage::(anonymous namespace)::SaveBoardArgs>", True),
    ("hop", "T quenza::runtime::detail::run_on_blocking_pool(std::function", False),
    ("sbin", "T quenza::storage::save_board_in(", True),
    ("sbd", "T quenza::storage::save_board_data(", False),
    ("text", "T quenza::model::to_compact_spliced(", True),
    ("newer", "T quenza::storage::holds_newer_version(", False),
    ("stage", "T quenza::files::StagedWrite::stage(", True),
    ("commit", "T quenza::files::StagedWrite::commit()", True),
    ("spawn", "T quenza::runtime::spawn_detached(", False),
    ("answer", "T quenza::shell::CommandResponder::answer_json(", False),
    ("sink", "WaitingSink::deliver_json(", False),
    ("paydrop", "_Sp_counted_ptr_inplace<quenza::shell::JsonPayload::State, std::allocator<void>, "
                "(__gnu_cxx::_Lock_policy)2>::_M_dispose()", True),
]

# (step, from probe, to probe); "name*last" is the probe's last hit in the
# command, otherwise its first.
STEPS = [
    ("the shell's parse", "parse", "parse_r"),
    ("dispatch (the task spawned)", "parse_r", "dispatch_r"),
    ("to the task's start on a worker", "dispatch_r", "readargs"),
    ("reading the arguments", "readargs", "readargs_r"),
    ("to the hop to the blocking pool", "readargs_r", "hop"),
    ("the hop: a blocking thread wakes", "hop", "sbin"),
    ("the image sources' road", "sbin", "sbd"),
    ("the checks", "sbd", "text"),
    ("the text", "text", "text_r"),
    ("the stale-write check", "text_r", "newer"),
    ("to the staged writes", "newer", "stage"),
    ("the staged writes (board and list beside)", "stage", "stage_r*last"),
    ("the renames and folder flushes", "commit", "commit_r*last"),
    ("after them, to the save's return", "commit_r*last", "sbin_r"),
    ("the hop back and the drop's spawn", "sbin_r", "spawn*last"),
    ("the spawn to the answer", "spawn*last", "answer"),
    ("the answer to the sink", "answer", "sink"),
    ("the sink to the payload dropped", "sink", "paydrop_r"),
    ("the whole command to the sink", "parse", "sink"),
]


def main():
    binary = os.path.realpath(sys.argv[1])
    runs = sys.argv[2] if len(sys.argv) > 2 else "9"
    syms = subprocess.run(["nm", "-C", binary], capture_output=True, text=True, check=True).stdout.splitlines()
    group = "quenza_save"
    subprocess.run(["perf", "probe", "-q", "-d", group + ":*"], capture_output=True)
    try:
        for name, text, ret in PROBES:
            line = next(l for l in syms if text in l and ".cold" not in l and l.split()[1] in "TtWw")
            addr = "0x" + line.split()[0]
            subprocess.run(["perf", "probe", "-q", "-x", binary, "-a", f"{group}:{name}={addr}"], check=True)
            if ret:
                subprocess.run(["perf", "probe", "-q", "-x", binary, "-a", f"{group}:{name}_r={addr}%return"], check=True)
        with tempfile.TemporaryDirectory() as tmp:
            data = os.path.join(tmp, "perf.data")
            env = dict(os.environ, BENCH_SAVE_ONLY="1")
            subprocess.run(["perf", "record", "-q", "-o", data, "-e", group + ":*", "--", binary, runs],
                           env=env, check=True, stdout=subprocess.DEVNULL)
            script = subprocess.run(["perf", "script", "-i", data, "-F", "tid,time,event"],
                                    capture_output=True, text=True, check=True).stdout
    finally:
        subprocess.run(["perf", "probe", "-q", "-d", group + ":*"], capture_output=True)

    events = []
    for line in script.splitlines():
        m = re.match(r"\s*(\d+)\s+([\d.]+):\s+\S+?:(\w+?)(?:__return)?:", line)
        if m:
            events.append((float(m.group(2)) * 1e3, m.group(3)))
    events.sort()
    # A command: a parse whose next probe of note is a dispatch, up to its
    # payload's drop.
    commands, i = [], 0
    while i < len(events):
        if events[i][1] == "parse":
            j = i + 1
            while j < len(events) and events[j][1] not in ("parse", "dispatch"):
                j += 1
            if j < len(events) and events[j][1] == "dispatch":
                k = j
                while k < len(events) and events[k][1] != "paydrop_r":
                    k += 1
                commands.append(events[i:k + 1])
                i = k + 1
                continue
        i += 1
    commands = commands[:int(runs)]

    def at(command, probe):
        name, _, which = probe.partition("*")
        hits = [t for t, n in command if n == name]
        if not hits:
            return None
        return hits[-1] if which == "last" else hits[0]

    print(f"{len(commands)} save_board commands, medians (ms):")
    for step, start, end in STEPS:
        spans = sorted(b - a for a, b in ((at(c, start), at(c, end)) for c in commands)
                       if a is not None and b is not None)
        if spans:
            print(f"  {step:<44} {spans[len(spans) // 2]:8.3f}  (min {spans[0]:.3f}, max {spans[-1]:.3f})")


if __name__ == "__main__":
    main()
