#!/usr/bin/python3
"""An HL7 sender we did not write against the real programs.

Debian's python3-hl7 sends ORU^R01 messages with its MLLP client to `quenlark --headless` (which runs `quencom1`
on a TCPIP-HL7 port of 127.0.0.1) and parses the acknowledgement with the same library: each HL7 class answers
MSA|AA with the sender's own control id, the sender can go on with its next message on the same connection, the
results reach an LDT file, and a message that does not convert is not answered positively.

Usage: hl7_mllp_e2e.py <path of the quenlark binary>
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

import hl7
import hl7.client

HOST = "127.0.0.1"
ANSWER_SECONDS = 30  # start-up, one evaluation tick and the receiver's send, with room for a loaded machine
START_SECONDS = 30

MESSAGES = {
    "Hemolyzer-3NG": [
        "MSH|^~\\&|Hemolyzer^3NG^V2|Lab1|||20240513101112||ORU^R01|{id}|P|2.3.1",
        "PID|1",
        "OBR|1|||1234^5678||||202405131011",
        "OBX|1|NM|1^WBC||7.5|G/l|4.0-10.0|N|||F",
        "OBX|2|NM|2^HGB||14.1|g/dl|12.0-16.0|N|||F",
    ],
    "Swelab-Alfa": [
        "MSH|^~\\&|Swelab^Alfa|Boule||||20240513101112|ORU^R01|{id}|P|2.5.1",
        "SFT|Boule Medical|3.1",
        "OBR|1||4711|5678|||||||||||||||||||202405131010",
        "OBX|1|NM|WBC||6.1|10*9/l|3.5-10.0|||||F",
    ],
    "Omega-100": [
        "MSH|^~\\&|opTrilyzer|xxx SN: 4711|||20240513101112||ORU^R01|{id}|P|2.4",
        "PID|1||123||Muster^Max|19700101",
        "OBR|1||4712",
        "OBX|1|NM|GLU||95|mg/dl|70-110|N|||F||20240513100500||Meier",
    ],
}

# Results without patient and order: converted, but not a whole result message.
BROKEN = [
    "MSH|^~\\&|Hemolyzer^3NG^V2|Lab1|||20240513101112||ORU^R01|{id}|P|2.3.1",
    "OBX|1|NM|1^WBC||7.5|G/l|4.0-10.0|N|||F",
]


def message(segments, control_id):
    return "\r".join(segments).format(id=control_id)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def write_settings(data, device_class, port):
    os.makedirs(data)
    text = (
        "[geraet]\r\ncount=89\r\ncom1={cls}\r\nGN1=1\r\n"
        "[8220]\r\n0201=123456700\r\n0203=Praxis Dr. Muster\r\n0205=Hauptstr. 1\r\n"
        "0215=12345\r\n0216=Musterstadt\r\n8300=Praxislabor\r\n8312=000\r\n"
        "[settings]\r\nLDT1=1\r\nport1=1\r\n"
        "[mode]\r\ncom1=Port:{port} 10 TCPIP-HL7 30000 100\r\n"
        "[last]\r\ncom1=1\r\n"
    ).format(cls=device_class, port=port)
    with open(os.path.join(data, "Quenlark.ini"), "w", newline="") as f:
        f.write(text)


def wait_for(condition, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


def answer(client, segments, control_id):
    """Sends one message and reads its acknowledgement, parsed by the library."""
    reply = client.send_message(message(segments, control_id))
    until = time.monotonic() + ANSWER_SECONDS
    # The library returns the first chunk; read on until the MSA segment is whole.
    while b"MSA|" not in reply or not (reply.endswith(b"\x1c\r") or reply.endswith(b"\r\n")):
        if time.monotonic() > until:
            raise AssertionError("incomplete acknowledgement: %r" % reply)
        more = client.socket.recv(4096)
        if not more:
            break
        reply += more
    text = reply.decode("utf-8").strip("\x0b\x1c\r\n")
    return hl7.parse(text)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def run_class(quenlark, device_class, work):
    port = free_port()
    data = os.path.join(work, device_class, "data")
    write_settings(data, device_class, port)
    errors = os.path.join(work, device_class, "stderr.log")
    with open(errors, "wb") as err:
        program = subprocess.Popen([quenlark, "--headless", "--data-dir", data], stderr=err, stdout=err)
    try:
        check(
            wait_for(lambda: "listening on TCP port" in read_text(errors), START_SECONDS),
            "the receiver does not listen:\n" + read_text(errors),
        )
        client = hl7.client.MLLPClient(HOST, port)
        client.socket.settimeout(ANSWER_SECONDS)
        with client:
            for control_id in ("CTL%s1" % device_class[:3].upper(), "CTL%s2" % device_class[:3].upper()):
                ack = answer(client, MESSAGES[device_class], control_id)
                msa = ack.segment("MSA")
                check(str(msa[1]) == "AA", "%s: MSA-1 is %s" % (device_class, msa[1]))
                check(str(msa[2]) == control_id, "%s: MSA-2 is %s, not %s" % (device_class, msa[2], control_id))
            if device_class == "Hemolyzer-3NG":
                ack = answer(client, BROKEN, "CTLBAD")
                msa = ack.segment("MSA")
                check(str(msa[1]) != "AA", "a broken message was answered AA")
                check(str(msa[2]) == "CTLBAD", "MSA-2 of the broken message is %s" % msa[2])
        ldt = os.path.join(data, "export", "ldt")
        check(
            wait_for(lambda: os.path.isdir(ldt) and any(n.upper().endswith(".LDT") for n in os.listdir(ldt)), 20),
            "%s: no LDT file:\n%s" % (device_class, read_text(errors)),
        )
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait(timeout=10)
    print("%s: acknowledged" % device_class)


def main():
    quenlark = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="quenlark-mllp-") as work:
        failed = False
        for device_class in MESSAGES:
            try:
                run_class(quenlark, device_class, work)
            except (AssertionError, OSError, socket.timeout) as e:
                failed = True
                print("FAILED %s: %s" % (device_class, e))
                print(read_text(os.path.join(work, device_class, "stderr.log")))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
