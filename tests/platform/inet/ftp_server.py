"""A real FTP server for the tests, on a listening socket the test hands over.

Usage: /usr/bin/python3 ftp_server.py FD ROOT [--no-mlsd] [--lifetime SECONDS]

Users: "user"/"secret" may do everything, "reader"/"readpw" may only list and read.
The server stops by itself when its lifetime ends, or when the test kills it.
"""
import logging
import os
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    fd = int(sys.argv[1])
    root = sys.argv[2]
    no_mlsd = "--no-mlsd" in sys.argv
    lifetime = 60.0
    if "--lifetime" in sys.argv:
        lifetime = float(sys.argv[sys.argv.index("--lifetime") + 1])

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user("user", "secret", root, perm="elradfmwMT")
    authorizer.add_user("reader", "readpw", root, perm="elr")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.auth_failed_timeout = 0.05
    if no_mlsd:
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items()
                              if k not in ("MLSD", "MLST")}

    timer = threading.Timer(lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    sock = socket.socket(fileno=fd)
    server = FTPServer(sock, Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
