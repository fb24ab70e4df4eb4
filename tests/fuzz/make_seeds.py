#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<name>/.

The seeds are committed; run this again only after changing it. Each seed is a
small hand-made input that reaches one interesting path of its target: a
complete start-up dialogue, odd lengths, repeated and rejected replies.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def item(msg_type, code, params=b""):
    """One control-item message: 16-bit header (length, type in bits 13-15), item code, parameters."""
    length = 4 + len(params)
    return struct.pack("<HH", (length & 0x1FFF) | (msg_type << 13), code) + params


def data_item(msg_type, payload):
    return struct.pack("<H", ((2 + len(payload)) & 0x1FFF) | (msg_type << 13)) + payload


def freq40(hz):
    return struct.pack("<IB", hz & 0xFFFFFFFF, hz >> 32)


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- receiver control link: set-up byte, then the receiver's messages --------

RESPONSE, UNSOLICITED, RANGE = 0, 1, 2


def receiver_startup(serial=b"AB123456"):
    return b"".join([
        item(RESPONSE, 0x0001, b"Halvex\0"),
        item(RESPONSE, 0x0003, struct.pack("<H", 0x1234)),
        item(RESPONSE, 0x0009, struct.pack("<I", 0xCAFEBABE)),
        item(RESPONSE, 0x0004, b"\x00" + struct.pack("<H", 11)),
        item(RESPONSE, 0x0004, b"\x01" + struct.pack("<H", 22)),
        item(RESPONSE, 0x0004, b"\x02" + struct.pack("<H", 33)),
        item(RANGE, 0x0020, b"\x00" + freq40(100000) + freq40(34000000) + b"\x00"),
        item(RESPONSE, 0x00B0, b"\x02" + struct.pack("<I", 80000000)),
        item(RESPONSE, 0x0002, serial + b"\0"),
        item(RESPONSE, 0x0020, b"\x00" + freq40(7100000)),
        item(RESPONSE, 0x00B8, b"\x00" + struct.pack("<I", 240000)),
        item(RESPONSE, 0x0038, b"\x00\xf6"),
        item(RESPONSE, 0x0018, b"\x81\x02\x80\x01"),
        item(RESPONSE, 0x0005, b"\x0b"),
        item(UNSOLICITED, 0x0005, b"\x20"),
        item(UNSOLICITED, 0x0005, b"\x21"),
    ])


def receiver_seeds():
    t = "receivermessage"
    # Status byte: bits 0-2 status, 3-5 radio row, 6 offset, 7 receiver's own port.
    write(t, "startup-connected", b"\x02" + receiver_startup())
    write(t, "startup-bad-serial", b"\x02" + receiver_startup(b"AB12345") + item(RESPONSE, 0x0002, b"ABC123456\0"))
    radio_if = 1 << 3  # row 1: IF output, inversion by frequency
    write(t, "radio-if-running", bytes([4 | radio_if | 0x40]) + receiver_startup()
          + item(RESPONSE, 0x0020, b"\x00" + freq40(1500000000)))
    write(t, "radio-tracking-tarnix", bytes([3 | (3 << 3) | 0x80]) + receiver_startup())
    write(t, "stop-and-rates", b"\x04" + b"".join([
        item(RESPONSE, 0x0018, b"\x81\x01\x80\x01"),
        item(RESPONSE, 0x00B0, b"\x02" + struct.pack("<I", 0)),
        item(RESPONSE, 0x00B8, b"\x00" + struct.pack("<I", 0)),
        item(RESPONSE, 0x00B0, b"\x02" + struct.pack("<I", 66666667)),
        item(RESPONSE, 0x00B8, b"\x00" + struct.pack("<I", 2000000)),
        item(RESPONSE, 0x00B8, b"\x00" + struct.pack("<I", 0xFFFFFFFF)),
    ]))
    # Answers shorter than their layout, a header of length 1, a text without
    # its zero byte, a serial-port data item, an unfinished message.
    write(t, "short-and-odd", b"\x02" + b"".join([
        item(RESPONSE, 0x0003, b"\x01"),
        item(RESPONSE, 0x0009, b"\x01\x02"),
        item(RESPONSE, 0x0004, b"\x07\x01\x02"),
        item(RANGE, 0x0020, b"\x00\x01\x02"),
        item(RESPONSE, 0x0020, b"\x00"),
        b"\x03\x00\x05",
        b"\x01\x00",
        b"\x02\x00",
        item(RESPONSE, 0x0001, b"no-zero-byte"),
        data_item(6, b"serial bytes"),
        item(7, 0x1234, b"\xff" * 8),
        b"\x00\x00\x01\x00Halvex",
    ]))


