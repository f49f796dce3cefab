#!/usr/bin/python3
"""orvik-jack's remote control through real clients: HTTP (http.client), WebSocket (python3-websocket),
OSC (python3-liblo) and JACK MIDI (python3-jack-client), against the tests' build of orvik-jack (its
real-time guard armed in the process callback) on a dummy JACK server of the test's own.

Usage: remote_test.py ORVIK_JACK SCRATCH_DIR [PAGE_TEST.cjs]
Exit status 77 (skipped) where jackd or one of the client libraries is missing.
"""
import http.client
import json
import os
import random
import re
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest

SKIP = 77
try:
    import jack
    import liblo
    import websocket
except ImportError as missing:
    print(f"skipped: {missing.name} is not installed (bash tools/setup-debian.sh installs it)")
    sys.exit(SKIP)
if not os.path.exists("/usr/bin/jackd"):
    print("skipped: jackd is not installed (bash tools/setup-debian.sh installs jackd2)")
    sys.exit(SKIP)

PROGRAM, SCRATCH = sys.argv[1], sys.argv[2]
PAGE_TEST = sys.argv[3] if len(sys.argv) > 3 else None
del sys.argv[1:]
RATE, PERIOD = 48000, 256
# The interface promises every client each change within 100 ms. A loaded test machine runs the dummy
# server without real-time scheduling, so each wait allows more; the delays seen are measured together
# on demand (Figures): the median within the promise.
PROMPT = 0.1
WAIT = 1.0
DELAYS = []
# The same in every run: JACK 2 keeps a dead server's slot among its eight until a server of that name
# starts again, so a name per run would use the slots up on a machine whose tests were stopped hard.
SERVER = "orvik-test-web"
os.environ["JACK_DEFAULT_SERVER"] = SERVER
os.environ["JACK_NO_AUDIO_RESERVATION"] = "1"


