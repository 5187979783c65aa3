#!/usr/bin/env python3
"""Quits the real program many times on a machine that stress-ng keeps busy and counts how each
run ended: a shutdown that has saved everything must still end with 0, whatever the scheduler
does to the audio thread while the sound card closes.

Each run is quit-states.py's idle state (a fresh temporary HOME, an X server of its own, audio
paced in real time by realtime-audio): the program starts, shows its window, plays its idle
output for a moment and is quit, by turns with SIGTERM and with a click on the window's close
button. Several runs go at once.

usage: quit-under-load.py [RUNS]    (default 100)
Environment: KAVRO_BIN (as in quit-states.py), PARALLEL (default 4: runs at once), STRESS_CPU
(default 64: stress-ng's CPU workers, 0 for none), SETTLE_SECONDS (default 2: how long the
program runs after its window showed), HOLD_AUDIO_SECONDS (default 0: when set, the paced card
stops taking audio a second before the quit and takes it again this long after it, as when the
scheduler leaves the audio thread waiting inside its write while the card closes).
A run that did not end with 0 keeps its HOME (kavro.log, out.txt) and is listed at the end.
"""
import fcntl, importlib.util, os, shutil, subprocess, sys, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("quit_states", os.path.join(HERE, "quit-states.py"))
qs = importlib.util.module_from_spec(spec)
spec.loader.exec_module(qs)

# Run() takes the first free display number; two runs choosing at once, in this process or in
# another one (quit-states.py, a second copy of this), would take the same.
display_lock = threading.Lock()


def start_run(home):
    with display_lock, open("/tmp/kavro-quit-display.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        while True:
            r = qs.Run(home, "load")
            time.sleep(0.3)
            if r.x.poll() is None:  # not one that found its display taken after all
                return r
            r.close()
results_lock = threading.Lock()
results = []  # (index, mode, seconds, exit code, home)


def one_run(index):
    mode = "sigterm" if index % 2 == 0 else "close"
    home = qs.fresh_home()
    qs.write_settings(home, dict(qs.BASE))
    r = start_run(home)
    took, rc = None, "no start"
    try:
        r.start()
        if not r.wait_log("Bibliothek ge", timeout=300):
            rc = "no library (exit %s)" % r.app.poll()
        elif r.window(timeout=300) is None:
            rc = "no window"
        else:
            time.sleep(float(os.environ.get("SETTLE_SECONDS", "2")))
            # The card stops taking audio: the pipe fills and the program's audio thread sits in
            # its write, as a thread the scheduler starves does, until resumed.
            resume = qs.stall_card(r, float(os.environ.get("HOLD_AUDIO_SECONDS", "0")))
            try:
                took, rc = r.quit(sigterm=mode == "sigterm")
            finally:
                if resume is not None:
                    resume.join()
    finally:
        r.close()
    with results_lock:
        results.append((index, mode, took, rc, home))
        print("run %d (%s): quit %s s, exit %s" % (index + 1, mode, "-" if took is None else "%.2f" % took, rc), flush=True)
    if rc == 0:
        shutil.rmtree(home, ignore_errors=True)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    parallel = int(os.environ.get("PARALLEL", "4"))
    workers = int(os.environ.get("STRESS_CPU", "64"))
    stress = subprocess.Popen(["stress-ng", "--cpu", str(workers), "--quiet"]) if workers > 0 else None
    time.sleep(5 if stress else 0)  # the load average climbs
    try:
        pending = list(range(runs))
        pending_lock = threading.Lock()

        def worker():
            while True:
                with pending_lock:
                    if not pending:
                        return
                    i = pending.pop(0)
                try:
                    one_run(i)
                except Exception as e:  # a run that broke is counted, the others go on
                    with results_lock:
                        results.append((i, "?", None, "error: %s" % e, None))

        threads = [threading.Thread(target=worker) for _ in range(parallel)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        if stress is not None:
            stress.terminate()
            stress.wait()
    print("binary %s, load average at the end %s" % (qs.BIN, open("/proc/loadavg").read().split()[:3]))
    codes = {}
    for _, _, _, rc, _ in results:
        codes[str(rc)] = codes.get(str(rc), 0) + 1
    print("exit codes: " + ", ".join("%s x%d" % (k, v) for k, v in sorted(codes.items())))
    for mode in ("sigterm", "close"):
        times = [t for _, m, t, rc, _ in results if m == mode and t is not None]
        if times:
            print("%s: %d quits, mean %.2f s, worst %.2f s" % (mode, len(times), sum(times) / len(times), max(times)))
    for i, mode, _, rc, home in sorted(results, key=lambda x: x[0]):
        if rc != 0:
            print("run %d (%s) ended with %s, home %s" % (i + 1, mode, rc, home))


if __name__ == "__main__":
    main()
