"""What the SFTP benches share: a target sshd and a jump host sshd of the tests' own, a file
to move both ways, skelvane-console driven over its standard input, and OpenSSH `sftp` runs
timed with its own connection set-up taken off. Needs root (the test sshd fixture)."""
import json
import os
import pwd
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CIPHER = "chacha20-poly1305@openssh.com"  # what libssh2 1.11 negotiates with OpenSSH by default
START_SSHD = os.path.join(ROOT, "tests", "fixtures", "sshd", "start-sshd")


def start_sshd(folder):
    out = subprocess.run([START_SSHD, folder], check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


class Console:
    """skelvane-console with its own home; `call` sends one command and waits for its reply."""

    def __init__(self, console, home):
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.proc = subprocess.Popen([console], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, cwd=home, text=True, bufsize=1)
        self.line = 0
        self.replies = {}
        self.finished = {}  # (event name, transfer id) -> payload, of the finished events
        self.cv = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for text in self.proc.stdout:
            parts = text.rstrip("\n").split("\t", 3)
            if parts[0] == "reply":
                with self.cv:
                    self.replies[int(parts[1])] = (parts[2] == "ok", parts[3])
                    self.cv.notify_all()
            elif parts[0] == "event" and parts[1].endswith("-finished"):
                payload = json.loads(parts[2])
                key = payload.get("uploadId", payload.get("downloadId"))
                with self.cv:
                    self.finished[(parts[1], key)] = payload
                    self.cv.notify_all()

    def transfer(self, name, args, event, key):
        """Runs a command that returns at once and waits for its finished event, as the page does."""
        self.call(name, args)
        with self.cv:
            self.cv.wait_for(lambda: (event, args[key]) in self.finished, timeout=600)
            payload = self.finished.pop((event, args[key]))
        if not payload["ok"]:
            raise RuntimeError(f"{name}: {payload['error']}")

    def call(self, name, args):
        self.line += 1
        n = self.line
        self.proc.stdin.write(name + "\t" + json.dumps(args) + "\n")
        self.proc.stdin.flush()
        with self.cv:
            self.cv.wait_for(lambda: n in self.replies, timeout=600)
            ok, value = self.replies.pop(n)
        if not ok:
            raise RuntimeError(f"{name}: {value}")
        return value

    def timed(self, name, args):
        start = time.perf_counter()
        self.call(name, args)
        return time.perf_counter() - start

    def close(self):
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        self.proc.wait(timeout=60)


class Bench:
    """The world of one bench run: both servers, the file on each side, the OpenSSH config."""

    def __init__(self, console, size_mib):
        self.console_path = console
        self.size_mib = size_mib
        self.size = size_mib * 1024 * 1024
        self.work = tempfile.mkdtemp(prefix="skelvane-bench-sftp-")
        os.chmod(self.work, 0o755)  # the sshd reads authorized_keys as the test user
        self.pids = []
        self.remote_dir = None
        self.console = None

    def __enter__(self):
        try:
            self._set_up()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.console:
            self.console.close()
        if self.remote_dir:
            shutil.rmtree(self.remote_dir, ignore_errors=True)
        for pid in self.pids:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        shutil.rmtree(self.work, ignore_errors=True)

    def _set_up(self):
        self.target = start_sshd(os.path.join(self.work, "target"))
        self.pids.append(int(self.target["PID"]))
        self.jump = start_sshd(os.path.join(self.work, "jump"))
        self.pids.append(int(self.jump["PID"]))
        pw = pwd.getpwnam(self.target["USER"])
        self.remote_dir = os.path.join(pw.pw_dir, f"skelvane-bench-{os.getpid()}")
        os.makedirs(self.remote_dir)
        os.chown(self.remote_dir, pw.pw_uid, pw.pw_gid)
        local_dir = os.path.join(self.work, "local")
        os.makedirs(local_dir)
        self.source = os.path.join(local_dir, "source.bin")
        with open(self.source, "wb") as f:
            block = os.urandom(1024 * 1024)
            for _ in range(self.size_mib):
                f.write(block)
        self.remote_big = os.path.join(self.remote_dir, "big.bin")
        shutil.copyfile(self.source, self.remote_big)
        self.down = os.path.join(local_dir, "down.bin")
        self.up_remote = os.path.join(self.remote_dir, "up.bin")
        self.config = os.path.join(self.work, "ssh_config")
        with open(self.config, "w") as f:
            f.write(f"Host *\n  IdentityFile {self.target['KEY_ED25519']}\n"
                    f"  IdentityFile {self.jump['KEY_ED25519']}\n"
                    f"  UserKnownHostsFile {os.path.join(self.work, 'known_hosts')}\n"
                    f"  StrictHostKeyChecking accept-new\n  Ciphers {CIPHER}\n  BatchMode yes\n")
        home = os.path.join(self.work, "home")
        os.makedirs(home)
        self.console = Console(self.console_path, home)

    def sftp_args(self, target_port, jump_port=None):
        """OpenSSH `sftp` to the target at `target_port`, through the jump host at `jump_port`."""
        args = ["sftp", "-q", "-F", self.config]
        if jump_port:
            args += ["-J", f"{self.jump['USER']}@127.0.0.1:{jump_port}"]
        return args + ["-P", str(target_port), f"{self.target['USER']}@127.0.0.1"]

    def connect(self, server_id, target_port, jump_port=None):
        """Opens a console connection like `sftp_args` does."""
        args = {"id": server_id, "host": "127.0.0.1", "port": int(target_port), "user": self.target["USER"],
                "authType": "key", "keyPath": self.target["KEY_ED25519"], "tunnelEnabled": bool(jump_port)}
        if jump_port:
            args.update(tunnelHost="127.0.0.1", tunnelPort=int(jump_port), tunnelUser=self.jump["USER"],
                        tunnelAuthType="password", tunnelPassword=self.jump["PASSWORD"])
        self.console.call("sftp_connect", args)

    def openssh_time(self, sftp_args, batch_lines):
        batch = os.path.join(self.work, "batch")
        with open(batch, "w") as f:
            f.write("\n".join(batch_lines) + "\n")
        start = time.perf_counter()
        subprocess.run(sftp_args[:-1] + ["-b", batch, sftp_args[-1]], check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - start

    def transfer_rows(self, label, server_id, sftp_args, rounds):
        """Download and upload of the file, ours and OpenSSH's interleaved round by round.
        Returns (row name, our MB/s, their MB/s, our times, their times) for each direction."""
        setup = statistics.median(self.openssh_time(sftp_args, ["pwd"]) for _ in range(rounds))
        times = {"download": ([], []), "upload": ([], [])}
        for _ in range(rounds):
            settle(self.down)
            times["download"][0].append(self.console.timed(
                "sftp_download_to", {"id": server_id, "remotePath": self.remote_big, "localPath": self.down}))
            settle(self.down)
            times["download"][1].append(
                self.openssh_time(sftp_args, [f"get {self.remote_big} {self.down}"]) - setup)
            settle(self.up_remote)
            times["upload"][0].append(self.console.timed(
                "sftp_upload_file", {"id": server_id, "localPath": self.source, "remotePath": self.up_remote}))
            settle(self.up_remote)
            times["upload"][1].append(
                self.openssh_time(sftp_args, [f"put {self.source} {self.up_remote}"]) - setup)
        rows = []
        for what, (ours, theirs) in times.items():
            rate = self.size / 1e6
            rows.append((f"{what} {self.size_mib} MiB, {label}", rate / statistics.median(ours),
                         rate / statistics.median(theirs), ours, theirs))
        return rows


def settle(written):
    """Removes the file an earlier run wrote (`written`, when given) and waits until the disk has
    taken every write: a file that a run writes and renames over the last one is written back while
    the next run goes, so without this each run pays for the one before it."""
    if written:
        try:
            os.remove(written)
        except FileNotFoundError:
            pass
    os.sync()


def spread(times, size):
    """The lowest and highest rate of the rounds, in MB/s."""
    return f"{size / 1e6 / max(times):.0f}-{size / 1e6 / min(times):.0f}"


def print_rows(rows, size):
    """One line a row: median rates in MB/s with the rounds' range, the ratio of the medians and
    the range of the ratios of the rounds (ours and OpenSSH's of the same round)."""
    print(f"{'row':36} {'skelvane':>8} {'range':>9} {'OpenSSH':>8} {'range':>9} {'ratio':>7}  rounds")
    for name, ours, theirs, our_times, their_times in rows:
        ratios = [t / o for o, t in zip(our_times, their_times)]
        print(f"{name:36} {ours:8.0f} {spread(our_times, size):>9} {theirs:8.0f}"
              f" {spread(their_times, size):>9} {ours / theirs:6.2f}x  {min(ratios):.2f}-{max(ratios):.2f}")


def load_text():
    return " ".join(f"{x:.2f}" for x in os.getloadavg()) + f" on {os.cpu_count()} CPUs"