class Program:
    """One orvik-jack with its output in files; the ports it serves read from its status lines."""

    def __init__(self, tag, args):
        os.makedirs(SCRATCH, exist_ok=True)
        self.tag = tag
        self.out_path = os.path.join(SCRATCH, tag + ".out")
        self.err_path = os.path.join(SCRATCH, tag + ".err")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen([PROGRAM, "--name", f"{tag}-{os.getpid()}"] + args, stdout=out, stderr=err)
        self.web = self.osc = None
        self.status = None
        end = time.monotonic() + 10
        while time.monotonic() < end and self.process.poll() is None:
            text = self.out()
            web = re.search(r"web page at http://[^:]+:(\d+)/(\?token=(\w+))?", text)
            osc = re.search(r"OSC on udp [^\s]+:(\d+)", text)
            if ("--web" not in args or web) and ("--osc" not in args or osc):
                self.web = int(web.group(1)) if web else None
                self.token = web.group(3) if web else None
                self.osc = int(osc.group(1)) if osc else None
                return
            time.sleep(0.02)
        raise RuntimeError(f"orvik-jack did not come up: {self.out()} {self.err()}")

    def out(self):
        with open(self.out_path) as f:
            return f.read()

    def err(self):
        with open(self.err_path) as f:
            return f.read()

    def stop(self):
        if self.status is None:
            self.process.send_signal(signal.SIGTERM)
            self.status = self.process.wait(10)
        return self.status

    def threads(self):
        """CPU seconds and name of each of the program's threads."""
        result = {}
        for tid in os.listdir(f"/proc/{self.process.pid}/task"):
            try:
                with open(f"/proc/{self.process.pid}/task/{tid}/stat") as f:
                    fields = f.read()
            except FileNotFoundError:
                continue
            name = fields[fields.index("(") + 1:fields.rindex(")")]
            # Nanoseconds on a CPU, finer than the clock ticks of stat.
            with open(f"/proc/{self.process.pid}/task/{tid}/schedstat") as f:
                result[tid] = (name, int(f.read().split()[0]) / 1e9)
        return result

    def rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def request(port, method, path, body=None, headers=None, host=None):
    """(status, headers, parsed JSON or text) of one request on a connection of its own."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    connection.putheader("Host", host if host is not None else f"127.0.0.1:{port}")
    for name, value in (headers or {}).items():
        connection.putheader(name, value)
    if body is not None:
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)
    else:
        connection.endheaders()
    response = connection.getresponse()
    data = response.read()
    connection.close()
    kind = response.getheader("Content-Type", "")
    return response.status, response, json.loads(data) if kind.startswith("application/json") else data.decode()


def socket_client(port, **options):
    return websocket.create_connection(f"ws://127.0.0.1:{port}/ws", timeout=5, **options)


def wait_for(ws, predicate, seconds):
    """The first message within the time that the predicate takes, or None; and when it came."""
    start = time.monotonic()
    end = start + seconds
    while time.monotonic() < end:
        ws.settimeout(max(0.001, end - time.monotonic()))
        try:
            message = json.loads(ws.recv())
        except websocket.WebSocketTimeoutException:
            return None, None
        if predicate(message):
            return message, time.monotonic() - start
    return None, None


class Midi:
    """A JACK client that sends MIDI into the program and records the peak of each cycle of its left output."""

    def __init__(self, program_tag):
        self.client = jack.Client(f"webtest-{os.getpid()}", no_start_server=True)
        self.out = self.client.midi_outports.register("out")
        self.inp = self.client.inports.register("in")
        self.queue = []
        self.lock = threading.Lock()
        self.peaks = []  # (frame time of the cycle's start, peak)
        self.xruns = 0
        self.client.set_process_callback(self.process)
        self.client.set_xrun_callback(self.xrun)
        self.client.activate()
        target = f"{program_tag}-{os.getpid()}"
        self.client.connect(self.out, f"{target}:midi_in")
        self.client.connect(f"{target}:out_left", self.inp)

    def process(self, frames):
        self.out.clear_buffer()
        with self.lock:
            events, self.queue = self.queue, []
        for event in events:
            self.out.write_midi_event(0, event)
        block = memoryview(self.inp.get_buffer()).cast("f")
        self.peaks.append((self.client.last_frame_time, max(abs(x) for x in block)))
        if len(self.peaks) > 20000:
            del self.peaks[:10000]

    def xrun(self, delay):
        self.xruns += 1

    def send(self, *events):
        with self.lock:
            self.queue.extend(bytes(e) for e in events)

    def close(self):
        self.client.deactivate()
        self.client.close()


server = None
main = None
midi = None


def setUpModule():
    global server, main, midi
    # Each run starts from the program's own start-up sound, not from the last run's saved state.
    subprocess.run(["rm", "-rf", SCRATCH], check=True)
    server = subprocess.Popen(["/usr/bin/jackd", "-n", SERVER, "--no-realtime", "-d", "dummy", "-r", str(RATE),
                               "-p", str(PERIOD)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 15
    while True:
        try:
            jack.Client("webtest-probe", no_start_server=True).close()
            break
        except jack.JackError:
            if time.monotonic() > end or server.poll() is not None:
                raise
            time.sleep(0.05)
    main = Program("main", ["--web", "0", "--osc", "0", "--state", os.path.join(SCRATCH, "main.state"),
                            "--cc", "74=vol"])
    midi = Midi("main")


def tearDownModule():
    if midi:
        midi.close()
    if main:
        main.stop()
    if server:
        server.terminate()
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            server.kill()


def state():
    status, _, body = request(main.web, "GET", "/api/state")
    assert status == 200, body
    return body


def value_of(id_):
    return next(p for p in state()["parameters"] if p["id"] == id_)


class Interface(unittest.TestCase):
    def test_state_has_every_program_and_parameter_in_table_order(self):
        body = state()
        self.assertEqual(list(body), ["program", "programs", "parameters"])
        self.assertEqual(len(body["programs"]), 77)
        self.assertEqual(body["programs"][3], "Viola Warm")
        self.assertEqual(len(body["parameters"]), 66)
        listed = subprocess.run([PROGRAM, "--list"], capture_output=True, text=True).stdout
        ids = [p["id"] for p in body["parameters"]]
        self.assertEqual(ids[0], "vol")
        positions = [listed.find(f" {i} ") if f" {i} " in listed else listed.find(i) for i in ids]
        self.assertEqual(positions, sorted(positions), "the parameters come in the table's order")
        for p in body["parameters"]:
            self.assertEqual(list(p), ["id", "name", "group", "unit", "value", "display"])
            self.assertTrue(0.0 <= p["value"] <= 1.0 and p["group"], p)
        self.assertEqual(next(p for p in body["parameters"] if p["id"] == "violin_vol")["group"], "Sections/Violin")

    def test_page_is_served_whole_and_self_contained(self):
        status, response, page = request(main.web, "GET", "/")
        self.assertEqual(status, 200)
        self.assertTrue(response.getheader("Content-Type").startswith("text/html"))
        self.assertIn("<title>Orvik</title>", page)
        self.assertIsNone(re.search(r"(src|href)=\"(https?:)?//", page), "the page names no other server")

    def test_parameter_put_answers_with_the_object_and_plays(self):
        status, _, body = request(main.web, "PUT", "/api/parameters/vol", {"value": 0.25})
        self.assertEqual(status, 200, body)
        self.assertEqual((body["id"], body["value"], body["display"], body["unit"]), ("vol", 0.25, "-24.0", "dB"))
        time.sleep(0.05)  # a few periods: the audio thread has taken it
        self.assertEqual(value_of("vol")["value"], 0.25)

    def test_refused_bodies_and_paths(self):
        cases = [
            ("PUT", "/api/parameters/nosuch", {"value": 0.5}, 404),
            ("PUT", "/api/parameters/vol", b"{\"value\": 0.5", 400),
            ("PUT", "/api/parameters/vol", b"[0.5]", 400),
            ("PUT", "/api/parameters/vol", {}, 400),
            ("PUT", "/api/parameters/vol", {"value": "0.5"}, 400),
            ("PUT", "/api/parameters/vol", {"value": 1.5}, 400),
            ("PUT", "/api/parameters/vol", {"value": -0.1}, 400),
            ("PUT", "/api/parameters/vol", b"{\"value\": NaN}", 400),
            ("PUT", "/api/parameters/vol", {"value": 0.5, "extra": 1}, 400),
            ("PUT", "/api/parameters/vol", b"{\"value\": 0.5, \"n\": \"\xff\xfe\"}", 400),
            ("PUT", "/api/parameters/vol", b"", 400),
            ("PUT", "/api/program", {"index": 77}, 400),
            ("PUT", "/api/program", {"index": -1}, 400),
            ("PUT", "/api/program", {"index": 2.5}, 400),
            ("PUT", "/api/program", {"index": "3"}, 400),
            ("PUT", "/api/program", {"index": 3, "name": "x"}, 400),
            ("GET", "/api/parameters/vol", None, 405),
            ("POST", "/api/program", {"index": 3}, 405),
            ("GET", "/nothing", None, 404),
            ("DELETE", "/api/state", None, 405),
        ]
        before = state()
        for method, path, body, expected in cases:
            with self.subTest(method=method, path=path, body=body):
                status, _, answer = request(main.web, method, path, body)
                self.assertEqual(status, expected, answer)
                if status >= 400 and isinstance(answer, dict):
                    self.assertIn("error", answer)
        time.sleep(0.05)
        self.assertEqual(state()["parameters"], before["parameters"], "no refused request changed anything")

    def test_program_put_selects_it(self):
        status, _, body = request(main.web, "PUT", "/api/program", {"index": 3})
        self.assertEqual((status, body), (200, {"index": 3, "name": "Viola Warm"}))
        time.sleep(0.05)
        self.assertEqual(state()["program"], {"index": 3, "name": "Viola Warm"})

    def test_save_writes_the_state_file_and_409_without_one(self):
        path = os.path.join(SCRATCH, "main.state")
        if os.path.exists(path):
            os.remove(path)
        status, _, body = request(main.web, "POST", "/api/save")
        self.assertEqual(status, 200, body)
        self.assertTrue(open(path, "rb").read().startswith(b"TEVP"))
        other = Program("nostate", ["--web", "0"])
        try:
            status, _, body = request(other.web, "POST", "/api/save")
            self.assertEqual(status, 409, body)
        finally:
            other.stop()


class Changes(unittest.TestCase):
    """Every client sees every change within 100 ms, whatever made it."""

    def setUp(self):
        self.a = socket_client(main.web)
        self.b = socket_client(main.web)
        for ws in (self.a, self.b):
            first = json.loads(ws.recv())
            self.assertEqual(first["type"], "state")
            self.assertEqual(len(first["parameters"]), 66)
            self.assertEqual(len(first["programs"]), 77)
        self.osc = liblo.Server()
        self.osc_seen = []
        self.osc.add_method(None, None, lambda path, args: self.osc_seen.append((path, args)))
        self.subscribe()

    def subscribe(self):
        target = liblo.Address("127.0.0.1", main.osc, liblo.UDP)
        self.osc.send(target, "/orvik/subscribe")
        self.drain_osc(0.3)
        self.assertTrue(any(p == "/orvik/program" for p, _ in self.osc_seen), self.osc_seen[:3])
        self.assertEqual(sum(1 for p, _ in self.osc_seen if p.startswith("/orvik/param/")), 66)
        self.osc_seen.clear()

    def drain_osc(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.osc.recv(10)

    def tearDown(self):
        self.a.close()
        self.b.close()
        self.osc.send(liblo.Address("127.0.0.1", main.osc, liblo.UDP), "/orvik/unsubscribe")
        self.osc.free()

    def expect_parameter(self, id_, value=None):
        for ws in (self.a, self.b):
            message, after = wait_for(ws, lambda m: m["type"] == "parameter" and m["id"] == id_ and
                                      (value is None or abs(m["value"] - value) < 1e-6), WAIT)
            self.assertIsNotNone(message, f"no change of {id_} within {WAIT} s")
            DELAYS.append(after)
        return message

    def osc_param(self, id_, value):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            self.osc.recv(5)
            for path, args in self.osc_seen:
                if path == f"/orvik/param/{id_}" and abs(args[0] - value) < 1e-6:
                    return args
        return None

    def test_a_websocket_set_reaches_every_client(self):
        self.a.send(json.dumps({"type": "set", "id": "chmix", "value": 0.375}))
        message = self.expect_parameter("chmix", 0.375)
        self.assertEqual(list(message), ["type", "id", "value", "display"])
        self.assertIsNotNone(self.osc_param("chmix", 0.375), "the OSC subscriber hears of it")

    def test_http_osc_midi_and_program_changes_reach_every_client(self):
        request(main.web, "PUT", "/api/parameters/vol", {"value": 0.5})
        self.expect_parameter("vol", 0.5)
        self.osc.send(liblo.Address("127.0.0.1", main.osc, liblo.UDP), "/orvik/param/vol", ("f", 0.75))
        self.expect_parameter("vol", 0.75)
        midi.send([0xB0, 74, 127])  # --cc 74=vol: the audio thread's own change
        self.expect_parameter("vol", 1.0)
        self.assertIsNotNone(self.osc_param("vol", 1.0))
        for source in ("midi", "socket", "osc"):
            for index in (7, 7):  # the same program twice: a selection is a change even so
                with self.subTest(source=source, index=index):
                    if source == "midi":
                        midi.send([0xC0, index])
                    elif source == "socket":
                        self.a.send(json.dumps({"type": "program", "index": index}))
                    else:
                        self.osc.send(liblo.Address("127.0.0.1", main.osc, liblo.UDP), "/orvik/program", ("i", index))
                    for ws in (self.a, self.b):
                        message, after = wait_for(ws, lambda m: m["type"] == "program", WAIT)
                        DELAYS.append(after if after is not None else WAIT)
                        self.assertEqual(message, {"type": "program", "index": index, "name": state()["programs"][index]})

    def test_meter_twenty_times_a_second_with_the_voices(self):
        midi.send([0x90, 60, 100], [0x90, 64, 100])
        wait_for(self.a, lambda m: False, 0.3)  # what queued up before
        start = time.monotonic()
        meters = []
        while time.monotonic() - start < 1.0:
            message, _ = wait_for(self.a, lambda m: m["type"] == "meter", 0.2)
            if message:
                meters.append(message)
        midi.send([0x80, 60, 0], [0x80, 64, 0])
        self.assertTrue(15 <= len(meters) <= 25, len(meters))
        self.assertEqual(list(meters[-1]), ["type", "left", "right", "voices"])
        self.assertEqual(max(m["voices"] for m in meters), 2)
        self.assertGreater(max(m["left"] for m in meters), 0.01)

    def test_refused_messages_get_an_error_and_the_socket_stays(self):
        for message in ['{"type": "set", "id": "vol"}', '{"type": "set", "id": "nosuch", "value": 0.1}',
                        '{"type": "launch"}', '{"type": "program", "index": 99}', '[1, 2]', 'not json',
                        '{"type": "set", "id": "vol", "value": 0.1, "x": 0}', '{"id": "vol", "value": 0.1}']:
            with self.subTest(message=message):
                self.a.send(message)
                answer, _ = wait_for(self.a, lambda m: m["type"] == "error", 1.0)
                self.assertIsNotNone(answer)
        self.a.send_binary(b"\x00\x01")
        self.assertIsNotNone(wait_for(self.a, lambda m: m["type"] == "error", 1.0)[0])
        self.a.send(json.dumps({"type": "set", "id": "vol", "value": 0.125}))
        self.expect_parameter("vol", 0.125)

    def test_a_message_over_64_kib_closes_with_1009(self):
        self.a.send(json.dumps({"type": "set", "id": "vol", "value": 0.5, "pad": "x" * 65536}))
        self.a.settimeout(2)
        code = None
        try:
            while True:
                opcode, data = self.a.recv_data(control_frame=True)
                if opcode == websocket.ABNF.OPCODE_CLOSE:
                    code = int.from_bytes(data[:2], "big")
                    break
        except websocket.WebSocketConnectionClosedException:
            pass
        self.assertEqual(code, 1009)

    def test_bad_utf8_in_a_text_frame_is_refused(self):
        frame = websocket.ABNF.create_frame(b'{"type": "set", "id": "\xff"}', websocket.ABNF.OPCODE_TEXT)
        self.a.sock.send(frame.format())
        code = None
        try:
            while True:
                opcode, data = self.a.recv_data(control_frame=True)
                if opcode == websocket.ABNF.OPCODE_CLOSE:
                    code = int.from_bytes(data[:2], "big")
                    break
        except (websocket.WebSocketConnectionClosedException, websocket.WebSocketTimeoutException):
            pass
        self.assertEqual(code, 1007)

    def test_osc_save_and_refusals(self):
        target = liblo.Address("127.0.0.1", main.osc, liblo.UDP)
        self.osc_seen.clear()
        self.osc.send(target, "/orvik/save")
        self.osc.send(target, "/orvik/param/nosuch", ("f", 0.5))
        self.osc.send(target, "/orvik/param/vol", ("i", 1))
        self.osc.send(target, "/orvik/param/vol", ("f", 2.0))
        self.osc.send(target, "/orvik/program", ("i", 77))
        self.osc.send(target, "/orvik/launch")
        self.drain_osc(0.3)
        paths = [p for p, _ in self.osc_seen if p in ("/orvik/saved", "/orvik/error")]
        self.assertEqual(paths, ["/orvik/saved"] + ["/orvik/error"] * 5)


class Safety(unittest.TestCase):
    def test_foreign_host_and_origin_are_refused(self):
        port = main.web
        own = f"http://127.0.0.1:{port}"
        cases = [
            ("GET", "/", None, {}, "orvik.attacker.example", 403),
            ("GET", "/api/state", None, {}, "orvik.attacker.example:80", 403),
            ("GET", "/api/state", None, {}, "localhost:%d" % port, 200),
            ("GET", "/api/state", None, {}, "[::1]:%d" % port, 200),
            ("PUT", "/api/parameters/vol", {"value": 0.5}, {"Origin": "http://attacker.example"}, None, 403),
            ("PUT", "/api/program", {"index": 1}, {"Origin": "null"}, None, 403),
            ("POST", "/api/save", None, {"Origin": f"http://127.0.0.1:{port + 1}"}, None, 403),
            ("PUT", "/api/parameters/vol", {"value": 0.5}, {"Origin": own}, None, 200),
            ("PUT", "/api/parameters/vol", b"{\"value\": " + b" " * 70000 + b"0.5}", {}, None, 413),
        ]
        for method, path, body, headers, host, expected in cases:
            with self.subTest(method=method, path=path, headers=headers, host=host):
                status, _, answer = request(port, method, path, body, headers, host)
                self.assertEqual(status, expected, answer)
        for options, expected in [({"origin": "http://attacker.example"}, 403), ({"host": "rebound.example"}, 403)]:
            with self.subTest(options=options):
                with self.assertRaises(websocket.WebSocketBadStatusException) as refused:
                    socket_client(port, **options)
                self.assertEqual(refused.exception.status_code, expected)
        socket_client(port, origin=own).close()

    def test_beyond_loopback_every_request_needs_the_token(self):
        statefile = os.path.join(SCRATCH, "token.state")
        tokenfile = statefile + ".web-token"
        if os.path.exists(tokenfile):
            os.remove(tokenfile)
        # 127.0.0.2 is served as any address other than 127.0.0.1 would be: with the token.
        box = Program("token", ["--web", "127.0.0.2:0", "--state", statefile])
        try:
            port, token = box.web, box.token
            self.assertRegex(token or "", r"^[0-9a-f]{32}$")
            self.assertEqual(open(tokenfile).read().strip(), token)
            self.assertEqual(stat.S_IMODE(os.stat(tokenfile).st_mode), 0o600)

            def ask(path, headers=None, method="GET", body=None):
                connection = http.client.HTTPConnection("127.0.0.2", port, timeout=5)
                connection.request(method, path, body=body, headers=headers or {})
                response = connection.getresponse()
                response.read()
                return response.status, response.getheader("Set-Cookie")

            self.assertEqual(ask("/")[0], 401)
            self.assertEqual(ask("/api/state")[0], 401)
            self.assertEqual(ask("/?token=" + "0" * 32)[0], 401)
            wrong = token[:-1] + ("1" if token[-1] == "0" else "0")  # one digit off
            self.assertEqual(ask("/api/state", {"Cookie": "orvik_token=" + wrong})[0], 401)
            self.assertEqual(ask("/api/save", method="POST")[0], 401)
            status, cookie = ask("/?token=" + token)
            self.assertEqual(status, 200)
            self.assertIn(f"orvik_token={token}", cookie)
            self.assertIn("HttpOnly", cookie)
            self.assertEqual(ask("/api/state", {"Cookie": "other=1; orvik_token=" + token})[0], 200)
            with self.assertRaises(websocket.WebSocketBadStatusException) as refused:
                websocket.create_connection(f"ws://127.0.0.2:{port}/ws", timeout=5)
            self.assertEqual(refused.exception.status_code, 401)
            ws = websocket.create_connection(f"ws://127.0.0.2:{port}/ws", timeout=5, cookie="orvik_token=" + token)
            self.assertEqual(json.loads(ws.recv())["type"], "state")
            ws.close()
        finally:
            box.stop()
        # The same token after a restart: a bookmarked address keeps working.
        again = Program("token2", ["--web", "127.0.0.2:0", "--state", statefile])
        try:
            self.assertEqual(again.token, token)
        finally:
            again.stop()

    def test_junk_half_open_and_slow_connections_leave_the_page_and_the_sound_alone(self):
        port = main.web
        rng = random.Random(26)
        xruns_before = midi.xruns
        # JSON bodies and WebSocket messages: valid ones broken at random.
        seeds = [b'{"value": 0.5}', b'{"index": 3}', b'{"type": "set", "id": "vol", "value": 0.5}',
                 b'{"type": "program", "index": 2}', b'[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]',
                 b'{"value": 1e999}', b'{"value": "\\ud800"}', b'{"' + b'a' * 1000 + b'": 1}']
        ws = socket_client(port)
        json.loads(ws.recv())
        for i in range(300):
            data = bytearray(rng.choice(seeds))
            for _ in range(rng.randint(0, 4)):
                data[rng.randrange(len(data))] = rng.randrange(256)
            path = rng.choice(["/api/parameters/vol", "/api/program", "/api/parameters/" + "x" * 200])
            status, _, _ = request(port, "PUT", path, bytes(data))
            self.assertIn(status, (200, 400, 404))
            ws.send(data.decode("utf-8", "replace"))
        ws.close()
        # Raw connections: junk, then half-open ones held, then slow ones; the page answers beside them.
        for _ in range(200):
            s = socket.create_connection(("127.0.0.1", port), timeout=2)
            s.sendall(bytes(rng.randrange(256) for _ in range(rng.randint(1, 2000))))
            s.close()
        held = []
        for i in range(100):
            s = socket.create_connection(("127.0.0.1", port), timeout=2)
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" if i % 2 else b"")
            held.append(s)
        slow = [socket.create_connection(("127.0.0.1", port), timeout=2) for _ in range(20)]
        for byte in b"PUT /api/program HTTP/1.1\r\nHost: 127.0.0.1\r\n":
            for s in slow:
                try:
                    s.send(bytes([byte]))
                except OSError:
                    pass
            time.sleep(0.01)
        # Answered at all, and soon: a generous bound, which a loaded machine meets and a stuck server does not.
        start = time.monotonic()
        status, _, page = request(port, "GET", "/")
        self.assertEqual(status, 200)
        self.assertLess(time.monotonic() - start, 5.0)
        for s in held + slow:
            s.close()
        status, _, _ = request(port, "GET", "/api/state")
        self.assertEqual(status, 200)
        self.assertIsNone(main.process.poll())
        self.assertEqual(midi.xruns, xruns_before, "the connections cost the server no cycle")

    def test_on_a_terminal_the_address_comes_as_a_qr_code_that_reads_back(self):
        if not os.path.exists("/usr/bin/zbarimg"):
            self.skipTest("zbarimg is not installed (bash tools/setup-debian.sh installs zbar-tools)")
        import pty
        statefile = os.path.join(SCRATCH, "qr.state")
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(PROGRAM, [PROGRAM, "--name", f"qr-{os.getpid()}", "--web", "127.0.0.2:0", "--state", statefile])
        import select
        text = b""
        end = time.monotonic() + 10
        # Until the status lines have come and nothing more for half a second.
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                if b"web page at" in text:
                    break
                continue
            try:
                text += os.read(fd, 65536)
            except OSError:
                break
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(fd)
        lines = text.decode("utf-8", "replace").replace("\r", "").splitlines()
        url = re.search(r"web page at (\S+)", "\n".join(lines)).group(1)
        # The half blocks back to modules (a light glyph is a light module), drawn into an image.
        light = {"\u2588": (1, 1), " ": (0, 0), "\u2580": (1, 0), "\u2584": (0, 1)}
        rows = []
        for line in (l[1:] for l in lines if l.startswith("\t")):
            pairs = [light[c] for c in line]
            rows += [[t for t, _ in pairs], [b for _, b in pairs]]
        self.assertGreater(len(rows), 20, lines)
        scale, margin = 6, 24
        width, height = len(rows[0]) * scale + 2 * margin, len(rows) * scale + 2 * margin
        pixels = bytearray(b"\xff" * (width * height))
        for y in range(len(rows) * scale):
            for x in range(len(rows[0]) * scale):
                if not rows[y // scale][x // scale]:
                    pixels[(y + margin) * width + x + margin] = 0
        image = os.path.join(SCRATCH, "qr.pgm")
        with open(image, "wb") as f:
            f.write(b"P5 %d %d 255\n" % (width, height) + bytes(pixels))
        decoded = subprocess.run(["/usr/bin/zbarimg", "-q", "--raw", image], capture_output=True, text=True).stdout
        self.assertEqual(decoded.strip(), url)

    def test_idle_and_half_open_connections_are_closed(self):
        payloads = {"nothing": b"", "half a header": b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                    "idle keep-alive": b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                    "missing body": b"PUT /api/program HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20\r\n\r\n"}
        closed = {}

        def hold(name, payload):
            s = socket.create_connection(("127.0.0.1", main.web), timeout=30)
            s.sendall(payload)
            start = time.monotonic()
            try:
                while s.recv(4096):
                    pass
            except OSError:
                pass
            closed[name] = time.monotonic() - start
            s.close()

        threads = [threading.Thread(target=hold, args=item) for item in payloads.items()]
        for t in threads:
            t.start()
        for t in threads:
            t.join(40)
        for name in payloads:
            with self.subTest(name=name):
                # The server's 10 s for headers, a body and an idle keep-alive connection.
                self.assertTrue(8.0 < closed.get(name, 99) < 15.0, closed)

    def test_a_full_house_is_refused_and_served_again(self):
        clients = []
        try:
            for _ in range(48):
                ws = socket_client(main.web)
                json.loads(ws.recv())
                clients.append(ws)
            with self.assertRaises(websocket.WebSocketBadStatusException) as refused:
                socket_client(main.web)
            self.assertEqual(refused.exception.status_code, 503)
        finally:
            for ws in clients:
                ws.close()
        time.sleep(0.2)
        socket_client(main.web).close()


@unittest.skipUnless(PAGE_TEST, "no page test given")
class Page(unittest.TestCase):
    def test_a_program_picked_and_a_control_dragged_change_the_sound_and_reach_another_client(self):
        node = "/usr/bin/node"
        if not os.path.exists(node) or not os.path.exists("/usr/bin/chromium"):
            self.skipTest("node or chromium is not installed (bash tools/setup-debian.sh installs them)")
        request(main.web, "PUT", "/api/program", {"index": 0})
        request(main.web, "PUT", "/api/parameters/vol", {"value": 0.0})
        time.sleep(0.1)
        watcher = socket_client(main.web)
        json.loads(watcher.recv())
        run = subprocess.run([node, PAGE_TEST, f"http://127.0.0.1:{main.web}/", SCRATCH], capture_output=True,
                             text=True, timeout=120)
        if run.returncode == SKIP:
            self.skipTest(run.stdout.strip())
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        result = json.loads(run.stdout.strip().splitlines()[-1])
        program, _ = wait_for(watcher, lambda m: m["type"] == "program" and m["index"] == 5, 1.0)
        self.assertIsNotNone(program, "the page's pick reaches another client")
        self.assertEqual(state()["program"]["index"], 5)
        dragged = value_of("vol")["value"]
        self.assertGreater(dragged, 0.6, "the dragged control moved the sound's volume")
        self.assertAlmostEqual(result["secondPageValue"], dragged, places=3)
        watcher.close()


# Measured on demand, never in the test command, where no test is timed: ORVIK_REMOTE_FIGURES=1.
@unittest.skipUnless(os.environ.get("ORVIK_REMOTE_FIGURES") == "1", "the figures are measured on demand")
class Figures(unittest.TestCase):
    """The figures docs/remote.md gives: printed, with loose bounds that only catch a runaway."""

    def test_idle_cost_latency_and_memory(self):
        def remote_cpu():
            return sum(cpu for name, cpu in main.threads().values() if name in ("orvik-web", "orvik-osc"))

        seen = sorted(DELAYS)
        if seen:
            print(f"\nFIGURES change to every client ({len(seen)} changes): median {seen[len(seen) // 2] * 1000:.1f} ms, "
                  f"worst {seen[-1] * 1000:.1f} ms", flush=True)
            self.assertLess(seen[len(seen) // 2], PROMPT)

        time.sleep(1.0)
        before = remote_cpu()
        time.sleep(10.0)
        idle = (remote_cpu() - before) / 10.0
        ws = socket_client(main.web)
        json.loads(ws.recv())
        before = remote_cpu()
        time.sleep(5.0)
        one_client = (remote_cpu() - before) / 5.0
        ws.close()

        # From the request's arrival to the first block that plays it: a held note, the volume from its
        # bottom to its top, and the frame time of the cycle whose output jumps.
        request(main.web, "PUT", "/api/parameters/vol", {"value": 0.0})
        midi.send([0x90, 69, 100])
        time.sleep(0.5)
        delays = []
        for trial in range(20):
            request(main.web, "PUT", "/api/parameters/vol", {"value": 0.0})
            time.sleep(0.2)
            quiet = max(p for _, p in midi.peaks[-10:])
            sent_frame = midi.client.frame_time
            request(main.web, "PUT", "/api/parameters/vol", {"value": 1.0})
            time.sleep(0.1)
            loud = [f for f, p in list(midi.peaks) if f >= sent_frame - PERIOD and p > 4 * quiet + 1e-4]
            if loud:
                delays.append((loud[0] - sent_frame) / RATE * 1000.0)
        midi.send([0x80, 69, 0])
        self.assertTrue(delays)
        delays.sort()

        rss = main.rss_kib()
        clients = []
        for _ in range(32):
            ws = socket_client(main.web)
            json.loads(ws.recv())
            clients.append(ws)
        time.sleep(1.0)
        rss32 = main.rss_kib()
        for ws in clients:
            ws.close()
        print(f"\nFIGURES remote threads idle, no client: {idle * 100:.3f} % of a core; one WebSocket client "
              f"(20 meters a second): {one_client * 100:.3f} %\n"
              f"FIGURES HTTP request to the first block that plays it ({len(delays)} trials, period {PERIOD} "
              f"at {RATE} Hz): median {delays[len(delays) // 2]:.1f} ms, worst {delays[-1]:.1f} ms\n"
              f"FIGURES resident memory {rss} KiB, with 32 WebSocket clients {rss32} KiB "
              f"(+{rss32 - rss} KiB)", flush=True)
        self.assertLess(idle, 0.01)
        self.assertLess(delays[-1], 100.0)


class Stop(unittest.TestCase):
    def test_zz_stops_cleanly_with_the_guard_quiet(self):
        status = main.stop()
        out = main.out()
        self.assertEqual(status, 0, main.err())
        self.assertIn("stopped, ", out)
        if "not available" not in out:
            self.assertIn("real-time guard in the process callback: none", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
