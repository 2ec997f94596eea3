#!/usr/bin/env python3
"""Writes the seed inputs of corpus/<target>/: the real frames and replies of the protocol and a
few emulator command lines, each laid out as its fuzz target reads its input. Run it again after
changing a target's input layout; it replaces the seeds it writes and leaves other files alone."""
import pathlib
import random
import struct

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"

DEVICE_DATA = bytes.fromhex("A5003C7E11FF029B40C35A008127E60F33D218")  # the emulator's default
IDENTITY_QUERY = b"\x1b\xc3"
VERSION_QUERY = b"\x1b\xc7"
SPEED_QUERY = b"\x1b\xe5"


def identity_reply(model=b"10078"):
    return b"I" + model + b",VK540\r"


def version_reply(version=b"01.20.00"):
    return b"V" + version + b"/R/" + DEVICE_DATA + b"\r\n"


def speed_reply(fast=True):
    return b"LOADER SP" + (b"121\r" if fast else b"212\r")


def enter_command(device_data=DEVICE_DATA):
    frame = b"\x1c\x4d\xc7" + device_data
    check = 0
    for b in frame:
        check ^= b
    return frame + bytes([check])


def transfer(payloads):
    total = sum(sum(p) for p in payloads) & 0xFFFF
    frames = [b"\x02" + struct.pack(">HH", len(payloads), total)]
    for i, payload in enumerate(payloads):
        block = b"\x01" + struct.pack(">H", i) + payload
        frames.append(block + bytes([(0x100 - sum(block)) & 0xFF]))
    frames.append(b"\x03\x00\x00")
    return frames


def write(target, seeds):
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


# replies: a fill byte, then waits: a chunk (op < 0x80, two length bytes, the bytes) or a time-out.
def chunk(data):
    return b"\x00" + struct.pack(">H", len(data)) + data


TIMEOUT = b"\x80"
write("replies", {
    "identity": b"\xaa" + chunk(identity_reply()),
    "version": b"\xaa" + chunk(version_reply()),
    "speed-fast": b"\xaa" + chunk(speed_reply(True)),
    "speed-slow": b"\xaa" + chunk(speed_reply(False)),
    "codes": b"\x00" + b"".join(chunk(c) for c in
                                (b"\x06\x00", b"\x15\x01", b"\x15\x02", b"\x15\x03", b"\x15\x04")),
    "unknown-and-short": b"\x15" + chunk(b"\x07\x07") + chunk(b"\x15") + chunk(b"\x06"),
    "timeout-then-ack": b"\x39" + TIMEOUT + chunk(b"\x06\x00") + TIMEOUT,
    "empty-chunk": b"\x06" + chunk(b"") + chunk(b"\x06\x00"),
    "longest-then-short": b"\x00" + chunk(bytes(range(256)) * 4 + bytes(176)) + chunk(b"\x15\x02"),
    "past-the-buffer": b"\x55" + chunk(b"\x06\x00" * 650),
})

# emulator_frames: flags (bit 0 fast loader, bit 1 --silent-from), the --silent-from block, the
# fault count, faults (action, kind, where, param), then pieces (control, two length bytes, bytes).
def piece(data, baud=0, pause=False):
    return bytes([baud | (4 if pause else 0)]) + struct.pack(">H", len(data)) + data


def setup(fast=True, silent_from=None, faults=()):
    flags = (1 if fast else 0) | (2 if silent_from is not None else 0)
    out = bytes([flags, silent_from or 0, len(faults)])
    for action, kind, where, param in faults:
        out += bytes([action, kind, where, param])
    return out


QUERIES = IDENTITY_QUERY + VERSION_QUERY + SPEED_QUERY
PAYLOADS = [bytes((i * 7 + k) & 0xFF for k in range(1020)) for i in range(2)]
LOADER_FAST, LOADER_SLOW = 2, 1
session = piece(QUERIES) + piece(enter_command()) + b"".join(
    piece(f, LOADER_FAST) for f in transfer(PAYLOADS))
