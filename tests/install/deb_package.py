#!/usr/bin/env python3
"""The Debian package on this machine: `scripts/make-deb.sh` builds it, lintian finds no error
or warning, `apt-get install ./zarpel_*.deb` installs it, `zarpel` on a user's PATH and the
desktop entry's command each play from an unrelated folder under Xvfb (title, P, a game, Q),
and `apt-get purge` takes every file away again. Skipped, not failed, where it would need a
superuser or apt, or would leave the machine other than it found it.

  deb_package.py SOURCE_DIR WORK_DIR APP_ID VERSION
"""
import glob
import os
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_run  # noqa: E402

USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q"]


def skip(why):
    print("SKIPPED: " + why)
    return game_run.SKIP


def installed(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return r.returncode == 0 and r.stdout.endswith(" installed")


def main():
    source, work, app_id, version = sys.argv[1:5]
    if os.geteuid() != 0:
        return skip("installing a package needs the superuser; run as root to test the .deb")
    missing = game_run.missing_tools("apt-get", "dpkg-deb", "dpkg-shlibdeps", "lintian", "Xvfb", "xdotool")
    if missing:
        return skip("%s not installed (scripts/install-deps.sh test brings them)" % " ".join(missing))
    if installed("zarpel"):
        return skip("a zarpel package is installed on this machine already; it is left alone")
    # The release build in WORK/build is kept from run to run; the rest starts afresh.
    os.makedirs(work, exist_ok=True)
    for entry in os.listdir(work):
        if entry != "build":
            path = os.path.join(work, entry)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    r = subprocess.run(["bash", os.path.join(source, "scripts", "make-deb.sh"), os.path.join(work, "build"), work],
                       capture_output=True, text=True)
    debs = glob.glob(os.path.join(work, "zarpel_*.deb"))
    if r.returncode != 0 or len(debs) != 1:
        print("make-deb.sh failed:\n" + r.stdout[-2000:] + r.stderr[-2000:])
        return 1
    deb = debs[0]
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    problems = []
    if os.path.basename(deb) != "zarpel_%s_%s.deb" % (version, arch):
        problems.append("package named %s" % os.path.basename(deb))
    r = subprocess.run(["lintian", "--fail-on", "error,warning", deb], capture_output=True, text=True)
    if r.returncode != 0:
        problems.append("lintian:\n" + r.stdout + r.stderr)

    # Installing must add this package alone: what apt would pull in, purge would not take away.
    sim = subprocess.run(APT + ["install", "-s", deb], capture_output=True, text=True)
    others = [line.split()[1] for line in sim.stdout.splitlines() if line.startswith("Inst ") and line.split()[1] != "zarpel"]
    if sim.returncode != 0 or others:
        return skip("installing would bring other packages too (%s); the machine would not be left as it was"
                    % (" ".join(others) or sim.stderr.strip()))
    files = []
    r = subprocess.run(APT + ["install", deb], capture_output=True, text=True)
    try:
        if r.returncode != 0 or not installed("zarpel"):
            problems.append("apt-get install failed:\n" + r.stdout[-2000:] + r.stderr[-2000:])
            return report(problems)
        files = subprocess.run(["dpkg", "-L", "zarpel"], capture_output=True, text=True).stdout.split()
        found = shutil.which("zarpel", path=USER_PATH)
        if found != "/usr/games/zarpel":
            problems.append("zarpel on a user's PATH is %s" % found)
        entries = [f for f in files if f.startswith("/usr/share/applications/") and f.endswith(".desktop")]
        entry = "/usr/share/applications/%s.desktop" % app_id
        if entries != [entry]:
            problems.append("desktop entries %s, not %s" % (entries, entry))
        exec_line = None
        if os.path.isfile(entry):
            with open(entry) as f:
                exec_line = next((ln[5:].strip() for ln in f if ln.startswith("Exec=")), None)
        if exec_line is None:
            problems.append("no desktop entry with a command at %s" % entry)

        away = os.path.join(work, "away")
        home = os.path.join(work, "home")
        os.makedirs(away)
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=home, PATH=USER_PATH)
        runs = [("zarpel on the PATH", ["zarpel", "--window=320x240", "/V"])]
        if exec_line is not None:
            runs.append(("the desktop entry's command", shlex.split(exec_line) + ["--window=320x240"]))
        with game_run.Screen(os.path.join(work, "xvfb.log")) as screen:
            for what, command in runs:
                problem = game_run.played_through(game_run.play(screen, command, away, env))
                if problem:
                    problems.append("%s did not play through:\n%s" % (what, problem))
    finally:
        if installed("zarpel") or os.path.exists("/usr/games/zarpel"):
            r = subprocess.run(APT + ["purge", "zarpel"], capture_output=True, text=True)
            if r.returncode != 0:
                problems.append("apt-get purge failed:\n" + r.stdout[-2000:] + r.stderr[-2000:])
    if installed("zarpel"):
        problems.append("still installed after the purge")
    left = [f for f in files if os.path.isfile(f)]
    if left or os.path.isdir("/usr/share/zarpel"):
        problems.append("left after the purge: %s" % (left or "/usr/share/zarpel"))
    return report(problems)


def report(problems):
    print("\n".join(problems) if problems else "package built, lint-clean, installed, played from the PATH "
          "and the menu's command, purged: ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
