#!/usr/bin/env python3
"""Runs a command beside real HTTPS servers on 127.0.0.1, for the Windows HTTP client's tests.

  tls_server.py CERT_DIR -- COMMAND...

Makes the certificates in CERT_DIR with the openssl command on first use: a trusted CA, a second
unrelated CA, and server certificates for 127.0.0.1/localhost (one per CA), for another host
name and an expired one. Starts one server per certificate, a plain HTTP one and a socket that
never answers, hands their ports and the CA files to COMMAND through ZR_TEST_* environment
variables, and ends with its exit status.
"""
import fcntl
import http.server
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

PIECE = 64 * 1024


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(folder, name):
    key, pem = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
            "-out", pem, "-subj", "/CN=" + name, "-days", "3650", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, pem


def make_server_cert(folder, name, ca, alt_names, days):
    key, csr, pem = (os.path.join(folder, name + ext) for ext in (".key", ".csr", ".pem"))
    ext = os.path.join(folder, name + ".ext")
    with open(ext, "w", encoding="ascii") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
        f.write("subjectAltName=" + alt_names + "\n")
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
            "-out", csr, "-subj", "/CN=" + name)
    # A negative count of days gives a certificate that has already expired.
    openssl("x509", "-req", "-in", csr, "-CA", ca[1], "-CAkey", ca[0], "-CAcreateserial", "-days", str(days),
            "-extfile", ext, "-out", pem)
    return key, pem


def make_certificates(folder):
    os.makedirs(folder, exist_ok=True)
    # Tests start at once: one makes the certificates, the others wait for them.
    with open(os.path.join(folder, "lock"), "w", encoding="ascii") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(folder, "done")):
            make_all(folder)


def make_all(folder):
    done = os.path.join(folder, "done")
    trusted = make_ca(folder, "trusted-ca")
    stranger = make_ca(folder, "stranger-ca")
    here = "IP:127.0.0.1,DNS:localhost"
    make_server_cert(folder, "server", trusted, here, 3650)
    make_server_cert(folder, "stranger", stranger, here, 3650)
    make_server_cert(folder, "elsewhere", trusted, "DNS:firmware.example", 3650)
    make_server_cert(folder, "expired", trusted, here, -1)
    with open(done, "w", encoding="ascii"):
        pass


class handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def send_generated(self, n):
        # A pattern that shifts with the offset, so a lost or repeated piece is seen.
        block = bytes((i * 131 + 7) % 256 for i in range(256)) * (PIECE // 256)
        left = n
        while left > 0:
            piece = min(left, PIECE)
            self.wfile.write(block[:piece])
            left -= piece

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        n = int(query.get("n", "0"))
        path = url.path
        ports = self.server.ports
        if path == "/hello":
            body = b"hello from the server"
            self.send_head(200, len(body), [("Content-Type", "application/octet-stream")])
            self.wfile.write(body)
        elif path == "/bytes":
            self.send_head(200, n)
            self.send_generated(n)
        elif path == "/chunked":
            self.send_head(200, None, [("Transfer-Encoding", "chunked")])
            block = b"c" * 1000
            left = n
            while left > 0:
                piece = min(left, len(block))
                self.wfile.write(b"%x\r\n" % piece + block[:piece] + b"\r\n")
                left -= piece
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/missing":
            body = b"no such file"
            self.send_head(404, len(body))
            self.wfile.write(body)
        elif path == "/cut":
            # Announces n bytes, sends a third of them and hangs up.
            self.send_head(200, n)
            self.wfile.write(b"x" * (n // 3))
            self.wfile.flush()
            self.close_connection = True
        elif path == "/stall":
            # Sends n bytes of an announced 2n, then nothing for a minute.
            self.send_head(200, 2 * n)
            self.wfile.write(b"s" * n)
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif path == "/silent":
            time.sleep(60)
            self.close_connection = True
        elif path.startswith("/redirect/"):
            # /redirect/K hops K more times on this server, then to /hello.
            k = int(path.rsplit("/", 1)[1])
            target = "/redirect/%d" % (k - 1) if k > 1 else "/hello"
            self.send_head(302, 0, [("Location", target)])
        elif path == "/to-plain":
            self.send_head(302, 0, [("Location", "http://127.0.0.1:%d/hello" % ports["plain"])])
        elif path == "/to-https":
            self.send_head(302, 0, [("Location", "https://localhost:%d/hello" % ports["tls"])])
        else:
            self.send_head(404, 0)


class threaded_server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up mid-body (a cancel, a refused certificate) is what the tests do.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)


def start(cert_folder, name, ports):
    server = threaded_server(("127.0.0.1", 0), handler)
    server.ports = ports
    if name:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(cert_folder, name + ".pem"), os.path.join(cert_folder, name + ".key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.stderr.write(__doc__)
        return 2
    folder = os.path.abspath(sys.argv[1])
    make_certificates(folder)
    ports = {}
    servers = {"tls": "server", "stranger": "stranger", "elsewhere": "elsewhere", "expired": "expired",
               "plain": None}
    for key, cert in servers.items():
        ports[key] = start(folder, cert, ports)
    # Takes connections into its backlog and never answers: the TLS handshake waits.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(8)
    ports["silent"] = silent.getsockname()[1]
    env = dict(os.environ)
    for key, port in ports.items():
        env["ZR_TEST_%s_PORT" % key.upper()] = str(port)
    env["ZR_TEST_TRUSTED_CA"] = os.path.join(folder, "trusted-ca.pem")
    env["ZR_TEST_STRANGER_CA"] = os.path.join(folder, "stranger-ca.pem")
    return subprocess.call(sys.argv[3:], env=env)


if __name__ == "__main__":
    sys.exit(main())
