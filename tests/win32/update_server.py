#!/usr/bin/env python3
"""The download site of the Windows update test, run on the Linux side of Wine.

Serves over HTTPS on 127.0.0.1, with a certificate for download.velto.work made from a fresh
test CA: /downloads/version (the feed) and /downloads/VeltoNote-<version>.exe (the installer
bytes from --installer). GET /stop ends it; so does --lifetime. When it listens it writes
ready.json ({"port": N, "ca": "<CA file>", "other_ca": "<an unrelated CA file>"})
into --dir, and every request path to requests.txt.
"""
import argparse
import hashlib
import http.server
import json
import os
import ssl
import subprocess
import threading

HOST = "download.velto.work"


def make_certificates(folder):
    ca_key, ca_crt = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, crt = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_crt,
        "-days", "2", "-subj", "/CN=velto update test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + HOST)
    with open(ext, "w") as f:
        f.write(f"subjectAltName=DNS:{HOST}\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
        "-out", crt, "-days", "2", "-extfile", ext)
    # A second CA that signed nothing here: trusting only it must fail the handshake.
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", os.path.join(folder, "other.key"),
        "-out", os.path.join(folder, "other-ca.pem"), "-days", "2", "-subj", "/CN=unrelated CA")
    return ca_crt, crt, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    ca, crt, key = make_certificates(args.dir)
    with open(args.installer, "rb") as f:
        installer = f.read()
    requests_file = os.path.join(args.dir, "requests.txt")
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def send(self, status, body, kind):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            with lock, open(requests_file, "a") as f:
                f.write(self.path + "\n")
            port = self.server.server_address[1]
            if path == "/downloads/version":
                feed = {"version": args.version,
                        "url": f"https://{HOST}:{port}/downloads/VeltoNote-{args.version}.exe",
                        "sha256": hashlib.sha256(installer).hexdigest(), "size": len(installer)}
                self.send(200, json.dumps(feed).encode(), "application/json")
            elif path == f"/downloads/VeltoNote-{args.version}.exe":
                self.send(200, installer, "application/octet-stream")
            elif path == "/stop":
                self.send(200, b"", "text/plain")
                threading.Thread(target=self.server.shutdown).start()
            else:
                self.send(404, b"", "text/plain")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(crt, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    ready = os.path.join(args.dir, "ready.json")
    with open(ready + ".tmp", "w") as f:
        json.dump({"port": server.server_address[1], "ca": ca,
                   "other_ca": os.path.join(args.dir, "other-ca.pem")}, f)
    os.replace(ready + ".tmp", ready)
    server.serve_forever()


if __name__ == "__main__":
    main()