# --- I/Q datagrams: mode, set-up, raw rate (2 bytes), then datagrams:
#     length (2 bytes), count of literal bytes (2 bytes), the bytes -----------

def datagram(seq, samples):
    body = struct.pack("<I", seq)
    for i, q in samples:
        body += struct.pack("<i", i)[:3] + struct.pack("<i", q)[:3]
    return body


def framed(dg, length=None):
    """Length, count of literal bytes, the bytes; a length above the count repeats them."""
    return struct.pack("<HH", len(dg) if length is None else length, len(dg)) + dg


def tone(n, step):
    out = []
    v = 0
    for k in range(n):
        v = (v + step) & 0xFFFF
        out.append(((v - 0x8000) * 64, ((v * 3) & 0xFFFF) * 32 - 0x100000))
    return out


def iq_seeds():
    t = "iqdatagram"
    SAM, FM, WFM, PSK, RAW, USB = 7, 5, 8, 10, 11, 1
    # Set-up byte: bits 0-3 rate index, 4 raw rate, 5 inverting radio, 6 not running, 7 no catching up.
    many = b"".join(framed(datagram(k, tone(8, 977 + k)), 19999) for k in range(12))
    write(t, "sam-240k", bytes([SAM, 7, 0, 0]) + many)
    write(t, "wfm-1m", bytes([WFM, 10, 0, 0]) + many + many)
    write(t, "raw-48k-inverted", bytes([RAW, 1 | 0x20, 0, 0])
          + b"".join(framed(datagram(k, tone(40, 311 + k)), 19999) for k in range(6)))
    write(t, "fm-raw-rate", bytes([FM, 0x10, 0x60, 0x09]) + many)
    write(t, "psk-queued", bytes([PSK, 0x80 | 6, 0, 0]) + many)
    write(t, "usb-odd-lengths", bytes([USB, 3, 0, 0]) + b"".join([
        framed(b""), framed(b"\x01"), framed(b"\x01\x02\x03"), framed(b"\x01\x02\x03\x04"),
        framed(datagram(1, [])[:4] + b"\x05"), framed(datagram(2, tone(1, 5))),
        framed(datagram(3, tone(3, 5)) + b"\x07\x07"),
        framed(datagram(4, tone(4, 9)), 20000), framed(datagram(5, tone(4, 9)), 65519), framed(datagram(6, tone(5, 7)), 65519),
        b"\xff\xff\x00\x00", b"\xf0\xff\x00\x00", b"\xfe\xff\x00\x00", b"\x00\x01\x00\x00",
    ]))
    write(t, "starting-dropped", bytes([SAM, 0x40 | 7, 0, 0]) + many)


# --- discovery replies: length (2 bytes, bit 15 clears the list first), count
#     of literal bytes (2 bytes), the bytes ---------------------------------

def reply(model=b"Halvex", serial=b"AB123456", address=(192, 168, 1, 10), port=50000, status=0, size=103):
    r = bytearray(size)
    r[0:2] = struct.pack("<H", size)
    r[2:4] = b"\x5a\xa5"
    r[5:5 + len(model)] = model
    r[21:21 + len(serial)] = serial
    r[37:41] = bytes(reversed(address))
    r[53:55] = struct.pack("<H", port)
    r[87] = status
    return bytes(r)


def dg(data, length=None, clear=False):
    n = len(data) if length is None else length
    return struct.pack("<HH", n | (0x8000 if clear else 0), len(data)) + data


