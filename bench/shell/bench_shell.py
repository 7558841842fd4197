#!/usr/bin/env python3
"""Shell benchmarks: the packaged runtime against a bare WebKitGTK window.

How to run: build `vantorel`, `vantorel-pack` and `bare_webkit` (for example
`cmake --build BUILD -j2 --target vantorel vantorel-pack bare_webkit`), then
either `cmake --build BUILD --target bench_shell`, or
`python3 bench/shell/bench_shell.py --packer BUILD/vantorel-pack --runtime
BUILD/vantorel --bare BUILD/bench/bare_webkit`. Nothing is built here. The
script packs bench/shell/pages into a temporary folder (twice: index page
startup.html, and calls.html for the call-rate runs), starts an Xvfb when
DISPLAY is unset, and measures, alternating our package and the peer run after
run: the time from process start to the index page's load event, the rate of
window.external calls against synchronous XHR echoes on the same scheme, and
the resident memory of each UI process (and with its WebKit children) after a
few hundred calls. It prints medians, the ratios and whether each target is
met. --peer-only checks the peer and this driver without a runtime. Only the
standard library is used; the exit status is 1 when a measurement could not
be taken, never because a target was missed.
"""

import argparse
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

PAGES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")

START_TARGET = 1.15        # ours / peer, start-up time, at most
RATE_TARGET = 0.80         # ours / peer, calls per second, at least
MEMORY_TARGET_MB = 15.0    # ours - peer, UI process VmRSS, at most (MB = 10^6 bytes)

POLL_SECONDS = 0.0005
TIMEOUT_SECONDS = 60.0
SETTLE_SECONDS = 1.0       # before a memory sample: let the pages' work finish


class BenchError(Exception):
    pass


# --- processes ---------------------------------------------------------------

def ProcStat(pid):
    """(ppid, start time in ticks) of pid, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read()
    except OSError:
        return None
    # The command name may hold spaces and parentheses: fields follow the last ")".
    fields = data[data.rindex(b")") + 2:].split()
    return int(fields[1]), int(fields[19])


def Descendants(pid):
    """[(pid, start time)] of every live descendant of pid."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = ProcStat(int(name))
            if stat is not None:
                children.setdefault(stat[0], []).append((int(name), stat[1]))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def StatusKb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def ProgramName(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0].decode(errors="replace")) or "?"
    except OSError:
        return "?"


def Alive(pid, startTime):
    stat = ProcStat(pid)
    return stat is not None and stat[1] == startTime