write("emulator_frames", {
    "update": setup() + session,
    "update-slow-loader": setup(fast=False) + piece(QUERIES + enter_command()) + b"".join(
        piece(f, LOADER_SLOW) for f in transfer(PAYLOADS[:1])),
    # NAK2 on block 1 (action 1, kind Block = 5, where: occurrence 1 of block 1 = 1*3+1).
    "update-nak2": setup(faults=[(1, 5, 4, 1)]) + session,
    # Noise before the identity answer, a split version answer, silence from block 1.
    "faults": setup(silent_from=1, faults=[(6, 0, 1, 4), (4, 1, 1, 50)]) + session,
    "wrong-device-data": setup() + piece(enter_command(bytes(19))) + piece(transfer(PAYLOADS[:1])[0], 2),
    "junk-and-split": setup() + piece(b"\x00\x1b\x1b\xc3\x1c\x1c\x4d") + piece(b"\xc7" + DEVICE_DATA[:5], 0, True)
                      + piece(QUERIES[:3], 0, True) + piece(QUERIES),
    "block-cut-off": setup() + piece(enter_command()) + piece(transfer(PAYLOADS[:1])[0], 2)
                     + piece(transfer(PAYLOADS[:1])[1][:500], 2, True) + piece(b"\x03\x00\x00", 2),
    "loader-at-wrong-speed": setup() + piece(enter_command()) + piece(transfer(PAYLOADS[:1])[0], 0),
})

# emulator_options: the arguments after the program's name, separated by NUL bytes.
def argv(*args):
    return b"\x00".join(a.encode() for a in args)


write("emulator_options", {
    "printer": argv("--model", "10079", "--version", "01.20.00", "--new-version=01.21.06",
                    "--loader-speed", "57600"),
    "device-data": argv("--device-data", "A5:00:3C:7E:11:FF:02:9B:40:C3:5A:00:81:27:E6:0F:33:D2:18"),
    "setup": argv("--map=COM3", "--save", "/tmp/image.bin", "--line-time", "--delay", "50", "--quiet"),
    "faults": argv("--nak", "3:2", "--nak=header:4", "--split", "identity@2:100", "--noise=version@*:3",
                   "--late", "end:200", "--short-reply", "speed", "--unknown-reply", "enter@*",
                   "--no-answer", "0@5", "--silent-from", "7", "--mute"),
    "pieces": argv("--split", "all@*:1:300", "--split=version:16:300", "--twice", "2@*",
                   "--twice", "header:450", "--reply", "header:15 05", "--reply=end@2:06:00:06:00"),
    "help": argv("--quiet", "--help", "--model"),
    "bad-nak": argv("--nak", "identity:1"),
    "missing-value": argv("--model"),
    "print-map-dir": argv("--print-map-dir"),
})

# port_map: one byte picks the setup, the rest is the name.
write("port_map", {
    f"setup{s}-{n.replace('/', '_')}": bytes([s]) + n.encode()
    for s, n in [(0, "COM1"), (0, "COM2"), (0, "com1"), (1, "COM8"), (1, "COM9"), (2, "COM3"),
                 (3, "COM1"), (4, "COM2"), (5, "COM1"), (6, "COM1"), (2, "/dev/ttyS0")]
})

# identification and update: the choices of a randomised run against the emulator's printer behind
# a misbehaving line, one byte a choice (the byte modulo the number of choices; two bytes for a
# choice among more than 256). All zeros is a clean run; the others are fixed random choices, so
# that the fuzzer starts from runs that meet the line's faults.
def choice_seeds(count, length, salt):
    generator = random.Random(salt)
    seeds = {"clean": bytes(length)}
    for n in range(count):
        seeds[f"random-{n:02d}"] = bytes(generator.randrange(256) for _ in range(length))
    return seeds


write("identification", choice_seeds(12, 64, "identification"))
write("update", choice_seeds(16, 256, "update"))