def discovery_seeds():
    t = "discoveryreply"
    a = reply(serial=b"A0000001")
    b = reply(model=b"Corvel", serial=b"B0000002", address=(10, 0, 0, 2), port=50001, status=1)
    c = reply(serial=b"C0000003", address=(10, 0, 0, 3), status=4)
    write(t, "repeat-moves-to-end", dg(a) + dg(b) + dg(c) + dg(reply(serial=b"A0000001", port=1234)))
    write(t, "rejected", b"".join([
        dg(reply(model=b"Halvex1")), dg(reply(model=b"halvex")), dg(a[:102]),
        dg(b"\x67\x00\x5a\xa4" + a[4:]), dg(reply(serial=b"S" * 16, model=b"Corvel" + b"x" * 10)),
    ]))
    write(t, "long-and-clear", dg(reply(serial=b"LONG", size=2100)) + dg(a, 4095)
          + dg(b, clear=True) + dg(reply(serial=b"S" * 16, status=3)))
    write(t, "full-list", b"".join(dg(reply(serial=b"R%07d" % k, port=50000 + k)) for k in range(34))
          + dg(reply(serial=b"R0000003")))


# --- client session: set-up byte, then what a client sends -------------------

def client_seeds():
    t = "clientmessage"
    SET, REQUEST, RANGE_REQ = 0, 1, 2

    def login(password=None):
        msgs = []
        if password is not None:
            msgs.append(item(SET, 0x001A, password + b"\0"))
        msgs += [
            item(SET, 0x000D, b"fuzz client\0"),
            item(SET, 0x0020, b"\x00" + struct.pack("<I", 7100000) + b"\x00"),
            item(SET, 0x0028, b"\x00\x01"),
            item(SET, 0x0058, b"\x00" + struct.pack("<hhh", 200, 2800, 0)),
            item(SET, 0x0050, b"\x00" + struct.pack("<bBH", -80, 2, 500)),
            item(SET, 0x0080, b"\x00" + struct.pack("<h", -160)),
            item(SET, 0x0084, b"\x00\x02"),
            item(SET, 0x0408, b"\x00\x00"),
            item(SET, 0x0400, struct.pack("<IHhhBB", 20000, 512, -120, 0, 2, 5)),
            item(SET, 0x0018, b"\x00\x02"),
            item(REQUEST, 0x0005),
            item(REQUEST, 0x0406),
        ]
        return b"".join(msgs)

    # Set-up byte: bit 0 a receive password "pw", bit 1 a very long description.
    write(t, "login-run", b"\x00" + login())
    write(t, "login-password", b"\x01" + login(b"pw"))
    write(t, "login-wrong-password", b"\x01" + login(b"nope"))
    write(t, "requests-and-ranges", b"\x02" + login() + b"".join([
        item(REQUEST, 0x0001), item(REQUEST, 0x0002), item(REQUEST, 0x0008), item(REQUEST, 0x0020),
        item(REQUEST, 0x0090), item(RANGE_REQ, 0x0020), item(REQUEST, 0x0404),
        data_item(7, b"\x00\x2a"),
    ]))
    write(t, "transmit", b"\x00" + login() + b"".join([
        item(SET, 0x011A, b"kitemulb\0"),
        item(SET, 0x0128, b"\x00\x01"),
        item(SET, 0x0130, b"\x00\x01" + struct.pack("<H", 1000)),
        item(SET, 0x0144, struct.pack("<BhbhbhbB", 0, 300, 3, 1500, -2, 2700, 1, 0)),
        item(SET, 0x015A, b"\x00" + struct.pack("<HH", 2500, 885) + b"\x00"),
        item(SET, 0x0118, b"\x00\x01"),
        data_item(4, bytes(range(0, 250, 2))),
        item(SET, 0x0118, b"\x00\x00"),
        item(SET, 0x0018, b"\x00\x01"),
    ]))


def main():
    for name in ("receivermessage", "iqdatagram", "discoveryreply", "clientmessage"):
        shutil.rmtree(os.path.join(CORPUS, name), ignore_errors=True)
    receiver_seeds()
    iq_seeds()
    discovery_seeds()
    client_seeds()


if __name__ == "__main__":
    main()
