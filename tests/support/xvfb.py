"""A screen of its own for the Python tests that play the game in a real window (the shell
scripts source xvfb.sh for the same)."""
import os
import subprocess
import time


def start(log_path, *options, screen="1024x768x24"):
    """Xvfb with one screen (1024 x 768 unless told) on whatever display number is free, with
    options added to its command line: (process, ":N"). Raises RuntimeError when no number
    comes within 20 s."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
                             *options],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=open(log_path, "w"))
    os.close(write_fd)
    number = b""
    deadline = time.time() + 20
    while time.time() < deadline and not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode().strip()
