"""A private X display for window tests, and the little of the X protocol they need.

Xvfb is started with -displayfd, so it picks a free display number itself, and
a small window manager (evilwm, or another one named, or none) runs on it,
because full screen is something a window manager grants. Screenshots (GetImage) and the close request a window
manager sends when the user closes a window (WM_DELETE_WINDOW) are spoken over
the X socket directly; keys go through xdotool.
"""

import array
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import zlib


class XError(Exception):
    pass


class Display:
    """Xvfb on a free display number; a context manager that stops it again.
    window_manager: "evilwm", "openbox", or None for a display no window manager runs on;
    server_arguments: more of Xvfb's options (-extension MIT-SHM: a server without shared memory)."""

    def __init__(self, width, height, depth=24, window_manager="evilwm", server_arguments=()):
        self.width, self.height = width, height
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            # The server's built-in font is all the window manager needs; no font package is.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x{depth}",
             "-nolisten", "tcp", "-noreset", "-fp", "built-ins", *server_arguments],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.number = int(number)
        self.name = f":{self.number}"
        self.connection = Connection(self.number)
        self.window_manager = None
        if window_manager is None:
            return
        command = {"evilwm": ["evilwm", "-fn", "fixed"], "openbox": ["openbox", "--sm-disable"]}[window_manager]
        self.window_manager = subprocess.Popen(
            command, env=self.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wm_check = self.connection.atom("_NET_SUPPORTING_WM_CHECK")
        while self.connection.get_property(self.connection.root, wm_check) is None:
            if time.monotonic() > deadline or self.window_manager.poll() is not None:
                self.close()
                raise RuntimeError("the window manager did not start")
            time.sleep(0.05)

    def environment(self, **extra):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.name
        env.update(extra)
        return env

    def freeze(self):
        self.server.send_signal(signal.SIGSTOP)

    def thaw(self):
        self.server.send_signal(signal.SIGCONT)

    def kill_server(self):
        """The server dies at once, as when it crashes."""
        self.thaw()
        self.server.kill()
        self.server.wait()

    def screenshot(self):
        return self.connection.get_image(self.connection.root, 0, 0, self.width, self.height)

    def close(self):
        if getattr(self, "connection", None):
            self.connection.close()
            self.connection = None
        for process in (getattr(self, "window_manager", None), self.server):
            if process is None or process.poll() is not None:
                continue
            if process is self.server:
                process.send_signal(signal.SIGCONT)  # a frozen server takes its ending
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _pad(length):
    return (4 - length % 4) % 4


class Connection:
    """One X client connection, with the few requests the tests use."""

    def __init__(self, number):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self.sock.connect(f"/tmp/.X11-unix/X{number}")
        except OSError:
            self.sock.connect(f"\0/tmp/.X11-unix/X{number}")  # the abstract socket
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._read(8)
        extra = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        if head[0] != 1:
            raise XError("the X server refused the connection: " + extra[: head[1]].decode(errors="replace"))
        vendor_length, = struct.unpack_from("<H", extra, 16)
        screens, formats = extra[20], extra[21]
        self.image_lsb_first = extra[22] == 0
        offset = 32 + vendor_length + _pad(vendor_length)
        self.bits_per_pixel = {}
        for _ in range(formats):
            depth, bpp = extra[offset], extra[offset + 1]
            self.bits_per_pixel[depth] = bpp
            offset += 8
        if screens < 1:
            raise XError("the X server has no screen")
        self.root, = struct.unpack_from("<I", extra, offset)
        root_visual, = struct.unpack_from("<I", extra, offset + 32)
        depths = extra[offset + 39]
        offset += 40
        self.visual_masks = {}  # visual id: (red, green, blue) masks
        for _ in range(depths):
            visuals, = struct.unpack_from("<H", extra, offset + 2)
            offset += 8
            for _ in range(visuals):
                visual_id, = struct.unpack_from("<I", extra, offset)
                self.visual_masks[visual_id] = struct.unpack_from("<III", extra, offset + 8)
                offset += 24
        self.root_masks = self.visual_masks.get(root_visual)
        self.atoms = {}

    def close(self):
        self.sock.close()

    def _read(self, count):
        data = bytearray()
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise XError("the X server closed the connection")
            data += chunk
        return bytes(data)

    def _reply(self):
        while True:
            head = self._read(32)
            if head[0] == 0:
                raise XError(f"X error {head[1]} (request {head[10]})")
            if head[0] == 1:
                length, = struct.unpack_from("<I", head, 4)
                return head, self._read(length * 4)
            # an event: nobody here asked for one, skip it

    def atom(self, name):
        if name not in self.atoms:
            data = name.encode()
            request = struct.pack("<BBHHxx", 16, 0, 2 + (len(data) + _pad(len(data))) // 4, len(data))
            self.sock.sendall(request + data + b"\0" * _pad(len(data)))
            head, _ = self._reply()
            self.atoms[name], = struct.unpack_from("<I", head, 8)
        return self.atoms[name]

    def get_property(self, window, property_atom):
        """The property's value as bytes, or None when the window does not have it."""
        self.sock.sendall(struct.pack("<BBHIIIII", 20, 0, 6, window, property_atom, 0, 0, 1 << 20))
        head, data = self._reply()
        value_type, = struct.unpack_from("<I", head, 8)
        if value_type == 0:
            return None
        units, = struct.unpack_from("<I", head, 16)
        return data[: units * head[1] // 8]

    def request_close(self, window):
        """What a window manager sends when the user clicks the window's close button."""
        protocols, delete = self.atom("WM_PROTOCOLS"), self.atom("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        self.sock.sendall(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        self.sync()

    def window_geometry(self, window):
        """(x, y, width, height) of the window on the screen, whatever frame a window manager put
        around it (xdotool counts a reparenting manager's frame twice)."""
        self.sock.sendall(struct.pack("<BxHI", 14, 2, window))  # GetGeometry
        head, _ = self._reply()
        width, height = struct.unpack_from("<HH", head, 16)
        self.sock.sendall(struct.pack("<BxHIIhh", 40, 4, window, self.root, 0, 0))  # TranslateCoordinates
        head, _ = self._reply()
        x, y = struct.unpack_from("<hh", head, 12)
        return x, y, width, height

    def sync(self):
        self.sock.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus: its reply means all went through
        self._reply()

    def get_image(self, drawable, x, y, width, height):
        """The area as an Image."""
        self.sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, drawable, x, y, width, height, 0xFFFFFFFF))
        head, data = self._reply()
        depth = head[1]
        bits = self.bits_per_pixel.get(depth)
        if not self.image_lsb_first or sys.byteorder != "little":
            raise XError("screenshots need LSB-first pixels")
        if bits == 32 and depth in (24, 32):
            return Image(width, height, data[: width * height * 4])
        if bits in (16, 32) and self.root_masks and depth in (15, 16, 30):
            return Image.from_masks(width, height, data, bits, self.root_masks)
        raise XError(f"screenshots of depth {depth} at {bits} bits a pixel are not supported")


class Image:
    """Pixels as 0xRRGGBB integers, row by row from the top-left corner."""

    def __init__(self, width, height, bgrx):
        self.width, self.height = width, height
        clean = bytearray(bgrx)
        clean[3::4] = bytes(len(clean) // 4)  # the pad byte may hold anything
        self.pixels = array.array("I", bytes(clean))  # BGRX read as a little-endian integer is 0xRRGGBB

    @classmethod
    def from_masks(cls, width, height, data, bits, masks):
        """Pixels of another depth (16-bit, 30-bit), each channel widened to 8 bits."""
        words = array.array("H" if bits == 16 else "I", bytes(data[: width * height * bits // 8]))
        channels = []
        for mask in masks:
            shift = (mask & -mask).bit_length() - 1
            top = mask >> shift
            channels.append((mask, shift, top))
        table = {}
        out = array.array("I", bytes(4 * width * height))
        for i, word in enumerate(words):
            value = table.get(word)
            if value is None:
                value = 0
                for mask, shift, top in channels:
                    value = value << 8 | ((word & mask) >> shift) * 255 * 2 // top + 1 >> 1
                table[word] = value
            out[i] = value
        image = cls(width, height, b"")
        image.pixels = out
        return image

    def pixel(self, x, y):
        return self.pixels[y * self.width + x]

    def colours(self):
        return set(self.pixels)

    def save_png(self, path):
        bgrx = self.pixels.tobytes()
        rgb = bytearray(self.width * self.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
        stride = self.width * 3
        rows = b"".join(b"\0" + bytes(rgb[y * stride: (y + 1) * stride]) for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(rows, 6)))
            out.write(chunk(b"IEND", b""))


class FaultyServer:
    """A listening socket where an X display would be (or at `path`); every
    connection gets `answer` (perhaps nothing), then silence, held open until
    close()."""

    def __init__(self, answer=b"", path=None):
        self.answer = answer
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if path:
            self.sock.bind(path)
        else:
            for number in range(5400 + os.getpid() % 2000, 7900):
                try:
                    self.sock.bind(f"\0/tmp/.X11-unix/X{number}")  # the abstract name Xlib tries first
                    break
                except OSError:
                    continue
            self.number = number
            self.name = f":{number}"
        self.sock.listen(16)
        self.held = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(connection)
            threading.Thread(target=self._answer, args=(connection,), daemon=True).start()

    def _answer(self, connection):
        try:
            connection.recv(4096)  # the client's setup request
            if self.answer:
                connection.sendall(self.answer)
        except OSError:
            pass

    def close(self):
        self.sock.close()
        for connection in self.held:
            connection.close()
