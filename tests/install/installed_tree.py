#!/usr/bin/env python3
"""`cmake --install` into a DESTDIR: the installed tree holds every file where the games
conventions put it, the desktop entry, the AppStream metadata and the manual pages pass their
validators, the installed maze tool and game work (the game from an unrelated folder under
Xvfb: title, P, a game, Q), and `make uninstall` takes it all away again.

  installed_tree.py BUILD_DIR WORK_DIR PREFIX GAMESDIR APP_ID VERSION
"""
import filecmp
import os
import shutil
import struct
import subprocess
import sys
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_run  # noqa: E402

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    build, work, prefix, gamesdir, app_id, version = sys.argv[1:7]
    missing = game_run.missing_tools("desktop-file-validate", "appstreamcli", "man", "Xvfb", "xdotool")
    if missing:
        print("SKIPPED: %s not installed (scripts/install-deps.sh test brings them)" % " ".join(missing))
        return game_run.SKIP
    shutil.rmtree(work, ignore_errors=True)
    root = os.path.join(work, "root")
    os.makedirs(root)
    env = dict(os.environ, DESTDIR=root)
    # The manifest of a real install in this build folder must survive the test's own.
    manifest = os.path.join(build, "install_manifest.txt")
    kept = None
    if os.path.exists(manifest):
        with open(manifest, "rb") as f:
            kept = f.read()
    try:
        return check_tree(build, work, root, env, prefix, gamesdir, app_id, version)
    finally:
        if kept is not None:
            with open(manifest, "wb") as f:
                f.write(kept)
        elif os.path.exists(manifest):
            os.remove(manifest)


def check_tree(build, work, root, env, prefix, gamesdir, app_id, version):
    subprocess.run(["cmake", "--install", build], env=env, check=True, stdout=subprocess.DEVNULL)
    top = root + prefix
    games = os.path.join(top, gamesdir) if not os.path.isabs(gamesdir) else root + gamesdir
    share = os.path.join(top, "share")
    problems = []

    def need(path, what):
        if not os.path.isfile(path):
            problems.append("missing %s: %s" % (what, path))
            return False
        return True

    for program in ("zarpel", "mazetool"):
        if need(os.path.join(games, program), program) and not os.access(os.path.join(games, program), os.X_OK):
            problems.append("%s is not executable" % program)
    maze = os.path.join(share, "zarpel", "WORMSCRN.DAT")
    if need(maze, "maze file") and not filecmp.cmp(maze, os.path.join(build, "WORMSCRN.DAT"), shallow=False):
        problems.append("the installed maze file is not the one the build packed")
    desktop = os.path.join(share, "applications", app_id + ".desktop")
    metainfo = os.path.join(share, "metainfo", app_id + ".metainfo.xml")
    man_pages = [os.path.join(share, "man", "man6", p + ".6.gz") for p in ("zarpel", "mazetool")]
    for path, what in [(desktop, "desktop entry"), (metainfo, "metainfo")] + [(p, "man page") for p in man_pages]:
        need(path, what)
    for size in ICON_SIZES:
        icon = os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps", "zarpel.png")
        if need(icon, "icon") and png_size(icon) != (size, size):
            problems.append("%s is %s, not %d x %d" % (icon, png_size(icon), size, size))
    svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", "zarpel.svg")
    if need(svg, "scalable icon"):
        try:
            tree = ElementTree.parse(svg).getroot()
            if tree.tag != "{http://www.w3.org/2000/svg}svg" or len(tree) == 0:
                problems.append("zarpel.svg is no SVG picture")
        except ElementTree.ParseError as e:
            problems.append("zarpel.svg: %s" % e)
    for doc in ("LICENSE", "NOTICE", "README.md"):
        need(os.path.join(share, "doc", "zarpel", doc), "document")
    if problems:
        print("\n".join(problems))
        return 1

    # The validators, as a distribution would run them.
    checks = [
        ["desktop-file-validate", desktop],
        ["appstreamcli", "validate", "--no-net", metainfo],
    ] + [["man", "--warnings", "-E", "UTF-8", "-l", page] for page in man_pages]
    for command in checks:
        r = subprocess.run(command, capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat"))
        noise = r.stderr.strip() if command[0] == "man" else ""
        if r.returncode != 0 or noise:
            problems.append("%s: status %d\n%s%s" % (" ".join(command), r.returncode, r.stdout, r.stderr))
    with open(desktop) as f:
        entry = f.read()
    want_exec = "Exec=%s/zarpel /V\n" % (prefix + "/" + gamesdir if not os.path.isabs(gamesdir) else gamesdir)
    if want_exec not in entry:
        problems.append("the desktop entry does not start the installed game (%r):\n%s" % (want_exec, entry))
    with open(metainfo) as f:
        meta = f.read()
    if '<release version="%s"' % version not in meta or "<screenshot " not in meta:
        problems.append("the metainfo lacks the release %s or the screenshot" % version)

    # The installed programs, started from a folder that has nothing to do with them.
    away = os.path.join(work, "away")
    os.makedirs(away)
    r = subprocess.run([os.path.join(games, "mazetool"), "check", maze], cwd=away, capture_output=True, text=True)
    if r.returncode != 0:
        problems.append("installed mazetool check: status %d %s" % (r.returncode, r.stderr))
    r = subprocess.run([os.path.join(games, "zarpel"), "--version"], cwd=away, capture_output=True, text=True)
    if r.returncode != 0 or r.stdout != "Zarpel %s\n" % version:
        problems.append("installed zarpel --version: status %d %r" % (r.returncode, r.stdout))
    # Staged under DESTDIR, the maze file is not yet where the game was built to look; the
    # tree's share folder is given as a data folder, as a relocated install would be.
    home = os.path.join(work, "home")
    os.makedirs(home)
    play_env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    play_env.update(HOME=home, XDG_DATA_DIRS=share)
    with game_run.Screen(os.path.join(work, "xvfb.log")) as screen:
        result = game_run.play(screen, [os.path.join(games, "zarpel"), "--window=320x240", "/V"], away, play_env)
    problem = game_run.played_through(result)
    if problem:
        problems.append("the installed game did not play through:\n" + problem)

    # make uninstall leaves none of the files behind.
    subprocess.run(["cmake", "--build", build, "--target", "uninstall"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    left = [os.path.join(d, f) for d, _, files in os.walk(root) for f in files]
    if left:
        problems.append("left after uninstall: %s" % left)
    if os.path.isdir(os.path.join(share, "zarpel")):
        problems.append("share/zarpel left after uninstall")

    print("\n".join(problems) if problems else "installed tree, validators, game and uninstall: ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
