#!/usr/bin/env python3
"""Soak driver for HalvexServer: cycles remote clients for a given time.

Speaks the client protocol directly (standard library only) so that tens of
connections a second cost almost nothing on the driver's side:

  - short sessions: password, client name, mode, audio and spectrum formats,
    run, a few more settings, stop, close;
  - streaming sessions that wait for data packets and change the mode, the
    audio format and the spectrum span while data flows;
  - clients that vanish mid-stream (reset, no goodbye), that send garbage or
    half a message, that give a wrong password, that connect and leave at once;
  - every SOAK_PHASE seconds a phase in which one client stays on (keepalives,
    audio counted, no stall allowed) while newcomers must be turned away busy,
    or a running client falls silent until the server's keepalive watch stops
    it, after which it must give the password again to be answered.

A session cut by the server's receiver-link drops (the simulator closes the
link on purpose) is counted, not failed. Problems are things a healthy server
never does: no greeting, no echo, a stall of a connected running client, a
wrong answer. Prints progress every 10 s and a final line
    cycles N, ... problems P
and exits 1 when there were problems.

    soak-client.py --port 50000 --password pw --seconds 120 [--seed 1]
"""
import argparse
import errno
import os
import random
import select
import socket
import struct
import sys
import threading
import time

MSG_SET, MSG_REQUEST, MSG_RANGE = 0, 1, 2
ITEM_STATUS = 0x0005
ITEM_CLIENT_NAME = 0x000D
ITEM_RUN_STATE = 0x0018
ITEM_RX_PASSWORD = 0x001A
ITEM_FREQUENCY = 0x0020
ITEM_DEMOD_MODE = 0x0028
ITEM_AGC = 0x0050
ITEM_FILTER = 0x0058
ITEM_SQUELCH = 0x0080
ITEM_AUDIO_COMPRESSION = 0x0084
ITEM_TIME_LEFT = 0x0090
ITEM_SPECTRUM_SETUP = 0x0400
ITEM_SPECTRUM_RANGES = 0x0404
ITEM_PASSBAND_LEVEL = 0x0406
ITEM_VIDEO_COMPRESSION = 0x0408

IDLE, BUSY = 11, 12
WRONG_PASSWORD_REPLY = bytes.fromhex("06001A00FF00")
MODES = list(range(12))          # LSB .. RAW
AUDIO_INDEXES = list(range(13))  # none, linear, mu-law, G.726 x4, I/Q x6
SPANS = [1000, 5000, 20000, 100000, 150000, 250000, 500000, 1000000]


def item(msg_type, code, params=b""):
    length = 4 + len(params)
    return bytes([length & 0xFF, ((length >> 8) & 0x1F) | (msg_type << 5), code & 0xFF, code >> 8]) + params


def set_item(code, params=b""):
    return item(MSG_SET, code, params)


def text(s):
    return s.encode() + b"\0"


class LinkLost(Exception):
    """The server closed the connection (a receiver-link drop, a busy answer)."""


class Refused(Exception):
    """Nothing listens: the server is between receiver links."""


