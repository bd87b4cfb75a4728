#!/usr/bin/env python3
"""A small update server for the tests of the update clients.

Serves the files below --root on 127.0.0.1 (plain HTTP, or TLS with --cert/--key),
prints "PORT <n>" on standard output once it listens, and appends one JSON line per
request to --log: the path, the raw request bytes (latin-1) and, for TLS, the server
name the client sent (SNI). Paths listed with --fault PATH=KIND misbehave:

  403, 404   that status (any number), with a short body
  short      announces ten bytes more than it sends
  long       announces two bytes fewer than it sends
  overlong   announces 7 bytes and sends 1,007
  stall      sends the status line and headers, then nothing for --stall seconds
  nothttp    answers with a line that is not HTTP
  oversized  announces and sends --oversize bytes (default 2 MiB)
  nolength   sends the body without Content-Length
  cut        (TLS) closes the connection without the TLS closing message
  drip       sends the headers, then the body one byte every --drip seconds
  twolengths announces 7 bytes and 1,015 bytes (two Content-Length fields), sends 1,015

Every answer ends with the server closing the connection (HTTP/1.0, "Connection: close");
over TLS it sends the closing message first, unless the fault is "cut".
"""
import argparse
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument('--root', required=True)
parser.add_argument('--cert')
parser.add_argument('--key')
parser.add_argument('--log')
parser.add_argument('--fault', action='append', default=[])
parser.add_argument('--stall', type=float, default=60.0)
parser.add_argument('--oversize', type=int, default=2 * 1024 * 1024)
parser.add_argument('--drip', type=float, default=0.5)
args = parser.parse_args()

faults = {}
for item in args.fault:
    path, _, kind = item.partition('=')
    faults[path] = kind

log_lock = threading.Lock()
root = os.path.realpath(args.root)

context = None
server_names = {}
if args.cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    def remember_name(sock, name, ctx):
        server_names[id(sock)] = name
    context.sni_callback = remember_name


def record(entry):
    if not args.log:
        return
    with log_lock:
        with open(args.log, 'a', encoding='utf-8') as f:
            f.write(json.dumps(entry) + '\n')


def answer(status, reason, body, length=None):
    head = 'HTTP/1.0 %d %s\r\n' % (status, reason)
    head += 'Content-Type: text/plain\r\n'
    if length is not None:
        head += 'Content-Length: %d\r\n' % length
    head += 'Connection: close\r\n\r\n'
    return head.encode('latin-1') + body


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            self.serve()
        except Exception:  # a client that went away, or spoke no HTTP at all
            pass

    def serve(self):
        conn = self.request
        conn.settimeout(30)
        sni = None
        if context is not None:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                return  # a client that refused our certificate
            sni = server_names.pop(id(conn), None)
        raw = b''
        try:
            while b'\r\n\r\n' not in raw and len(raw) < 65536:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                raw += chunk
        except (OSError, ssl.SSLError):
            return
        line = raw.split(b'\r\n', 1)[0].decode('latin-1')
        parts = line.split(' ')
        path = parts[1] if len(parts) > 2 else ''
        record({'path': path, 'request': raw.decode('latin-1'), 'sni': sni})
        fault = faults.get(path, '')
        try:
            self.respond(conn, path, fault)
            if context is not None and fault != 'cut':
                try:
                    conn.unwrap()
                except (OSError, ssl.SSLError, ValueError):
                    pass
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def respond(self, conn, path, fault):
        if fault.isdigit():
            conn.sendall(answer(int(fault), 'Refused', b'refused\n', 8))
            return
        if fault == 'nothttp':
            conn.sendall(b'SSH-2.0-OpenSSH_9.2\r\n')
            return
        if fault == 'stall':
            conn.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n')
            time.sleep(args.stall)
            return
        if fault == 'oversized':
            conn.sendall(answer(200, 'OK', b'', args.oversize))
            block = b'x' * 65536
            left = args.oversize
            while left > 0:
                conn.sendall(block[:min(left, len(block))])
                left -= len(block)
            return
        target = os.path.realpath(os.path.join(root, path.lstrip('/')))
        if not target.startswith(root + os.sep) or not os.path.isfile(target):
            conn.sendall(answer(404, 'Not Found', b'not found\n', 10))
            return
        with open(target, 'rb') as f:
            body = f.read()
        if fault == 'drip':
            conn.sendall(answer(200, 'OK', b'', len(body)))
            for i in range(len(body)):
                time.sleep(args.drip)
                conn.sendall(body[i:i + 1])
            return
        if fault == 'twolengths':
            head = b'HTTP/1.0 200 OK\r\nContent-Length: 7\r\nContent-Length: 1015\r\nConnection: close\r\n\r\n'
            conn.sendall(head + (body * 1015)[:1015])
            return
        if fault == 'overlong':
            conn.sendall(answer(200, 'OK', (body * 1007)[:1007], 7))
            return
        if fault == 'short':
            conn.sendall(answer(200, 'OK', body, len(body) + 10))
        elif fault == 'long':
            conn.sendall(answer(200, 'OK', body, len(body) - 2))
        elif fault == 'nolength':
            conn.sendall(answer(200, 'OK', body))
        else:
            conn.sendall(answer(200, 'OK', body, len(body)))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def end_with_parent():
    # The test holds our standard input open; when it ends, however it ends, so do we.
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


server = Server(('127.0.0.1', 0), Handler)
threading.Thread(target=end_with_parent, daemon=True).start()
print('PORT %d' % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
