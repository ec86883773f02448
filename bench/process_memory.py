"""Memory of the app's processes for the benchmarks: the native process
(the binary the driver started) and WebKit's web and network processes, all
found below the WebDriver process."""
import os


def _children(pid):
    out = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                out += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return out


def _status(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def _pss(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def _name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def processes(root_pid):
    """(pid, name) of every process below `root_pid`."""
    found, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        for c in _children(pid):
            found.append((c, _name(c)))
            todo.append(c)
    return found


def native_pid(app):
    """The app's own process: the driver's child running the app's binary."""
    exe = os.path.realpath(app.app_path)
    for pid, _ in processes(app.driver.pid):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == exe:
                return pid
        except OSError:
            pass
    return None


def snapshot(app):
    """{'native': RSS, 'web': RSS, 'network': RSS, 'all_pss': PSS of all, 'threads': native threads}."""
    out = {"native": 0, "native_anon": 0, "web": 0, "web_anon": 0, "web_shmem": 0, "network": 0, "all_pss": 0,
           "threads": 0}
    native = native_pid(app)
    roots = [native] if native else []
    seen = set()
    for root in roots:
        for pid, name in [(root, _name(root))] + processes(root):
            if pid in seen:
                continue
            seen.add(pid)
            rss = _status(pid, "VmRSS")
            if pid == native:
                out["native"] += rss
                out["native_anon"] = _status(pid, "RssAnon")
                out["threads"] = _status(pid, "Threads") // 1024
            elif "WebProcess" in name or "WebKitWebProces" in name:
                out["web"] += rss
                out["web_anon"] += _status(pid, "RssAnon")
                out["web_shmem"] += _status(pid, "RssShmem")
            elif "Network" in name:
                out["network"] += rss
            out["all_pss"] += _pss(pid)
    return out


def describe(m):
    mb = 1024 * 1024
    return (f"all processes {all_rss(m) / mb:6.0f} MB: native {m['native'] / mb:5.0f}, web {m['web'] / mb:5.0f}, "
            f"network {m['network'] / mb:4.0f} (resident; {m['all_pss'] / mb:.0f} MB proportional; web anonymous "
            f"{m['web_anon'] / mb:.0f}, shared {m['web_shmem'] / mb:.0f})")


def all_rss(m):
    return m["native"] + m["web"] + m["network"]


def largest_mappings(pid, count=8):
    """The mappings of `pid` holding the most resident memory: (KiB, name)."""
    out, current, name = [], None, ""
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                parts = line.split()
                if "-" in parts[0] and len(parts) >= 5 and not parts[0].endswith(":"):
                    name = parts[5] if len(parts) > 5 else "[anonymous]"
                elif parts[0] == "Rss:":
                    out.append((int(parts[1]), name))
    except OSError:
        return []
    merged = {}
    for kib, n in out:
        merged[n] = merged.get(n, 0) + kib
    return sorted(((k, n) for n, k in merged.items()), reverse=True)[:count]


def web_pids(app):
    native = native_pid(app)
    if not native:
        return []
    return [pid for pid, name in processes(native) if "WebProcess" in name or "WebKitWebProces" in name]


def anonymous_mappings(pid):
    """Every anonymous mapping of `pid` (heap and stack included) holding
    resident memory: (size KiB, resident KiB, name)."""
    out, size, name = [], 0, ""
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                parts = line.split()
                if "-" in parts[0] and len(parts) >= 5 and not parts[0].endswith(":"):
                    lo, hi = (int(x, 16) for x in parts[0].split("-"))
                    size = (hi - lo) // 1024
                    name = parts[5] if len(parts) > 5 else "[anonymous]"
                elif parts[0] == "Rss:" and (name.startswith("[") and name != "[vdso]" and name != "[vvar]"):
                    if int(parts[1]):
                        out.append((size, int(parts[1]), name))
    except OSError:
        return []
    return out


def describe_anonymous(pid, count=10):
    """The anonymous mappings of `pid` grouped by their size: the groups
    holding the most resident memory, as 'count x size: resident'."""
    groups = {}
    for size, rss, name in anonymous_mappings(pid):
        key = (name, size)
        n, r = groups.get(key, (0, 0))
        groups[key] = (n + 1, r + rss)
    top = sorted(groups.items(), key=lambda kv: -kv[1][1])[:count]
    total = sum(r for _, r in groups.values())
    return (f"{total / 1024:.0f} MiB in {sum(n for n, _ in groups.values())} mappings; "
            + ", ".join(f"{n} x {size / 1024:.1f} MiB{'' if name == '[anonymous]' else ' ' + name}: {r / 1024:.0f}"
                        for (name, size), (n, r) in top))
