#!/usr/bin/env python3
"""A rotator for the tests, speaking rotctld's protocol on 127.0.0.1.

It turns toward the last position set at --speed degrees per second in both
axes, logs every command it receives (one line each) to --log, and freezes
where it is (still answering) while the file --freeze exists: a jammed
motor, as the stall watch must notice. Prints its port on the first line of
standard output once it listens.
"""
import argparse
import os
import socket
import threading
import time


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--port", type=int, default=0)
    a.add_argument("--log", required=True)
    a.add_argument("--freeze", required=True)
    a.add_argument("--speed", type=float, default=6.0)
    a.add_argument("--az", type=float, default=0.0)
    a.add_argument("--el", type=float, default=0.0)
    args = a.parse_args()

    lock = threading.Lock()
    state = {"az": args.az, "el": args.el, "target": (args.az, args.el), "t": time.monotonic()}
    log = open(args.log, "a", buffering=1)

    def advance():
        now = time.monotonic()
        dt, state["t"] = now - state["t"], now
        if os.path.exists(args.freeze):
            return
        step = args.speed * dt
        for key, goal in zip(("az", "el"), state["target"]):
            d = goal - state[key]
            state[key] += max(-step, min(step, d))

    def serve(conn):
        with conn, conn.makefile("rwb", buffering=0) as f:
            while True:
                line = f.readline()
                if not line:
                    return
                text = line.decode("latin-1").strip()
                log.write("%.3f %s\n" % (time.monotonic(), text))
                words = text.split()
                with lock:
                    advance()
                    if text in ("\\dump_state", "+\\dump_state"):
                        reply = ("1\n1\nmin_az=-180.000000\nmax_az=540.000000\n"
                                 "min_el=0.000000\nmax_el=180.000000\nsouth_zero=0\n"
                                 "rot_type=AzEl\ndone\n")
                    elif words[:1] in (["p"], ["\\get_pos"]):
                        reply = "%.2f\n%.2f\n" % (state["az"], state["el"])
                    elif words[:1] in (["P"], ["\\set_pos"]) and len(words) == 3:
                        state["target"] = (float(words[1]), float(words[2]))
                        reply = "RPRT 0\n"
                    elif words[:1] in (["S"], ["\\stop"]):
                        state["target"] = (state["az"], state["el"])
                        reply = "RPRT 0\n"
                    elif words[:1] in (["q"], ["Q"]):
                        return
                    else:
                        reply = "RPRT -4\n"
                f.write(reply.encode())

    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(4)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