class TProcess:
    """A started program, its stdout read line by line with arrival times."""

    def __init__(self, argv, env, captureOutput):
        self.Argv = argv
        self.Start = time.monotonic()
        self.Popen = subprocess.Popen(
            argv, env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if captureOutput else subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.Buffer = b""
        self.LastRead = self.Start

    def ReadLine(self, prefix, timeout=TIMEOUT_SECONDS):
        """(text, arrival time) of the first line starting with prefix."""
        deadline = time.monotonic() + timeout
        stream = self.Popen.stdout.fileno()
        while True:
            while b"\n" in self.Buffer:
                line, self.Buffer = self.Buffer.split(b"\n", 1)
                text = line.decode("utf-8", "replace")
                if text.startswith(prefix):
                    return text, self.LastRead
            left = deadline - time.monotonic()
            if left <= 0:
                raise BenchError(f"{self.Name()}: no '{prefix}' line within {timeout:.0f} s")
            ready, _, _ = select.select([stream], [], [], left)
            if not ready:
                continue
            chunk = os.read(stream, 65536)
            self.LastRead = time.monotonic()
            if not chunk:
                self.Popen.wait()
                raise BenchError(f"{self.Name()} ended (status {self.Popen.returncode}) before a '{prefix}' line")
            self.Buffer += chunk

    def WaitForFile(self, path, timeout=TIMEOUT_SECONDS):
        """(text, time it was seen complete) of a result file the page writes;
        complete means it holds the word "end"."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                if os.stat(path).st_size > 0:
                    with open(path, "rb") as f:
                        text = f.read().decode("utf-8", "replace")
                    if re.search(r"\bend\b", text):
                        return text, time.monotonic()
            except FileNotFoundError:
                pass
            if self.Popen.poll() is not None:
                raise BenchError(f"{self.Name()} ended (status {self.Popen.returncode}) before writing {path}")
            if time.monotonic() > deadline:
                raise BenchError(f"{self.Name()}: {path} not written within {timeout:.0f} s")
            time.sleep(POLL_SECONDS)

    def Memory(self):
        pid = self.Popen.pid
        tree = [pid] + [p for p, _ in Descendants(pid)]
        return {
            "rss": StatusKb(pid, "VmRSS"),
            "hwm": StatusKb(pid, "VmHWM"),
            "tree_rss": sum(StatusKb(p, "VmRSS") for p in tree),
            "tree_hwm": sum(StatusKb(p, "VmHWM") for p in tree),
            "children": sorted(ProgramName(p) for p in tree[1:]),
        }

    def Stop(self, quitsItself=False):
        """Ends the program and waits until its descendants are gone too."""
        family = Descendants(self.Popen.pid)
        if quitsItself:
            try:
                self.Popen.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if self.Popen.poll() is None:
            self.Popen.send_signal(signal.SIGTERM)
            try:
                self.Popen.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.Popen.kill()
                self.Popen.wait()
        # The WebKit children leave when their connection to the UI process
        # closes; a straggler is ended by its own id.
        deadline = time.monotonic() + 5
        for pid, startTime in family:
            while Alive(pid, startTime) and time.monotonic() < deadline:
                time.sleep(0.02)
            if Alive(pid, startTime):
                os.kill(pid, signal.SIGKILL)
        if self.Popen.stdout is not None:
            self.Popen.stdout.close()
        return self.Popen.returncode

    def Name(self):
        return os.path.basename(self.Argv[0])


# --- environment -------------------------------------------------------------

class TDisplay:
    """The caller's display, or an Xvfb of our own when DISPLAY is unset."""

    def __init__(self):
        self.Xvfb = None
        self.Name = os.environ.get("DISPLAY", "")

    def __enter__(self):
        if self.Name:
            return self
        if shutil.which("Xvfb") is None:
            raise BenchError("DISPLAY is unset and there is no Xvfb")
        readEnd, writeEnd = os.pipe()
        self.Xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(writeEnd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(writeEnd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(writeEnd)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([readEnd], [], [], 1)
            if ready:
                chunk = os.read(readEnd, 16)
                if not chunk:
                    break
                number += chunk
        os.close(readEnd)
        if not number.strip():
            self.__exit__(None, None, None)
            raise BenchError("Xvfb did not start")
        self.Name = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        if self.Xvfb is not None and self.Xvfb.poll() is None:
            self.Xvfb.terminate()
            try:
                self.Xvfb.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.Xvfb.kill()
                self.Xvfb.wait()


def BenchEnvironment(display, workDir):
    """One environment for both sides: same display, same (fresh) XDG folders."""
    env = dict(os.environ)
    env["DISPLAY"] = display
    env["GDK_BACKEND"] = "x11"
    env.pop("WAYLAND_DISPLAY", None)
    for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data")):
        env[var] = os.path.join(workDir, "xdg", sub)
        os.makedirs(env[var], exist_ok=True)
    return env


def ReadConfig(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.partition("=")
            if sep and not line.lstrip().startswith(";"):
                values[key.strip()] = value.strip()
    return values


def Pack(packer, runtime, config, output):
    argv = [packer, PAGES_DIR, "-o", output, "--config", config, "--root", "bench", "--quiet"]
    if runtime:
        argv += ["--runtime", runtime]
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise BenchError(f"packing failed ({done.returncode}): {done.stdout.decode(errors='replace').strip()}")
    os.chmod(output, 0o755)


# --- measurements ------------------------------------------------------------

def ParseCallResult(text, who):
    m = re.search(r"isRuntime (\d+) ([\d.eE+-]+) (\d+) fileExists (\d+) ([\d.eE+-]+) (\d+) end", text)
    if not m:
        raise BenchError(f"{who}: unreadable call result {text!r}")
    rates = {}
    for name, (n, ms, ok) in (("appIsRuntime", m.group(1, 2, 3)), ("appFileExists", m.group(4, 5, 6))):
        if int(ok) != int(n):
            raise BenchError(f"{who}: {name}: {ok} of {n} answers right")
        rates[name] = int(n) / (float(ms) / 1000.0)
    return rates


class TBench:
    def __init__(self, args, env, workDir):
        self.Args = args
        self.Env = env
        self.WorkDir = workDir
        self.Counter = 0
        config = ReadConfig(os.path.join(PAGES_DIR, "vt-config"))
        self.Size = f"{config.get('AppWindowWidth', '800')}x{config.get('AppWindowHeight', '600')}"
        self.Missing = os.path.join(workDir, "no-such-folder", "missing.txt")

    def ResultPath(self, kind):
        self.Counter += 1
        return os.path.join(self.WorkDir, f"{kind}-{self.Counter}.txt")

    # ours

    def OursStartup(self):
        result = self.ResultPath("startup")
        proc = TProcess([self.Args.startup_package, result], self.Env, False)
        try:
            _, seen = proc.WaitForFile(result)
            return (seen - proc.Start) * 1000.0
        finally:
            proc.Stop()

    def OursCalls(self, calls, sampleMemory):
        result = self.ResultPath("calls")
        proc = TProcess([self.Args.calls_package, result, str(calls), self.Missing], self.Env, False)
        try:
            text, _ = proc.WaitForFile(result)
            rates = ParseCallResult(text, "vantorel")
            if sampleMemory:
                time.sleep(SETTLE_SECONDS)
                return rates, proc.Memory()
            return rates, None
        finally:
            proc.Stop()

    # the peer

    def PeerStartup(self):
        proc = TProcess([self.Args.bare, "--file", os.path.join(PAGES_DIR, "startup.html"), "--size", self.Size],
                        self.Env, True)
        try:
            _, seen = proc.ReadLine("load-event")
            return (seen - proc.Start) * 1000.0
        finally:
            proc.Stop()

    def PeerCalls(self, calls, sampleMemory):
        query = urllib.parse.urlencode({"n": calls, "missing": self.Missing, "stay": "1" if sampleMemory else "0"})
        proc = TProcess([self.Args.bare, "--echo", PAGES_DIR, "--page", "echo.html?" + query, "--size", self.Size],
                        self.Env, True)
        try:
            text, _ = proc.ReadLine("isRuntime")
            rates = ParseCallResult(text, "bare_webkit")
            memory = None
            if sampleMemory:
                time.sleep(SETTLE_SECONDS)
                memory = proc.Memory()
        finally:
            status = proc.Stop(quitsItself=not sampleMemory)
        if not sampleMemory and status != 0:
            raise BenchError(f"bare_webkit did not quit cleanly after its result (status {status})")
        return rates, memory


def Alternate(count, ours, peer, peerOnly):
    """Runs ours and the peer in turn, one unrecorded warm-up pair first."""
    oursValues, peerValues = [], []
    for i in range(count + 1):
        if not peerOnly:
            value = ours()
            if i > 0:
                oursValues.append(value)
        value = peer()
        if i > 0:
            peerValues.append(value)
        print(".", end="", flush=True)
    return oursValues, peerValues


def Median(values):
    return statistics.median(values) if values else float("nan")


def Mb(kb):
    return kb * 1024 / 1e6


def Yes(met):
    return "yes" if met else "NO"


def Report(args, startup, rates, memories):
    peerOnly = args.peer_only
    oursStart, peerStart = startup
    oursRates, peerRates = rates
    oursMem, peerMem = memories
    print()
    print(f"Shell benchmarks: medians of {args.runs} start-up, {args.call_runs} call-rate "
          f"({args.calls} calls per function) and {args.memory_runs} memory runs per side "
          f"({args.memory_calls} calls per function first); MB = 10^6 bytes")
    header = f"{'measure':<40} {'vantorel':>10} {'bare WebKit':>12} {'ours/peer':>10}  {'target':<10} met"
    print(header)
    print("-" * len(header))

    def Row(name, ours, peer, fmt, ratioText, target, met):
        oursText = "-" if peerOnly else format(ours, fmt)
        if peerOnly:
            ratioText, met = "-", None
        print(f"{name:<40} {oursText:>10} {format(peer, fmt):>12} {ratioText:>10}  {target:<10} "
              f"{'-' if met is None else Yes(met)}")

    so, sp = Median(oursStart), Median(peerStart)
    Row("start-up to load event (ms)", so, sp, ".1f", f"{so / sp:.2f}x", f"<= {START_TARGET:.2f}x",
        so / sp <= START_TARGET)
    for name in ("appIsRuntime", "appFileExists"):
        ro = Median([r[name] for r in oursRates])
        rp = Median([r[name] for r in peerRates])
        Row(f"{name} calls/s (peer: XHR echo)", ro, rp, ".0f", f"{ro / rp:.2f}x", f">= {RATE_TARGET:.2f}x",
            ro / rp >= RATE_TARGET)
    for key, label, target in (("rss", "UI process VmRSS (MB)", True), ("hwm", "UI process VmHWM (MB)", False),
                               ("tree_rss", "with WebKit children VmRSS (MB)", False),
                               ("tree_hwm", "with WebKit children VmHWM (MB)", False)):
        mo = Median([Mb(m[key]) for m in oursMem])
        mp = Median([Mb(m[key]) for m in peerMem])
        Row(label, mo, mp, ".1f", f"{mo - mp:+.1f} MB", f"<= +{MEMORY_TARGET_MB:.0f} MB" if target else "(info)",
            (mo - mp <= MEMORY_TARGET_MB) if target else None)

    print()
    print("runs:")
    if not peerOnly:
        print("  start-up ms, vantorel:    " + " ".join(f"{v:.1f}" for v in oursStart))
    print("  start-up ms, bare WebKit: " + " ".join(f"{v:.1f}" for v in peerStart))
    for name in ("appIsRuntime", "appFileExists"):
        if not peerOnly:
            print(f"  {name} calls/s, vantorel:    " + " ".join(f"{r[name]:.0f}" for r in oursRates))
        print(f"  {name} calls/s, bare WebKit: " + " ".join(f"{r[name]:.0f}" for r in peerRates))
    if not peerOnly:
        print("  UI VmRSS MB, vantorel:    " + " ".join(f"{Mb(m['rss']):.1f}" for m in oursMem))
    print("  UI VmRSS MB, bare WebKit: " + " ".join(f"{Mb(m['rss']):.1f}" for m in peerMem))
    for who, mems in (("vantorel", [] if peerOnly else oursMem), ("bare WebKit", peerMem)):
        if mems:
            print(f"  children of {who}: {', '.join(mems[-1]['children']) or 'none'}")


def Main():
    parser = argparse.ArgumentParser(description="Shell benchmarks against a bare WebKitGTK window.")
    parser.add_argument("--packer", help="vantorel-pack")
    parser.add_argument("--runtime", help="the runtime to pack (default: the packer's own choice)")
    parser.add_argument("--bare", required=True, help="bare_webkit, the peer")
    parser.add_argument("--runs", type=int, default=7, help="start-up runs per side (default 7)")
    parser.add_argument("--call-runs", type=int, default=5, help="call-rate runs per side (default 5)")
    parser.add_argument("--memory-runs", type=int, default=3, help="memory runs per side (default 3)")
    parser.add_argument("--calls", type=int, default=2000, help="calls per function in a call-rate run")
    parser.add_argument("--memory-calls", type=int, default=200,
                        help="calls per function before a memory sample")
    parser.add_argument("--peer-only", action="store_true", help="measure the peer alone (no packer, no runtime)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if not args.peer_only and not args.packer:
        parser.error("--packer is required (or --peer-only)")
    if min(args.runs, args.call_runs, args.memory_runs, args.calls, args.memory_calls) < 1:
        parser.error("counts must be positive")

    workDir = tempfile.mkdtemp(prefix="vt-bench-shell-")
    try:
        with TDisplay() as display:
            env = BenchEnvironment(display.Name, workDir)
            if not args.peer_only:
                startupConfig = os.path.join(PAGES_DIR, "vt-config")
                callsConfig = os.path.join(workDir, "vt-config-calls")
                with open(startupConfig, encoding="utf-8") as f:
                    text = f.read()
                text, replaced = re.subn(r"(?m)^IndexPage=.*$", "IndexPage=bench/calls.html", text)
                if replaced != 1:
                    raise BenchError("pages/vt-config has no IndexPage line")
                with open(callsConfig, "w", encoding="utf-8") as f:
                    f.write(text)
                args.startup_package = os.path.join(workDir, "vt-startup")
                args.calls_package = os.path.join(workDir, "vt-calls")
                Pack(args.packer, args.runtime, startupConfig, args.startup_package)
                Pack(args.packer, args.runtime, callsConfig, args.calls_package)

            bench = TBench(args, env, workDir)
            print(f"display {display.Name}{' (Xvfb)' if display.Xvfb else ''}, window {bench.Size}; running",
                  end="", flush=True)
            startup = Alternate(args.runs, bench.OursStartup, bench.PeerStartup, args.peer_only)
            rates = Alternate(args.call_runs, lambda: bench.OursCalls(args.calls, False)[0],
                              lambda: bench.PeerCalls(args.calls, False)[0], args.peer_only)
            memories = Alternate(args.memory_runs, lambda: bench.OursCalls(args.memory_calls, True)[1],
                                 lambda: bench.PeerCalls(args.memory_calls, True)[1], args.peer_only)
            Report(args, startup, rates, memories)
    except BenchError as e:
        print(f"\nbench_shell: {e}", file=sys.stderr)
        return 1
    finally:
        if args.keep:
            print(f"kept {workDir}")
        else:
            shutil.rmtree(workDir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(Main())