class Session:
    """One client connection with a message reader (16-bit header: 13-bit
    length, 0 meaning 8194, and the type in the top 3 bits)."""

    def __init__(self, port, timeout=3.0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.settimeout(timeout)
        try:
            self.sock.connect(("127.0.0.1", port))
        except OSError as e:
            self.sock.close()
            if e.errno in (errno.ECONNREFUSED, errno.ECONNRESET):
                raise Refused() from e
            raise
        self.sock.setblocking(False)
        self.buf = bytearray()
        self.data_packets = 0
        self.data_bytes = 0
        self.last_data = None
        self.closed = False

    def send(self, data):
        try:
            self._send_all(data)
        except (BrokenPipeError, ConnectionResetError) as e:
            raise LinkLost() from e

    def _send_all(self, data):
        view = memoryview(data)
        deadline = time.monotonic() + 5
        while view:
            try:
                n = self.sock.send(view)
                view = view[n:]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise LinkLost()
                select.select([], [self.sock], [], 0.1)

    def _fill(self, timeout):
        r, _, _ = select.select([self.sock], [], [], max(0.0, timeout))
        if not r:
            return False
        try:
            chunk = self.sock.recv(65536)
        except ConnectionResetError as e:
            raise LinkLost() from e
        except BlockingIOError:
            return False
        if not chunk:
            self.closed = True
            raise LinkLost()
        self.buf += chunk
        return True

    def _next_message(self):
        if len(self.buf) < 2:
            return None
        header = self.buf[0] | self.buf[1] << 8
        length = header & 0x1FFF or 8194
        if len(self.buf) < length:
            return None
        msg = bytes(self.buf[:length])
        del self.buf[:length]
        return header >> 13, msg

    def read(self, timeout):
        """Next control message (type, bytes) within timeout, or None. Data
        packets met on the way are counted and skipped."""
        deadline = time.monotonic() + timeout
        while True:
            m = self._next_message()
            while m is not None:
                msg_type, msg = m
                if msg_type >= 4:
                    self.data_packets += 1
                    self.data_bytes += len(msg)
                    self.last_data = time.monotonic()
                    if msg_type == 7 and len(msg) == 4 and msg[2] == 1:
                        return m  # the server's answer to our data item 3
                else:
                    return m
                m = self._next_message()
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self._fill(left)

    def expect(self, predicate, timeout=2.0):
        deadline = time.monotonic() + timeout
        while True:
            m = self.read(max(0.0, deadline - time.monotonic()))
            if m is None:
                return None
            if predicate(*m):
                return m

    def pump(self, seconds):
        """Reads for this long, keeping only the count of data packets."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read(deadline - time.monotonic())

    def greeting(self):
        m = self.expect(lambda t, b: len(b) == 5 and b[2:4] == b"\x05\x00", 5.0)
        if m is None:
            return None
        return m[1][4]

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def vanish(self):
        """Goes without a goodbye: the peer sees a reset."""
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.close()


class Driver:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.counts = {}
        self.problems = []
        self.lock = threading.Lock()

    def count(self, key, n=1):
        with self.lock:
            self.counts[key] = self.counts.get(key, 0) + n

    def problem(self, text_):
        with self.lock:
            self.problems.append("%.1f s: %s" % (time.monotonic() - self.start, text_))
        print("soak-client: problem: " + text_, file=sys.stderr, flush=True)

    # --- pieces of a session ---

    def open(self, want_idle=True):
        """Connects; returns an accepted session, or None when the server was
        between links or busy (both counted)."""
        try:
            s = Session(self.args.port)
        except Refused:
            self.count("refused")
            time.sleep(0.05)
            return None
        try:
            g = s.greeting()
        except LinkLost:
            self.count("closed before greeting")
            s.close()
            return None
        if g is None:
            self.problem("no greeting within 5 s")
            s.close()
            return None
        if g == BUSY:
            self.count("busy")
            s.close()
            time.sleep(0.01)
            return None
        if g != IDLE:
            self.problem("greeting with status %d" % g)
        return s

    def open_retrying(self, seconds=5.0):
        """Connects until accepted: the previous client may still be leaving,
        the receiver link may be down for a few seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            s = self.open()
            if s is not None:
                return s
            time.sleep(0.05)
        self.count("phase skipped")
        return None

    def login(self, s, name):
        s.send(set_item(ITEM_RX_PASSWORD, text(self.args.password)))
        msg = set_item(ITEM_CLIENT_NAME, text(name))
        s.send(msg)
        # The name is echoed only after the password was taken.
        if s.expect(lambda t, b: b == msg, 3.0) is None:
            self.problem("client name not echoed after the right password")
            return False
        return True

    def setup(self, s, mode=None, audio=None):
        r = self.rng
        mode = r.choice(MODES) if mode is None else mode
        audio = r.choice(AUDIO_INDEXES[1:]) if audio is None else audio
        s.send(set_item(ITEM_DEMOD_MODE, bytes([0, mode])))
        s.send(set_item(ITEM_AUDIO_COMPRESSION, bytes([0, audio])))
        s.send(set_item(ITEM_VIDEO_COMPRESSION, bytes([0, r.choice([0, 1, 2])])))
        s.send(set_item(ITEM_SQUELCH, struct.pack("<Bh", 0, -160)))
        if r.random() < 0.5:
            s.send(set_item(ITEM_SPECTRUM_SETUP, struct.pack("<IHhhBB", r.choice(SPANS), r.choice([10, 256, 512, 2048]),
                                                               -120, 0, r.randint(1, 4), r.randint(1, 10))))
        if r.random() < 0.3:
            lo = -r.randint(100, 5000)
            s.send(set_item(ITEM_FILTER, struct.pack("<Bhhh", 0, lo, r.randint(100, 5000), r.randint(-2000, 2000))))
        if r.random() < 0.3:
            s.send(set_item(ITEM_FREQUENCY, struct.pack("<BIB", 0, r.randint(100000, 29000000), 0)))
        if r.random() < 0.3:
            s.send(set_item(ITEM_AGC, struct.pack("<BbBH", 0, -r.randint(0, 120), r.randint(0, 10), r.randint(20, 2000))))
        return mode, audio

    def run(self, s, on=True):
        s.send(set_item(ITEM_RUN_STATE, bytes([0, 2 if on else 1])))

    def requests(self, s):
        for code in self.rng.sample([ITEM_STATUS, 0x0001, 0x0002, 0x0003, 0x0009, ITEM_TIME_LEFT,
                                     ITEM_SPECTRUM_RANGES, ITEM_PASSBAND_LEVEL, 0x0030], 3):
            s.send(item(MSG_REQUEST, code))
        s.send(item(MSG_RANGE, ITEM_FREQUENCY))
        s.send(bytes([4, 0xE0, 0, 0x41]))  # data item 3: echoed while running

    # --- scenarios ---

    def quick(self, s):
        if not self.login(s, "soak-quick"):
            return
        self.setup(s)
        self.run(s)
        self.requests(s)
        s.pump(self.rng.uniform(0.0, 0.05))
        self.run(s, False)
        # Stopping clears the password: a request is answered only after it
        # again, and then the client is no longer running.
        status = item(MSG_REQUEST, ITEM_STATUS)
        password = set_item(ITEM_RX_PASSWORD, text(self.args.password))
        s.send(status + password + status)
        if s.expect(lambda t, b: b == password, 3.0) is None:
            self.problem("password not echoed after a stop")
        else:
            m = s.expect(lambda t, b: t == 0 and b[2:4] == b"\x05\x00" and len(b) == 5, 3.0)
            if m is None or m[1][4] != IDLE:
                self.problem("status after a stop: %r" % (m,))
        s.close()

    def streaming(self, s):
        if not self.login(s, "soak-stream"):
            return
        self.setup(s, audio=self.rng.choice([1, 2, 3, 4, 5, 6, 7, 8]))
        self.run(s)
        before = s.data_packets
        s.pump(0.15)
        for _ in range(self.rng.randint(1, 3)):
            self.setup(s)
            self.requests(s)
            s.pump(self.rng.uniform(0.05, 0.15))
        self.count("data packets", s.data_packets - before)
        self.run(s, False)
        s.close()

    def vanish(self, s):
        if not self.login(s, "soak-vanish"):
            return
        self.setup(s)
        self.run(s)
        s.pump(self.rng.uniform(0.0, 0.1))
        s.vanish()

    def garbage(self, s):
        r = self.rng
        if r.random() < 0.5 and not self.login(s, "soak-garbage"):
            return
        if r.random() < 0.5:
            self.run(s)
        junk = bytearray(r.randbytes(r.randint(1, 3000)))
        if r.random() < 0.3:
            junk[0:2] = b"\x00\x00"  # a header declaring 8194 bytes
        s.send(bytes(junk))
        s.pump(r.uniform(0.0, 0.05))
        s.vanish() if r.random() < 0.5 else s.close()

    def half_message(self, s):
        if not self.login(s, "soak-half"):
            return
        s.send(set_item(ITEM_CLIENT_NAME, text("x" * 200))[:self.rng.randint(1, 100)])
        s.close()

    def wrong_password(self, s):
        s.send(set_item(ITEM_RX_PASSWORD, text(self.args.password + "-wrong")))
        if s.expect(lambda t, b: b == WRONG_PASSWORD_REPLY, 3.0) is None:
            self.problem("no refusal of a wrong password")
        # Unanswered until the password is right.
        s.send(item(MSG_REQUEST, ITEM_STATUS))
        if s.expect(lambda t, b: True, 0.05) is not None:
            self.problem("answered before the password")
        s.close()

    def leave(self, s):
        s.close()

    SCENARIOS = [(quick, 30), (streaming, 6), (vanish, 14), (garbage, 12), (half_message, 6),
                 (wrong_password, 12), (leave, 14)]

    def cycle(self):
        scenario = self.rng.choices([f for f, _ in self.SCENARIOS], [w for _, w in self.SCENARIOS])[0]
        t0 = time.monotonic()
        s = self.open()
        self.count("ms waiting to be accepted", int(1000 * (time.monotonic() - t0)))
        if s is None:
            return
        t0 = time.monotonic()
        try:
            scenario(self, s)
            self.count("ms in " + scenario.__name__, int(1000 * (time.monotonic() - t0)))
            self.count(scenario.__name__)
            self.count("cycles")
        except LinkLost:
            self.count("cut by the server")
            self.count("cycles")
        except OSError as e:
            self.count("socket error " + errno.errorcode.get(e.errno, str(e.errno)))
        finally:
            s.close()

    # --- long phases ---

    def stay_on(self, seconds):
        """One client runs for this long while newcomers must be refused busy.
        A session cut by a receiver-link drop is tried once more on the next
        link, which then has its whole lifetime ahead."""
        for _ in range(2):
            if self.hold_session(seconds):
                return

    def hold_session(self, seconds):
        """Returns False when the session was cut by the server."""
        s = self.open_retrying(10.0)
        if s is None:
            return True
        done = threading.Event()
        result = {}

        def hold():
            try:
                if not self.login(s, "soak-long"):
                    return
                self.setup(s, mode=6, audio=2)
                self.run(s)
                started = time.monotonic()
                end = started + seconds
                last_keepalive = started
                s.pump(1.0)
                while time.monotonic() < end:
                    if time.monotonic() - last_keepalive > 2.0:
                        s.send(item(MSG_REQUEST, ITEM_STATUS))
                        last_keepalive = time.monotonic()
                    s.pump(0.5)
                    # At the narrowest span the receiver sends 1200 samples/s and
                    # a block (with its audio) is complete only every 1.7 s: the
                    # first data may take that long after the start too.
                    since = s.last_data if s.last_data is not None else started
                    if time.monotonic() - since > 3.0:
                        self.problem("a running client got no data for 3 s")
                        break
                result["packets"] = s.data_packets
            except LinkLost:
                self.count("cut by the server")
                result["cut"] = True
            finally:
                done.set()
                s.close()

        t = threading.Thread(target=hold)
        t.start()
        time.sleep(0.5)
        while not done.is_set():
            try:
                probe = Session(self.args.port)
            except Refused:
                self.count("refused")
            else:
                try:
                    g = probe.greeting()
                    if g == BUSY:
                        self.count("newcomer turned away")
                    elif g == IDLE and not done.wait(1.0):
                        self.problem("a second client was accepted")
                except LinkLost:
                    pass
                probe.close()
            done.wait(0.5)
        t.join()
        if "packets" in result:
            self.count("long sessions")
            self.count("data packets", result["packets"])
        return "cut" not in result

    def fall_silent(self):
        """A running client stops sending: after 6 s the server stops its run
        state and wants the password again."""
        s = self.open_retrying(10.0)
        if s is None:
            return
        try:
            if not self.login(s, "soak-silent"):
                return
            self.setup(s, mode=6, audio=2)
            self.run(s)
            s.send(item(MSG_REQUEST, ITEM_STATUS))  # starts the server's silence watch
            s.pump(8.0)
            quiet_since = s.last_data
            if quiet_since is None or time.monotonic() - quiet_since < 1.0:
                self.problem("data still flowing after 8 s of client silence")
            s.send(set_item(ITEM_RX_PASSWORD, text(self.args.password)))
            s.send(item(MSG_REQUEST, ITEM_STATUS))
            m = s.expect(lambda t, b: t == 0 and b[2:4] == b"\x05\x00" and len(b) == 5, 3.0)
            if m is None or m[1][4] != IDLE:
                self.problem("status after the silence watch: %r" % (m,))
            else:
                self.count("silence watch")
        except LinkLost:
            self.count("cut by the server")
        finally:
            s.close()

    def main(self):
        self.start = time.monotonic()
        end = self.start + self.args.seconds
        next_report = self.start + 10
        next_phase = self.start + self.args.phase
        phase = 0
        while time.monotonic() < end:
            if time.monotonic() >= next_phase:
                hold = min(12.0, max(0.0, end - time.monotonic() - 1))
                if hold >= 5:
                    self.stay_on(hold) if phase % 2 == 0 else self.fall_silent()
                    phase += 1
                # Irregular, so that the phases meet the link drops at
                # different points of the link's life.
                next_phase = time.monotonic() + self.args.phase * self.rng.uniform(0.6, 1.4)
            self.cycle()
            if time.monotonic() >= next_report:
                self.report("progress")
                next_report += 10
        self.report("final")
        for p in self.problems:
            print("soak-client: " + p, file=sys.stderr)
        return 1 if self.problems else 0

    def report(self, what):
        with self.lock:
            c = dict(self.counts)
        elapsed = time.monotonic() - self.start
        rest = ", ".join("%s %d" % (k, v) for k, v in sorted(c.items()) if k != "cycles")
        print("soak-client %s: %.0f s, cycles %d (%.1f/s), %s, problems %d" % (
            what, elapsed, c.get("cycles", 0), c.get("cycles", 0) / max(elapsed, 1e-3), rest, len(self.problems)),
            flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, required=True, help="the server's client port")
    p.add_argument("--password", default="", help="the server's receive password")
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--phase", type=float, default=float(os.environ.get("SOAK_PHASE", 45)),
                   help="seconds between long phases (default 45)")
    p.add_argument("--seed", type=int, default=1)
    return Driver(p.parse_args()).main()


if __name__ == "__main__":
    sys.exit(main())
